/*
 * Turns a title's chapter points into the marks of one output file. SetJobChapters converts the
 * starts and the length from seconds of title time to clock milliseconds and stores them on the
 * job. ChapterMarksOfRun later turns the run's tick range into milliseconds and clips the chapters
 * to it through ChapterMarksOfRange.
 */
#include "ChapterMarks.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kvc::engine {
namespace {

constexpr int64_t kShortestCutChapterMs = 1000;
constexpr int64_t kTicksPerMs = 10000; // the run's range counts 100-ns ticks

} // namespace

int64_t ClockMsOfTitleSeconds(double titleSeconds, uint32_t pictureHeight) {
    // Seconds are rounded to whole milliseconds before the NTSC stretch, e.g. 10.0 s at height 480
    // gives 10000 * 1001 / 1000 = 10010 ms, and at 576 stays 10000.
    return ClockTimeOfTitleTime(std::llround(titleSeconds * 1000.0), pictureHeight);
}

void SetJobChapters(ConversionJob& job, const std::vector<double>& startsSeconds, double titleSeconds,
                    uint32_t pictureHeight) {
    job.chapterStartsMs.clear();
    for (double start : startsSeconds)
        job.chapterStartsMs.push_back(ClockMsOfTitleSeconds(start, pictureHeight));
    job.titleLengthMs = ClockMsOfTitleSeconds(titleSeconds, pictureHeight);
}

std::vector<encoder::ChapterMark> ChapterMarksOfRange(const std::vector<int64_t>& chapterStartsMs,
                                                      int64_t titleEndMs, int64_t startMs, int64_t endMs) {
    std::vector<encoder::ChapterMark> marks;
    const size_t count = chapterStartsMs.size();
    for (size_t i = 0; i < count; ++i) {
        const int64_t chapterStart = chapterStartsMs[i];
        // The last chapter runs to the title's end; starts 0 and 60000 with titleEndMs 120000 give
        // [0,60000) and [60000,120000).
        const int64_t chapterEnd = i + 1 < count ? chapterStartsMs[i + 1] : titleEndMs;
        const int64_t from = std::max(chapterStart, startMs);
        const int64_t to = std::min(chapterEnd, endMs);
        if (to <= from)
            continue;
        // Only a chapter the range cuts is tested for length; a whole chapter under a second is
        // kept.
        const bool cut = chapterStart < startMs || chapterEnd > endMs;
        if (cut && to - from < kShortestCutChapterMs)
            continue;
        marks.push_back({from - startMs, 0, {}});
    }
    for (size_t i = 0; i < marks.size(); ++i) {
        // The first kept chapter may start after the range does, so it is pulled to 0 and the file
        // has no unmarked lead-in.
        if (i == 0)
            marks[i].startMs = 0;
        marks[i].endMs = i + 1 < marks.size() ? marks[i + 1].startMs : endMs - startMs;
        marks[i].title = "Chapter " + std::to_string(i + 1);
    }
    return marks;
}

std::vector<encoder::ChapterMark> ChapterMarksOfRun(const ConversionJob& job, const RunRange& range) {
    if (job.chapterStartsMs.empty())
        return {};
    const int64_t stop = range.stopTime.load();
    const int64_t titleEnd = job.titleLengthMs;
    int64_t endMs = titleEnd;
    if (stop != INT64_MAX)
        endMs = titleEnd > 0 ? std::min(titleEnd, stop / kTicksPerMs) : stop / kTicksPerMs;
    return ChapterMarksOfRange(job.chapterStartsMs, std::max(titleEnd, endMs),
                               range.startTime.load() / kTicksPerMs, endMs);
}

} // namespace kvc::engine
