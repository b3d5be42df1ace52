/*
 * Checks ParseCommandLine on argument lists built from one line of text, without starting the
 * program: each test parses a line and inspects the ParseResult's ok(), its error text and the
 * fields of its CliOptions. Valid lines must keep every value given, in either the "--option
 * value" or the "--option=value" form. Where an option is given twice, the last one counts. Range
 * limits are inclusive. Every usage error is refused with a message that names the option or fault
 * at hand.
 */
#include "CliOptions.h"

#include <gtest/gtest.h>

using namespace kvc::cli;

namespace {

// Splits on single spaces and drops empty pieces, so no argument here can hold a space, and an
// empty line becomes an empty list, which is the "no command" case below.
ParseResult Parse(const QString& line) {
    return ParseCommandLine(line.split(u' ', Qt::SkipEmptyParts));
}

TEST(CliOptions, ValidConvertLineKeepsEveryValue) {
    const ParseResult r =
        Parse("convert /d --title 2 --title 1 --title 2 --profile=1 --output-folder /o --start 10.5 --end 20 "
              "--audio 1 --subtitle none --crop 8:0:704:480 --threads 4 --size 640x480 --video-bitrate 1500 "
              "--audio-bitrate=128 --encoder-preset medium");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const CliOptions& o = r.options;
    EXPECT_EQ(o.command, Command::Convert);
    EXPECT_EQ(o.source, "/d");
    // Titles given as 2, 1, 2 become {2, 1}: each number keeps the place of its first appearance,
    // and later repeats are dropped.
    EXPECT_EQ(o.titles, (std::vector<int>{2, 1})); // order kept, repeats dropped
    EXPECT_EQ(o.profileId, 1);
    EXPECT_EQ(o.outputFolder, "/o");
    // start and end are optionals, and dereferencing them here relies on ASSERT_TRUE(r.ok()) above
    // having passed for a line that sets both.
    EXPECT_DOUBLE_EQ(*o.start, 10.5);
    EXPECT_DOUBLE_EQ(*o.end, 20.0);
    EXPECT_EQ(o.audio, 1);
    // "--subtitle none" is stored as -1, not as a position.
    EXPECT_EQ(o.subtitle, -1);
    // crop is an optional area. The y field and a separate crop flag are not checked here, only x,
    // width and height.
    ASSERT_TRUE(o.crop);
    EXPECT_EQ(o.crop->x, 8);
    EXPECT_EQ(o.crop->width, 704);
    EXPECT_EQ(o.crop->height, 480);
    EXPECT_EQ(o.threads, 4);
    // Size and both bitrates are kept as the text typed, not as numbers, once their checks pass.
    EXPECT_EQ(o.size, "640x480");
    EXPECT_EQ(o.videoBitrate, "1500");
    EXPECT_EQ(o.audioBitrate, "128");
    EXPECT_EQ(o.encoderPreset, "medium");
}

// The limits themselves are accepted; seconds past any title are left to the title's own check.
TEST(CliOptions, EdgesOfTheRangesAreAccepted) {
    // Each limit itself passes: video bitrate 50000 at the top, audio bitrate 8 at the bottom, and
    // size sides 16 and 1920. The other ends (audio 640, video 32) are tried on the line below.
    const ParseResult r =
        Parse("convert /d --video-bitrate 50000 --audio-bitrate 8 --size 1920x16 --end 99999");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.options.videoBitrate, "50000");
    EXPECT_EQ(r.options.audioBitrate, "8");
    EXPECT_EQ(r.options.size, "1920x16");
    EXPECT_DOUBLE_EQ(*r.options.end, 99999.0);
    EXPECT_EQ(Parse("convert /d --audio-bitrate 640 --video-bitrate 32").options.audioBitrate, "640");
}

// "--crop auto" and an area exclude each other: the last one given counts.
TEST(CliOptions, CropAutoOrAnArea) {
    // automatic is the expected cropAuto flag, and area says whether an X:Y:W:H area is expected
    // to be set.
    struct Case {
        const char* line;
        bool automatic;
        bool area;
    } cases[] = {
        {"convert /d --crop auto", true, false},
        {"convert /d --crop=auto", true, false},
        {"convert /d --crop 8:0:704:480 --crop auto", true, false},
        {"convert /d --crop auto --crop 8:0:704:480", false, true},
        {"convert /d", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = Parse(c.line);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        // In every case at most one of cropAuto and crop is set, whichever came last on the line.
        EXPECT_EQ(r.options.cropAuto, c.automatic);
        EXPECT_EQ(r.options.crop.has_value(), c.area);
    }
}

// Without the option the settings' choice holds; the last one given counts.
TEST(CliOptions, DeinterlaceChoice) {
    using kvc::encoder::Deinterlace;
    struct Case {
        const char* line;
        // std::nullopt means no --deinterlace was given, so the parser leaves the choice open
        // rather than storing a default.
        std::optional<Deinterlace> choice;
    } cases[] = {
        {"convert /d", std::nullopt},
        {"convert /d --deinterlace off", Deinterlace::Off},
        {"convert /d --deinterlace auto", Deinterlace::Auto},
        {"convert /d --deinterlace=always", Deinterlace::Always},
        {"convert /d --deinterlace always --deinterlace off", Deinterlace::Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = Parse(c.line);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.options.deinterlace, c.choice);
    }
}

// "profiles" and "list" both take --json, "list" keeps its source, and "--help" alone parses to
// Command::Help with no source needed.
TEST(CliOptions, ListingCommands) {
    EXPECT_EQ(Parse("profiles").options.command, Command::Profiles);
    EXPECT_TRUE(Parse("profiles --json").options.json);
    const ParseResult list = Parse("list /disc --json");
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list.options.source, "/disc");
    EXPECT_TRUE(list.options.json);
    EXPECT_EQ(Parse("--help").options.command, Command::Help);
}

