// Decodes and delivers title 1 of the 3-minute bench disc with a clock that never holds the
// graph back, as a recording does, and reports the time taken against the title's length and
// the C++ allocations made per delivered picture once running.
//
//   playback_bench [DISC_FOLDER]     (default: $KVC_DISC_DIR/bench3, authored by
//                                      tests/fixtures/author_discs.sh DIR bench)
#include "KVPlayer.h"
#include "LeapingClock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

namespace {

// Counts each call to the replaced global operator new on every thread; relaxed order suffices
// because only running totals are read.
std::atomic<uint64_t> g_news{0};

} // namespace

// Counting replacements of the global allocation functions; GCC cannot see that they pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request allocates one byte, so each call still returns its own pointer; a failed
    // malloc throws bad_alloc.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// Sized deletes go to the unsized one, which frees with std::free to match the malloc above.
void operator delete(void* p, size_t) noexcept {
    ::operator delete(p);
}

int main(int argc, char** argv) {
    using namespace kvc::playback;
    std::string disc;
    if (argc > 1) {
        disc = argv[1];
    } else {
        const char* dir = std::getenv("KVC_DISC_DIR");
        // Without an argument, KVC_DISC_DIR from the environment takes precedence over the
        // built-in KVC_DISC_DIR path.
        disc = std::string(dir ? dir : KVC_DISC_DIR) + "/bench3";
    }
    std::shared_ptr<IMediaControl> mc;
    std::shared_ptr<IMediaEvents> events;
    std::shared_ptr<IVideoWindow> window;
    std::shared_ptr<IDvdControl> control;
    std::shared_ptr<IDvdInfo> info;
    std::shared_ptr<IGraphStats> stats;
    std::shared_ptr<IMediaFilter> filter;
    std::shared_ptr<IBasicVideo> video;
    std::shared_ptr<IBasicAudio> audio;
    std::shared_ptr<IMixerBitmap> mixer;
    if (!KVOpenMedia(disc, &mc, &events, &window, &control, &info, &stats, &filter, &video, &audio, &mixer)) {
        std::fprintf(stderr, "cannot open %s (author it with author_discs.sh DIR bench)\n", disc.c_str());
        return 1;
    }
    filter->SetSyncSource(std::make_shared<test::LeapingClock>());

    std::atomic<uint64_t> frames{0}, blocks{0}, newsAtWarm{0}, framesAtWarm{0};
    std::atomic<int64_t> firstStart{0}, lastStart{0};
    std::atomic<uint32_t> checksum{0};
    KVPlayMedia(
        [&](int32_t w, int32_t h, int64_t, int64_t start, int64_t, const uint8_t* px) {
            // Reads the byte at index w*h/2, which is 172800 for 720x480 and falls in the luma
            // plane.
            checksum += px[(w * h) / 2]; // touch the picture as a consumer would
            if (frames == 0) {
                firstStart = start;
            }
            lastStart = start;
            // If fewer than 300 pictures arrive, both stay 0 and the allocation report covers the
            // whole title.
            if (++frames == 300) {
                newsAtWarm = g_news.load();
                framesAtWarm = 300;
            }
            return 0; // paced, not drawn: a recording with the preview off
        },
        [&](int32_t, int32_t, int32_t, int64_t, const int16_t*) {
            ++blocks;
            return 1; // captured, not played
        },
        nullptr);
    mc->Run();
    NavEvent e;
    auto waitFor = [&](NavEventCode code, int64_t p1, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            // GetEvent waits up to 50 ms at a time; non-matching events are discarded, and polling
            // continues until the deadline.
            if (events->GetEvent(e, 50) == kOk && e.code == code && e.param1 == p1) {
                return true;
            }
        }
        return false;
    };
    if (!waitFor(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 20)) {
        std::fprintf(stderr, "the disc did not reach its menu\n");
        return 1;
    }
    // Counters restart so the menu's pictures are left out; firstStart is then taken from the
    // title's first picture.
    frames = 0;
    blocks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    control->PlayTitle(1, kCmdBlock | kCmdFlush);
    // The title's end calls the menu again.
    if (!waitFor(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 600)) {
        std::fprintf(stderr, "the title did not end\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t newsAfterWarm = g_news.load() - newsAtWarm;
    const uint64_t steadyFrames = frames - framesAtWarm;
    // Time stamps are in 100 ns units, so a first start of 0 and a last start of 1,800,000,000
    // give 180 s.
    const double titleSeconds = (lastStart - firstStart) / 1e7;
    GraphStats st;
    stats->GetStats(st);
    // Delivery stops before the graph stops and the interfaces are released; KVCloseMedia runs
    // only after every pointer is reset.
    KVStopMedia();
    mc->Stop();
    mc.reset();
    events.reset();
    window.reset();
    control.reset();
    info.reset();
    stats.reset();
    filter.reset();
    video.reset();
    audio.reset();
    mixer.reset();
    KVCloseMedia();

    std::printf("title: %.1f s of video, %llu pictures, %llu audio blocks delivered\n", titleSeconds,
                static_cast<unsigned long long>(frames.load()),
                static_cast<unsigned long long>(blocks.load()));
    std::printf("wall time: %.2f s = %.1f%% of the title's length (%.0f pictures/s)\n", seconds,
                100.0 * seconds / titleSeconds, frames / seconds);
    std::printf("C++ allocations after the first 300 pictures: %llu for %llu pictures (%.3f per picture)\n",
                static_cast<unsigned long long>(newsAfterWarm), static_cast<unsigned long long>(steadyFrames),
                steadyFrames ? double(newsAfterWarm) / steadyFrames : 0.0);
    std::printf("decode errors: %llu, read errors: %llu\n", static_cast<unsigned long long>(st.decodeErrors),
                static_cast<unsigned long long>(st.readErrors));
    // Exits 0 only when the title took less than a tenth of its length, e.g. under 18 s for 180 s
    // of video. It exits 2 otherwise, including when no length was measured.
    return titleSeconds > 0 && seconds < titleSeconds / 10 ? 0 : 2;
}
