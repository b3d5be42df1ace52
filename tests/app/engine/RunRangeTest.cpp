// The run's range and the judgement of the encoded file.
#include "RipSession.h"

#include <climits>

#include <gtest/gtest.h>

using namespace kvc::engine;

namespace {

uint32_t Tc(int h, int m, int s, int f) {
    return TimeCode{h, m, s, f}.Pack();
}

TEST(RunRange, PrepareRangeSecondsAndStop) {
    struct Case {
        uint32_t start, end;
        bool titleEnd;
        int startSeconds, stopSeconds, duration, stopTest;
    };
    const Case cases[] = {
        {Tc(0, 0, 0, 1), Tc(0, 2, 0, 0), false, 0, 119, 119, 119}, // frame 0: the second before
        {Tc(0, 0, 10, 0), Tc(0, 0, 20, 5), false, 10, 20, 10, 20},
        {Tc(0, 0, 5, 0), Tc(1, 0, 0, 0), false, 5, 3599, 3594, 3599},  // borrows from the hours
        {Tc(0, 0, 0, 1), Tc(0, 2, 30, 4), true, 0, 150, 150, INT_MAX}, // to the title's end
    };
    for (const Case& c : cases) {
        ConversionRun run;
        PrepareRange(run, c.start, c.end, c.titleEnd);
        const RunRange& r = run.range;
        EXPECT_EQ(r.startSeconds.load(), c.startSeconds);
        // The range's end as set, also when the run itself stops at the title's end.
        EXPECT_EQ(r.startSeconds.load() + r.durationSeconds.load(), c.stopSeconds);
        EXPECT_EQ(r.durationSeconds.load(), c.duration);
        EXPECT_EQ(r.stopSeconds.load(), c.stopTest);
        EXPECT_EQ(r.currentSeconds.load(), c.startSeconds);
    }
}

TEST(RunRange, RowRangesOfTheTitleList) {
    const uint32_t length = Tc(0, 2, 30, 4);
    struct Case {
        bool edited;
        double start, end;
        uint32_t wantStart, wantEnd;
        bool titleEnd;
    };
    const Case cases[] = {
        {false, 0, 150.1, Tc(0, 0, 0, 1), length, true},
        {true, 10.7, 20.2, Tc(0, 0, 10, 0), Tc(0, 0, 20, 0), false},
        {true, 200, 210, Tc(0, 0, 1, 20), length, true}, // both ends past the title
        {true, 30, 400, Tc(0, 0, 30, 0), length, true},
        {true, 3700, 3800, Tc(0, 0, 1, 20), length, true},
    };
    for (const Case& c : cases) {
        const RowRange r = RowRangeFor(c.edited, c.start, c.end, length);
        EXPECT_EQ(r.start, c.wantStart) << c.start;
        EXPECT_EQ(r.end, c.wantEnd) << c.end;
        EXPECT_EQ(r.endIsTitleEnd, c.titleEnd) << c.end;
    }
    EXPECT_EQ(RowRangeFor(true, 3725, 3726, Tc(2, 0, 0, 0)).start, Tc(1, 2, 5, 0));

    // The run of a row's range lasts as long as the range: its frames are kept from the start's
    // second up to the end's second as it begins.
    ConversionRun run;
    const RowRange row = RowRangeFor(true, 5, 17, length);
    PrepareRange(run, row.start, row.end, row.endIsTitleEnd);
    EXPECT_EQ(run.range.startTime.load(), 5 * 10000000LL);
    EXPECT_EQ(run.range.stopTime.load(), 17 * 10000000LL);
}

TEST(RunJudgement, EncoderResultAndAnyBytesDecide) {
    EXPECT_TRUE(EncodeSucceeded(0, 1));      // a short clip is small, not broken
    EXPECT_TRUE(EncodeSucceeded(0, 102400)); // 100 KiB is no sign of a broken encode either
    EXPECT_FALSE(EncodeSucceeded(0, 0));
    EXPECT_FALSE(EncodeSucceeded(1, 50000000)); // the encoder's failure wins over size
    EXPECT_FALSE(EncodeSucceeded(-1, 0));
}

} // namespace
