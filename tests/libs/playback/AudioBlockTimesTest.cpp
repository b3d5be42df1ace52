// The time of each decoded audio block: counted samples between stamps, a stamp one frame off
// (as the parser hands out at packet boundaries) is no jump, and a jump is followed once the
// next stamp confirms it.
#include "AudioBlockTimes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvc::playback::detail {
namespace {

constexpr int64_t F = 320000; // an AC-3 frame of 1536 samples at 48 kHz
constexpr int64_t N = kNoPts;

TEST(AudioBlockTimes, FollowsOnlyConfirmedJumps) {
    struct Case {
        const char* name;
        std::vector<int64_t> stamps; // one block of length F each
        std::vector<int64_t> times;  // expected
    };
    const Case cases[] = {
        {"stamps on the count", {10 * F, 11 * F, 12 * F}, {10 * F, 11 * F, 12 * F}},
        {"blocks without a stamp are counted", {10 * F, N, N, 13 * F}, {10 * F, 11 * F, 12 * F, 13 * F}},
        {"nothing before the first stamp", {N, N, 10 * F, N}, {N, N, 10 * F, 11 * F}},
        {"within the tolerance", {10 * F, 11 * F + 90000, 12 * F - 90000}, {10 * F, 11 * F, 12 * F}},
        // The parser gave one frame the stamp of the next one, and that next one its own again.
        {"a frame with the next frame's stamp",
         {10 * F, 12 * F, 12 * F, 13 * F},
         {10 * F, 11 * F, 12 * F, 13 * F}},
        {"a frame with the stamp before it",
         {10 * F, 10 * F, 12 * F, 13 * F},
         {10 * F, 11 * F, 12 * F, 13 * F}},
        {"a jump confirmed by the next stamp",
         {10 * F, 11 * F, 30 * F, 31 * F, 32 * F},
         {10 * F, 11 * F, 12 * F, 31 * F, 32 * F}},
        {"a jump confirmed across blocks without a stamp",
         {10 * F, 30 * F, N, 32 * F},
         {10 * F, 11 * F, 12 * F, 32 * F}},
        {"a jump back", {40 * F, 41 * F, 10 * F, 11 * F}, {40 * F, 41 * F, 42 * F, 11 * F}},
        // After a skipped stretch the first frame read carries the stamp of the frame before
        // it; the stamps after it say where the time line goes on.
        {"after a skip, the first stamp a frame early",
         {10 * F, 11 * F, 24 * F, 26 * F, 27 * F},
         {10 * F, 11 * F, 12 * F, 13 * F, 27 * F}},
        {"a first stamp a frame off is set right",
         {10 * F, 12 * F, 13 * F, 14 * F},
         {10 * F, 11 * F, 13 * F, 14 * F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioBlockTimes times;
        ASSERT_EQ(c.stamps.size(), c.times.size());
        for (size_t i = 0; i < c.stamps.size(); ++i)
            EXPECT_EQ(times.Place(c.stamps[i], F), c.times[i]) << "block " << i;
    }
}

TEST(AudioBlockTimes, ResetStartsAFreshTimeLine) {
    AudioBlockTimes times;
    EXPECT_EQ(times.Place(10 * F, F), 10 * F);
    EXPECT_EQ(times.Place(50 * F, F), 11 * F); // a jump not yet confirmed
    times.Reset();
    EXPECT_EQ(times.Place(N, F), N);
    EXPECT_EQ(times.Place(50 * F, F), 50 * F);
    EXPECT_EQ(times.Place(N, F / 2), 51 * F);
    EXPECT_EQ(times.Place(N, F), 51 * F + F / 2) << "each block counts its own length";
}

} // namespace
} // namespace kvc::playback::detail
