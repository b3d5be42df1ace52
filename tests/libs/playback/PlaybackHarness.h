// A small driver over the playback library for the disc tests: opens a disc, records the
// events, pictures and audio the graph delivers, and waits for conditions with a time limit.
#pragma once

#include "KVPlayer.h"
#include "LeapingClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvc::playback::test {

// One record per delivered picture, with the size and the three times as the frame callback passed
// them; the caption fields stay 0 unless the caption rectangle fits inside the frame.
struct FrameRecord {
    int32_t width = 0, height = 0;
    int64_t reference = 0, start = 0, end = 0;
    double meanLuma = 0;
    double captionLuma = 0; // mean luma inside the caption's fill area
    double captionU = 0;    // mean U (Cb) there: low for yellow
};

// One record per delivered audio block; `samples` is the per-channel sample count the callback
// reported.
struct AudioRecord {
    int32_t channels = 0, rate = 0, samples = 0;
    int64_t time = 0;
    double power1k = 0, power2k = 0; // Goertzel power of the left channel
};

// Runs the Goertzel recurrence over the first channel only, since index i * channels skips the
// other interleaved channels, with samples scaled to [-1, 1). It returns the squared magnitude at
// `hz` without dividing by `samples`, so only blocks of equal length compare directly. At rate
// 48000 and hz 1000, w is 2π/48 ≈ 0.1309 and c ≈ 1.983.
inline double Goertzel(const int16_t* data, int samples, int channels, double hz, int rate) {
    const double w = 2.0 * M_PI * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < samples; ++i) {
        const double s0 = data[i * channels] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class Harness {
public:
    struct Rect {
        int x0, y0, x1, y1;
    };

    // Setting KVC_TEST_VERBOSE to any value sends the library's log lines to stderr; otherwise the
    // logger is left alone.
    explicit Harness(Rect caption = {164, 384, 555, 435}) : m_caption(caption) {
        if (std::getenv("KVC_TEST_VERBOSE") != nullptr) {
            SetPlaybackLogger(
                [](int level, const char* line) { std::fprintf(stderr, "[playback %d] %s", level, line); });
        }
    }
    // Closing here lets a test return early without leaking an open disc.
    ~Harness() { Close(); }

    // A single call fills all ten interface pointers; a nonzero result counts as success.
    bool Open(const std::string& path) {
        return KVOpenMedia(path, &mc, &events, &window, &control, &info, &stats, &filter, &video, &audio,
                           &mixer) != 0;
    }

    // Starts delivery and the graph; a null clock keeps the graph's real-time clock.
    void Play(std::shared_ptr<ReferenceClock> clock) {
        if (clock) {
            filter->SetSyncSource(clock);
        }
        // The destination is the full 720x480 frame.
        video->SetDestinationPosition(0, 0, 720, 480);
        // The callbacks run on the library's delivery threads. Each one records what it receives,
        // then returns the current answer atomic to the library; the third callback is left null.
        KVPlayMedia([this](int32_t w, int32_t h, int64_t ref, int64_t start, int64_t end,
                           const uint8_t* px) { return OnFrame(w, h, ref, start, end, px); },
                    [this](int32_t ch, int32_t rate, int32_t n, int64_t time, const int16_t* data) {
                        return OnAudio(ch, rate, n, time, data);
                    },
                    nullptr);
        // The graph is started only after the callbacks are registered, so the first pictures and
        // blocks are captured.
        mc->Run();
    }

    void Close() {
        // The `mc` check makes Close idempotent, so an explicit call followed by the destructor's
        // call is harmless.
        if (!mc) {
            return;
        }
        // Delivery is stopped before the graph, and every interface is released before the disc is
        // closed.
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
    }

    // Drains the graph's events into `seen` until pred holds for one of them; false on time-out.
    bool WaitEvent(const std::function<bool(const NavEvent&)>& pred, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            NavEvent e;
            // The 20 ms wait bounds each poll, so the deadline is rechecked at least that often.
            // Events that fail `pred` stay in `seen`, which lets later checks inspect them.
            if (events->GetEvent(e, 20) == kOk) {
                seen.push_back(e);
                events->FreeEventParams(e);
                if (pred(seen.back())) {
                    return true;
                }
            }
        }
        return false;
    }

    bool WaitEventCode(NavEventCode code, int64_t p1, double seconds) {
        // Both the event code and its first parameter must match.
        return WaitEvent([&](const NavEvent& e) { return e.code == code && e.param1 == p1; }, seconds);
    }

    // Waits until pred holds for the recorded media; false on time-out.
    bool WaitMedia(const std::function<bool()>& pred, double seconds) {
        std::unique_lock lock(mutex);
        // Each notify from OnFrame or OnAudio wakes this wait. It re-evaluates `pred` with `mutex`
        // held, so `pred` may read `frames` and `blocks` directly. The result is `pred`'s last
        // value.
        return cv.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }

    void ClearMedia() {
        std::lock_guard lock(mutex);
        frames.clear();
        blocks.clear();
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

    std::vector<NavEvent> seen; // test thread only
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<FrameRecord> frames; // guarded by mutex
    std::vector<AudioRecord> blocks; // guarded by mutex
    // Each of these values is returned to the library from every callback; a test may change them
    // between pictures or blocks.
    std::atomic<int32_t> videoAnswer{1};
    std::atomic<int32_t> audioAnswer{1};

private:
    // Treats `px` as planar: w*h luma bytes followed by a U plane of (w/2) by (h/2). The mean
    // samples every 97th luma byte. The divisor is the number of indices sampled; a 720x480 frame
    // gives (345600 + 96) / 97 = 3563.
    int32_t OnFrame(int32_t w, int32_t h, int64_t ref, int64_t start, int64_t end, const uint8_t* px) {
        FrameRecord r{w, h, ref, start, end};
        uint64_t sum = 0;
        for (int i = 0; i < w * h; i += 97) {
            sum += px[i];
        }
        r.meanLuma = double(sum) / ((w * h + 96) / 97);
        // The comparison is strict because the loops below include x1 and y1.
        if (m_caption.x1 < w && m_caption.y1 < h) {
            uint64_t ys = 0, us = 0, n = 0, un = 0;
            const uint8_t* u = px + size_t(w) * h;
            // Stepping by 2 in both directions keeps each luma sample paired with one chroma
            // sample at (x/2, y/2). The default rectangle samples 196 columns by 26 rows, which is
            // 5096 points.
            for (int y = m_caption.y0; y <= m_caption.y1; y += 2) {
                for (int x = m_caption.x0; x <= m_caption.x1; x += 2) {
                    ys += px[size_t(y) * w + x];
                    ++n;
                    us += u[size_t(y / 2) * (w / 2) + x / 2];
                    ++un;
                }
            }
            r.captionLuma = double(ys) / n;
            r.captionU = double(us) / un;
        }
        {
            // The lock covers only the push, and the notify comes after the lock is released.
            std::lock_guard lock(mutex);
            frames.push_back(r);
        }
        cv.notify_all();
        return videoAnswer;
    }

    int32_t OnAudio(int32_t ch, int32_t rate, int32_t n, int64_t time, const int16_t* data) {
        AudioRecord r{ch, rate, n, time};
        // Both tone powers are measured on the same channel of the same block.
        r.power1k = Goertzel(data, n, ch, 1000, rate);
        r.power2k = Goertzel(data, n, ch, 2000, rate);
        {
            std::lock_guard lock(mutex);
            blocks.push_back(r);
        }
        cv.notify_all();
        return audioAnswer;
    }

    Rect m_caption;
};

} // namespace kvc::playback::test
