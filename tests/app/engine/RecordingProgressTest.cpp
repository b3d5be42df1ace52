// The progress both screens show while a title records.
#include "RecordingProgress.h"

#include <gtest/gtest.h>

using namespace kvc::engine;

namespace {

// The fraction is (now - start) / duration, held within 0 and 1, and the estimated total is
// elapsed / fraction. For example, (200-100)/400 = 0.25 and 60 s / 0.25 = 240 s, while 2400/7200 =
// 1/3 gives 3600 s × 3 = 03:00:00. Past the end, 12/10 is held at 1, so the total equals the 20 s
// elapsed. A zero fraction or an empty range gives a total of 0 rather than a division by zero.
TEST(RecordingProgress, ShareTimeAndEstimate) {
    struct Case {
        const char* name;
        int32_t start, duration, now;
        int64_t elapsedMs;
        double fraction, total;
        int percent;
        const char* text;
    };
    const Case cases[] = {
        {"a quarter in a minute", 100, 400, 200, 60000, 0.25, 240.0, 25,
         "Total time: 00:04:00; Elapsed Time: 00:01:00;  Finished 25.00%;"},
        {"nothing done yet", 100, 400, 100, 3000, 0.0, 0.0, 0,
         "Total time: 00:00:00; Elapsed Time: 00:00:03;  Finished 0.00%;"},
        {"before the start (a jump back)", 100, 400, 50, 3000, 0.0, 0.0, 0,
         "Total time: 00:00:00; Elapsed Time: 00:00:03;  Finished 0.00%;"},
        {"past the end", 0, 10, 12, 20000, 1.0, 20.0, 100,
         "Total time: 00:00:20; Elapsed Time: 00:00:20;  Finished 100.00%;"},
        {"an empty range", 5, 0, 5, 1000, 0.0, 0.0, 0,
         "Total time: 00:00:00; Elapsed Time: 00:00:01;  Finished 0.00%;"},
        {"hours", 0, 7200, 2400, 3600000, 1.0 / 3, 10800.0, 33,
         "Total time: 03:00:00; Elapsed Time: 01:00:00;  Finished 33.33%;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run starts at tick 1000 and the measurement is taken at 1000 + elapsedMs, so the
        // elapsed time is exactly elapsedMs.
        ConversionRun run;
        run.startTicks = 1000;
        run.range.startSeconds = c.start;
        run.range.durationSeconds = c.duration;
        const RecordingProgress p = MeasureRecording(run, c.now, 1000 + c.elapsedMs);
        EXPECT_NEAR(p.fraction, c.fraction, 1e-9);
        EXPECT_NEAR(p.total, c.total, 1e-6);
        // Percent truncates, so one third shows as 33 while the text still reads 33.33%.
        EXPECT_EQ(p.Percent(), c.percent);
        // The expected text keeps two spaces before "Finished", so the format must not change.
        EXPECT_EQ(p.text.toStdString(), c.text);
    }
}

} // namespace