// Every one of these must be refused before anything starts, with a message naming the fault.
TEST(CliOptions, UsageErrorsAreRefused) {
    // messagePart is a substring that must appear in the error, not the whole message.
    struct Case {
        const char* line;
        const char* messagePart;
    };
    // A few cases hinge on exact edges. "--start 10 --end 10" is refused, so end must be strictly
    // after start. Threads 0 and 9 fall outside 1 to 8. 641x480 fails on an odd side, while
    // 1922x1080 has even sides but passes 1920. 50001 is out of range, but 99999999999 is not even
    // read as a rate. "Auto" fails because crop's "auto" is matched case by case. "--all=1" fails
    // because a flag takes no value.
    const Case cases[] = {
        {"", "no command"},
        {"rip /d", "unknown command"},
        {"convert", "needs a SOURCE"},
        {"list", "needs a SOURCE"},
        {"list /d /e", "unexpected argument"},
        {"profiles /d", "unexpected argument"},
        {"list /d --title 1", "belongs to the convert command"},
        {"convert /d --json", "--json"},
        {"convert /d --title", "needs a title number"},
        {"convert /d --title 0", "not a title number"},
        {"convert /d --title 1x", "not a title number"},
        {"convert /d --all --title 1", "exclude each other"},
        {"convert /d --start -1", "not a number of seconds"},
        {"convert /d --start 20 --end 10", "after --start"},
        {"convert /d --start 10 --end 10", "after --start"},
        {"convert /d --audio 8", "not a position"},
        {"convert /d --subtitle 32", "not a position"},
        {"convert /d --crop 1:2:3", "X:Y:W:H"},
        {"convert /d --crop 0:0:0:480", "X:Y:W:H"},
        {"convert /d --crop", "--crop needs X:Y:W:H or auto"},
        {"convert /d --crop Auto", "nor auto"},
        {"list /d --crop auto", "belongs to the convert command"},
        {"convert /d --threads 0", "1 to 8"},
        {"convert /d --threads 9", "1 to 8"},
        {"convert /d --size 641x480", "even sides"},
        {"convert /d --size 640*480", "WxH"},
        {"convert /d --video-bitrate 0", "out of range: it must be from 32 to 50000 kbit/s"},
        {"convert /d --video-bitrate 50001", "out of range"},
        {"convert /d --video-bitrate 99999999999", "not a rate in kbit/s"},
        {"convert /d --audio-bitrate 99999", "out of range: it must be from 8 to 640 kbit/s"},
        {"convert /d --audio-bitrate 7", "out of range"},
        {"convert /d --audio-bitrate -128", "not a rate in kbit/s"},
        {"convert /d --audio-bitrate fast", "kbit/s"},
        {"convert /d --size 1922x1080", "each side must be from 16 to 1920"},
        {"convert /d --size 14x480", "each side must be from 16 to 1920"},
        {"convert /d --encoder-preset quick", "not one of"},
        {"convert /d --deinterlace", "--deinterlace needs off, auto or always"},
        {"convert /d --deinterlace yes", "--deinterlace: \"yes\" is not one of off, auto, always"},
        {"list /d --deinterlace off", "--deinterlace belongs to the convert command"},
        {"convert /d --all=1", "takes no value"},
        {"convert /d --frobnicate", "unknown option --frobnicate for convert"},
        {"profiles --bogus", "unknown option --bogus for profiles"},
        {"list /d --bogus", "unknown option --bogus for list"},
        {"profiles --crop 0:0:8:8", "--crop belongs to the convert command"},
    };
    for (const Case& c : cases) {
        const ParseResult r = Parse(QString::fromUtf8(c.line));
        // EXPECT rather than ASSERT lets the loop go on, so every failing case is reported with
        // its line and the error it got.
        EXPECT_FALSE(r.ok()) << c.line;
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.messagePart)))
            << c.line << " -> " << r.error.toStdString();
    }
}

} // namespace
