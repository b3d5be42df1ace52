// Parts of the playback library that need no disc: the reference clock, PES splitting and
// subpicture compositing.
#include "ManualClock.h"
#include "PesDemux.h"
#include "ReferenceClock.h"
#include "Subpicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kvc::playback {
namespace {

using namespace std::chrono_literals;

using test::ManualClock;

// Setting an earlier time leaves the reported time unchanged, so the clock never runs backwards.
TEST(ReferenceClock, TimeNeverGoesBackwards) {
    ManualClock clock(1000);
    clock.Set(5000);
    EXPECT_EQ(clock.GetTime(), 5000);
    clock.Set(3000);
    EXPECT_EQ(clock.GetTime(), 5000);
    clock.Set(7000);
    EXPECT_EQ(clock.GetTime(), 7000);
}

// AdviseTime fires at base plus offset, 2000 + 3000 = 5000. Set alone does not wake the scheduler,
// so SignalScheduler follows each Set. Once the advise has fired it is removed, so the next-advise
// time drops to 0 and Unadvise answers kFalse.
TEST(ReferenceClock, OneShotAdviseFiresOnlyOnceTheClockReachesIt) {
    ManualClock clock(1000);
    ClockEvent event;
    ReferenceClock::Cookie cookie = 0;
    ASSERT_EQ(clock.AdviseTime(2000, 3000, &event, &cookie), kOk);
    EXPECT_EQ(clock.GetPendingAdviseCount(), 1);
    EXPECT_EQ(clock.GetNextAdviseTime(), 5000);
    EXPECT_FALSE(event.Wait(30));
    clock.Set(4999);
    clock.SignalScheduler();
    EXPECT_FALSE(event.Wait(30));
    clock.Set(5000);
    clock.SignalScheduler();
    EXPECT_TRUE(event.Wait(1000));
    EXPECT_EQ(clock.GetPendingAdviseCount(), 0);
    EXPECT_EQ(clock.GetNextAdviseTime(), 0);
    EXPECT_EQ(clock.Unadvise(cookie), kFalse);
}

// Without a SignalScheduler call, the scheduler must find the jump within 500 ms on its own.
TEST(ReferenceClock, SchedulerNoticesAFastClockWithoutBeingSignalled) {
    ManualClock clock(1000);
    ClockEvent event;
    ReferenceClock::Cookie cookie = 0;
    ASSERT_EQ(clock.AdviseTime(0, 100000000, &event, &cookie), kOk); // ten seconds ahead
    clock.Set(100000000);
    EXPECT_TRUE(event.Wait(500));
}

// The first event is at 2000 with a period of 1000. A jump to 4500 releases one wait, and the next
// due time becomes 5000. Unadvise on a still-pending periodic advise returns kOk, and no event
// follows afterwards.
TEST(ReferenceClock, PeriodicAdviseRepeatsUntilUnadvised) {
    ManualClock clock(1000);
    ClockEvent event;
    ReferenceClock::Cookie cookie = 0;
    ASSERT_EQ(clock.AdvisePeriodic(2000, 1000, &event, &cookie), kOk);
    for (int64_t t : {2000, 3000, 4500}) {
        clock.Set(t);
        clock.SignalScheduler();
        EXPECT_TRUE(event.Wait(1000)) << t;
    }
    EXPECT_EQ(clock.GetNextAdviseTime(), 5000);
    EXPECT_EQ(clock.Unadvise(cookie), kOk);
    clock.Set(10000);
    clock.SignalScheduler();
    EXPECT_FALSE(event.Wait(50));
    EXPECT_EQ(clock.GetPendingAdviseCount(), 0);
}

TEST(ReferenceClock, UnadviseCancelsAndBadArgumentsAreRefused) {
    ManualClock clock(1000);
    ClockEvent event;
    ReferenceClock::Cookie cookie = 0;
    ASSERT_EQ(clock.AdviseTime(0, 9000, &event, &cookie), kOk);
    EXPECT_EQ(clock.Unadvise(cookie), kOk);
    clock.Set(9000);
    clock.SignalScheduler();
    EXPECT_FALSE(event.Wait(50));
    // A null event, and a periodic advise with a zero period, are both refused.
    EXPECT_EQ(clock.AdviseTime(0, 1, nullptr, &cookie), kInvalidArg);
    EXPECT_EQ(clock.AdvisePeriodic(0, 0, &event, &cookie), kInvalidArg);
}

TEST(ReferenceClock, RealTimeClockFollowsTheWallClock) {
    RealTimeClock clock;
    const int64_t t0 = clock.GetTime();
    std::this_thread::sleep_for(50ms);
    const int64_t elapsed = clock.GetTime() - t0;
    // Time is counted in 100 ns units, so a 50 ms sleep is at least 500000. The upper bound of 500
    // ms allows for scheduling delay.
    EXPECT_GE(elapsed, 500000);
    EXPECT_LT(elapsed, 5000000);
}

// ------------------------------------------------------------------------------ PES demux

std::vector<uint8_t> Pack(const std::vector<std::vector<uint8_t>>& packets) {
    // This is the 14-byte MPEG-2 pack header (start code 0xBA); the first PES therefore begins at
    // offset 14.
    std::vector<uint8_t> block = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    for (const auto& p : packets) {
        block.insert(block.end(), p.begin(), p.end());
    }
    // The remaining space becomes one padding packet (0xBE). Its 16-bit length excludes its own
    // 6-byte prefix, and the rest of the block is filled with 0xFF. The packets must leave at
    // least 6 bytes free.
    const size_t pad = detail::kDvdBlockSize - block.size();
    block.insert(block.end(), {0, 0, 1, 0xBE, uint8_t((pad - 6) >> 8), uint8_t(pad - 6)});
    block.resize(detail::kDvdBlockSize, 0xFF);
    return block;
}

// A PES packet with a PTS and the payload given.
std::vector<uint8_t> Pes(uint8_t id, int64_t pts, const std::vector<uint8_t>& payload,
                         uint8_t flags6 = 0x81) {
    // The flag byte 0x80 means a PTS only, and 5 is the header-data length. `flags6` carries the
    // scrambling bits.
    std::vector<uint8_t> p = {0, 0, 1, id, 0, 0, flags6, 0x80, 5};
    // Each of these five bytes holds part of the 33-bit PTS, split 3/15/15 with marker bits; 0x21
    // adds the '0010' prefix and a marker.
    p.push_back(uint8_t(0x21 | ((pts >> 29) & 0x0E)));
    p.push_back(uint8_t(pts >> 22));
    p.push_back(uint8_t(0x01 | ((pts >> 14) & 0xFE)));
    p.push_back(uint8_t(pts >> 7));
    p.push_back(uint8_t(0x01 | ((pts << 1) & 0xFE)));
    p.insert(p.end(), payload.begin(), payload.end());
    // The PES length counts the bytes after the 6-byte start code, id and length.
    const size_t len = p.size() - 6;
    p[4] = uint8_t(len >> 8);
    p[5] = uint8_t(len);
    return p;
}

TEST(PesDemux, SplitsAPackIntoStreamsAndStripsDvdSubstreamHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pes;
        detail::PesKind kind;
        int stream;
        std::vector<uint8_t> payload;
    };
    // Bit 32 is set, so the top three PTS bits are exercised.
    const int64_t pts = 0x1'2345'6789; // uses all 33 bits
    // For 0xBD packets, the first payload byte picks the kind and stream: 0x81 gives AC-3 stream
    // 1, 0x88 DTS 0, 0xA3 LPCM 3 and 0x25 subpicture 5. Four leading bytes are stripped for AC-3,
    // DTS and LPCM, and one for subpicture. For 0xC2, the stream number comes from the id's low
    // bits.
    const std::vector<Case> cases = {
        {"video", Pes(0xE0, pts, {1, 2, 3}), detail::PesKind::Video, 0, {1, 2, 3}},
        {"mpeg audio 2", Pes(0xC2, pts, {9, 8}), detail::PesKind::MpegAudio, 2, {9, 8}},
        {"ac3 1", Pes(0xBD, pts, {0x81, 1, 0, 1, 0x0B, 0x77}), detail::PesKind::Ac3, 1, {0x0B, 0x77}},
        {"dts 0", Pes(0xBD, pts, {0x88, 1, 0, 1, 0x7F}), detail::PesKind::Dts, 0, {0x7F}},
        {"lpcm 3",
         Pes(0xBD, pts, {0xA3, 7, 0, 4, 0x00, 0x01, 0x80, 5, 6}),
         detail::PesKind::Lpcm,
         3,
         {0x00, 0x01, 0x80, 5, 6}},
        {"subpicture 5", Pes(0xBD, pts, {0x25, 0, 10}), detail::PesKind::Subpicture, 5, {0, 10}},
    };
    for (const Case& c : cases) {
        const auto block = Pack({c.pes});
        std::vector<detail::PesPayload> got;
        EXPECT_TRUE(detail::ForEachPes(block.data(), block.size(), [&](const detail::PesPayload& p) {
            got.push_back(p);
        })) << c.name;
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].kind, c.kind) << c.name;
        EXPECT_EQ(got[0].stream, c.stream) << c.name;
        EXPECT_EQ(got[0].pts, pts) << c.name;
        EXPECT_FALSE(got[0].scrambled) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(got[0].data, got[0].data + got[0].size), c.payload) << c.name;
    }
}

