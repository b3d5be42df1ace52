// The movie editor's time fields, mark-in and mark-out, and the movie title's refusal.
#include "MovieEditRules.h"
#include "TitleListModel.h"

#include <gtest/gtest.h>

using namespace kvc::disc;

// Fractions are dropped rather than rounded: 5025.7 becomes 5025 s, which is 1 h 23 min 45 s, and
// 59.99 shows as 00:00:59. Negative times show as zero, and the hours part grows past two digits.
TEST(TimeField, ShowsWholeSecondsAsHoursMinutesSeconds) {
    const std::pair<double, const char*> cases[] = {
        {5025.7, "01:23:45"}, {0.0, "00:00:00"},  {59.99, "00:00:59"},
        {3600.0, "01:00:00"}, {-3.0, "00:00:00"}, {360000.0, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TimeFieldText(seconds), QString(text)) << seconds;
}

// Blank parts read as zero and single digits are accepted: 1:2:3 is 3600 + 120 + 3 = 3723. A
// minutes or seconds part of 60 or more, two parts, letters, an empty text or a minus sign gives
// no value.
TEST(TimeField, ReadsWhatTheFieldHolds) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"01:23:45", 5025}, {"00:00:00", 0},     {"  :  :  ", 0},  {"1:2:3", 3723},
        {"00:60:00", {}},   {"00:00:60", {}},    {"01:23", {}},    {"aa:00:00", {}},
        {"", {}},           {"10:59:59", 39599}, {"00:-1:00", {}},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(ParseTimeField(text), seconds) << text;
    // What the field shows reads back as its whole seconds.
    EXPECT_EQ(ParseTimeField(TimeFieldText(5025.7)), 5025);
}

// A mark moves only strictly to its side of the other mark, so a mark-in placed at 50, the
// mark-out's value, is refused.
TEST(MovieRange, MarksMoveOnlyToTheirSideOfTheOtherMark) {
    struct Case {
        double position;
        bool markIn; // else mark-out
        bool moved;
        double start, end;
    };
    // The range starts as 10..50.
    const Case cases[] = {
        {20, true, true, 20, 50},  {50, true, false, 10, 50},  {60, true, false, 10, 50},
        {40, false, true, 10, 40}, {10, false, false, 10, 50}, {5, false, false, 10, 50},
    };
    for (const Case& c : cases) {
        // The first two values are the row's bounds, as Reset shows; then come start, end and the
        // pointer position. Each case starts from a fresh range.
        MovieRange range{0, 100, 10, 50, c.position};
        EXPECT_EQ(c.markIn ? range.MarkIn() : range.MarkOut(), c.moved) << c.position;
        EXPECT_EQ(range.start, c.start) << c.position;
        EXPECT_EQ(range.end, c.end) << c.position;
    }
}

// Reset moves start and position to the lower bound and end to the upper bound, so Length is 90 -
// 30 = 60.
TEST(MovieRange, ResetCoversTheWholeRow) {
    MovieRange range{30, 90, 40, 50, 45};
    range.Reset();
    EXPECT_EQ(range.start, 30);
    EXPECT_EQ(range.position, 30);
    EXPECT_EQ(range.end, 90);
    EXPECT_EQ(range.Length(), 60);
}

// Empty titles and titles with '?', '\' or '/' are refused, while ':', '*' and a leading blank
// pass. The refusal text, trailing blanks included, is compared verbatim.
TEST(MovieTitle, RefusesWhatCannotNameAFile) {
    const QString refused = "Invalid Movie title!       ";
    const std::pair<const char*, bool> cases[] = {
        {"Holiday 2024", true}, {"", false},      {"What?", false},   {"a\\b", false},
        {"a/b", false},         {"Été: *", true}, {" leading", true},
    };
    for (const auto& [title, accepted] : cases)
        EXPECT_EQ(MovieTitleRefusal(title), accepted ? QString() : refused) << title;
}

// Percentages outside 0..100 are clamped before they are shown.
TEST(RowStatus, ConvertingShowsItsPercentWithinRange) {
    EXPECT_EQ(ConvertingStatus(42), "Converting 42%");
    EXPECT_EQ(ConvertingStatus(-5), "Converting 0%");
    EXPECT_EQ(ConvertingStatus(140), "Converting 100%");
}
