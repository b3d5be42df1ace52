// The disc's chapter points as a file's marks: kept inside the range, shifted to its start, the
// chapter the range cuts kept at 0 unless the cut leaves less than a second of it.
#include "ChapterMarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvc::engine;

namespace {

// The menu disc's title 1 on the pictures' clock: chapters at 0, 50.05 and 100.1 s, 150.15 s long.
const std::vector<int64_t> kStarts = {0, 50050, 100100};
constexpr int64_t kTitleEnd = 150150;

struct Span {
    int64_t start;
    int64_t end;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(const std::vector<kvc::encoder::ChapterMark>& marks) {
    std::vector<Span> spans;
    for (const auto& m : marks)
        spans.push_back({m.startMs, m.endMs});
    return spans;
}

void PrintTo(const Span& s, std::ostream* os) {
    *os << "[" << s.start << ", " << s.end << ")";
}

TEST(ChapterMarks, RangesKeepTheChaptersInsideThem) {
    struct Case {
        const char* name;
        int64_t start;
        int64_t end;
        std::vector<Span> marks;
    };
    const Case cases[] = {
        {"whole title", 0, kTitleEnd, {{0, 50050}, {50050, 100100}, {100100, 150150}}},
        {"starts inside chapter 2", 60000, kTitleEnd, {{0, 40100}, {40100, 90150}}},
        {"ends inside chapter 2", 10000, 70000, {{0, 40050}, {40050, 60000}}},
        {"inside one chapter", 60000, 90000, {{0, 30000}}},
        {"starts at chapter 3", 100100, kTitleEnd, {{0, 50050}}},
        // Whole seconds fall a moment before NTSC chapter points: 50 ms of chapter 1 is no chapter.
        {"starts just before chapter 2", 50000, kTitleEnd, {{0, 50100}, {50100, 100150}}},
        {"ends just after chapter 3 starts", 0, 100600, {{0, 50050}, {50050, 100600}}},
        {"a second of a cut chapter stays", 49050, 101100, {{0, 1000}, {1000, 51050}, {51050, 52050}}},
        {"empty range", 60000, 60000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Spans(ChapterMarksOfRange(kStarts, kTitleEnd, c.start, c.end)), c.marks);
    }
    EXPECT_TRUE(ChapterMarksOfRange({}, kTitleEnd, 0, kTitleEnd).empty());
    // The disc's own short last chapter is no cut: the whole title keeps it.
    EXPECT_EQ(Spans(ChapterMarksOfRange({0, 60000}, 60500, 0, 60500)),
              (std::vector<Span>{{0, 60000}, {60000, 60500}}));
}

// Numbered in the file's order, as a player lists them, not as the disc numbers them.
TEST(ChapterMarks, NamesCountFromOneInTheFile) {
    const auto marks = ChapterMarksOfRange(kStarts, kTitleEnd, 60000, kTitleEnd);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].title, "Chapter 1");
    EXPECT_EQ(marks[1].title, "Chapter 2");
}

// A run to the title's end ends its marks at the title's length; a run with a stop time at that
// time (the range counts 100-ns ticks).
TEST(ChapterMarks, TheRunsRangeBoundsTheMarks) {
    ConversionJob job;
    job.chapterStartsMs = kStarts;
    job.titleLengthMs = kTitleEnd;
    ConversionRun& run = ActiveRun();
    run.range.startTime = 60 * 10000000LL;
    run.range.stopTime = INT64_MAX;
    EXPECT_EQ(Spans(ChapterMarksOfRun(job, run.range)), (std::vector<Span>{{0, 40100}, {40100, 90150}}));
    run.range.stopTime = 120 * 10000000LL;
    EXPECT_EQ(Spans(ChapterMarksOfRun(job, run.range)), (std::vector<Span>{{0, 40100}, {40100, 60000}}));
    job.chapterStartsMs.clear();
    EXPECT_TRUE(ChapterMarksOfRun(job, run.range).empty());
}

TEST(ChapterMarks, TitleTimeOnThePicturesClock) {
    EXPECT_EQ(ClockMsOfTitleSeconds(50.0, 576), 50000);
    EXPECT_EQ(ClockMsOfTitleSeconds(36.04, 576), 36040);
    EXPECT_EQ(ClockMsOfTitleSeconds(50.0, 480), 50050);
    EXPECT_EQ(ClockMsOfTitleSeconds(3600.0, 480), 3603600);
}

} // namespace