TEST(PesDemux, SkipsNavigationAndPaddingAndFlagsScrambledPackets) {
    const std::vector<uint8_t> nav = {0, 0, 1, 0xBF, 0, 2, 0xAA, 0xBB};
    // The navigation packet (0xBF) must be skipped. 0x10 sets the scrambling bits, and the packet
    // is still reported, only flagged.
    const auto block = Pack({nav, Pes(0xE0, 90000, {1}, 0x81 | 0x10)});
    std::vector<detail::PesPayload> got;
    detail::ForEachPes(block.data(), block.size(), [&](const detail::PesPayload& p) { got.push_back(p); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].scrambled);
}

TEST(PesDemux, RejectsTruncatedAndForeignData) {
    auto block = Pack({Pes(0xE0, 1, {1, 2, 3})});
    std::vector<uint8_t> zero(detail::kDvdBlockSize, 0);
    int calls = 0;
    auto count = [&](const detail::PesPayload&) { ++calls; };
    // An all-zero block has no pack start code, so it is refused.
    EXPECT_FALSE(detail::ForEachPes(zero.data(), zero.size(), count));
    // A PES length that runs past the end of the pack.
    block[14 + 4] = 0x7F;
    EXPECT_FALSE(detail::ForEachPes(block.data(), block.size(), count));
    // Neither rejected block delivers any packet to the callback.
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------- subpicture

TEST(Subpicture, BlendsByContrastAndUsesTheHighlightPaletteInsideTheButton) {
    const int w = 16, h = 8;
    // A 16x8 picture in 4:2:0 layout, with luma 100 and neutral chroma 128.
    std::vector<uint8_t> picture(w * h * 3 / 2, 0);
    std::fill(picture.begin(), picture.begin() + w * h, 100); // luma
    std::fill(picture.begin() + w * h, picture.end(), 128);   // chroma
    detail::SubpictureImage image;
    image.x = 2;
    image.y = 2;
    image.width = 8;
    image.height = 4;
    image.codes.assign(image.width * image.height, 1); // pattern everywhere
    image.palette[0] = detail::Yuva{16, 128, 128, 0};
    image.palette[1] = detail::Yuva{200, 128, 128, 255}; // opaque
    image.valid = true;
    detail::HighlightArea hl;
    hl.on = true;
    hl.sx = 6;
    hl.sy = 2;
    hl.ex = 9;
    hl.ey = 5;
    // Alpha is contrast times 17, so contrast 15 maps to 255.
    hl.palette[1] = detail::Yuva{50, 16, 200, 8 * 17}; // contrast 8 of 15

    // The image covers x 2..9 and y 2..5; the highlight covers x 6..9 inside it.
    detail::CompositeSubpicture(picture.data(), w, h, image, &hl);
    auto luma = [&](int x, int y) { return picture[y * w + x]; };
    EXPECT_EQ(luma(0, 0), 100);                                        // outside the image
    EXPECT_EQ(luma(3, 3), 200);                                        // opaque pattern
    // (100*119 + 50*136 + 127) / 255 = 18827 / 255, which truncates to 73.
    EXPECT_EQ(luma(7, 3), (100 * (255 - 136) + 50 * 136 + 127) / 255); // highlighted, blended by contrast
    EXPECT_EQ(luma(10, 3), 100);                                       // right of the image
    const uint8_t* u = picture.data() + w * h;
    // Chroma cell (4, 1) covers luma pixels x 8..9 and y 2..3, inside the highlight, so U 16 pulls
    // it down. Cell (1, 1) covers x 2..3, which is outside the highlight.
    EXPECT_LT(u[1 * (w / 2) + 4], 128); // the highlight's chroma reaches the chroma plane
    EXPECT_EQ(u[1 * (w / 2) + 1], 128); // neutral pattern colour leaves chroma alone
}

TEST(Subpicture, ClutAndHighlightColourWordsDecode) {
    uint32_t clut[16] = {};
    clut[3] = 0x00D21092; // 0x00YYCrCb: Y 0xD2, Cr 0x10, Cb 0x92 (yellow)
    clut[5] = 0x00108080; // black
    detail::Yuva out[4];
    // Emphasis 2, emphasis 1, pattern, background colours 5,5,3,5; contrasts F,F,F,0.
    detail::HighlightPalette(0x5535FFF0, clut, out);
    // Background uses colour 5 with contrast 0, so it is transparent. Pattern takes colour 3 at
    // full contrast, and emphasis 2 takes colour 5, which is black.
    EXPECT_EQ(out[0].a, 0);
    EXPECT_EQ(out[1].y, 0xD2);
    EXPECT_EQ(out[1].v, 0x10);
    EXPECT_EQ(out[1].u, 0x92);
    EXPECT_EQ(out[1].a, 255);
    EXPECT_EQ(out[3].y, 0x10);
    // Round trip through the RGB form the decoder is given stays within rounding.
    const detail::Yuva back = detail::ArgbToYuva(0xFF000000u | detail::ClutToRgb(0x00A05A30));
    // Each component is allowed an error of 2 after the RGB conversion and back.
    EXPECT_NEAR(back.y, 0xA0, 2);
    EXPECT_NEAR(back.v, 0x5A, 2);
    EXPECT_NEAR(back.u, 0x30, 2);
}

TEST(Timecode, PacksHoursInTheLowestByte) {
    const HmsfTimecode tc{1, 2, 3, 4};
    EXPECT_EQ(tc.Pack(), 0x04030201u);
    const HmsfTimecode back = HmsfTimecode::Unpack(0x04030201u);
    EXPECT_EQ(back.hours, 1);
    EXPECT_EQ(back.frames, 4);
    // 1*3600 + 2*60 + 3 = 3723; the frame count is not included.
    EXPECT_EQ(back.TotalSeconds(), 3723u);
}

} // namespace
} // namespace kvc::playback
