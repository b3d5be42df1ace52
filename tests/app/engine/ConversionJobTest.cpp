// A title list row's job: the template's choices with the row's title, range, crop and streams;
// the deinterlace choice a job takes from the settings.
#include "ConversionJob.h"

#include "AppSettings.h"
#include "TitleEntry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvc::engine;

namespace {

TitleEntry Row() {
    TitleEntry row;
    row.titleIndex = 2;
    row.discTitle.audioStreams = {0, 3};
    row.discTitle.subtitleStreams = {1, 5, 7};
    return row;
}

TEST(JobForRow, TakesTheRowsTitleRangeAndCropOverTheTemplate) {
    ConversionJob jobTemplate;
    jobTemplate.profile = kvc::AVOutputProfile{};
    jobTemplate.profile->ID = 42;
    jobTemplate.outputFolder = "/out/";
    jobTemplate.encoderThreads = 3;
    jobTemplate.x264Preset = "veryfast";
    jobTemplate.preview = false;

    TitleEntry row = Row();
    row.rangeEdited = 1;
    row.selectedStart = 12.5;
    row.selectedEnd = 80.0;
    row.cropEnabled = 1;
    row.cropLeft = 8;
    row.cropTop = 4;
    row.cropRight = 712;
    row.cropBottom = 476;

    const ConversionJob job = JobForRow(jobTemplate, row);
    EXPECT_EQ(job.title, 3);
    EXPECT_TRUE(job.range.edited);
    EXPECT_EQ(job.range.start, 12.5);
    EXPECT_EQ(job.range.end, 80.0);
    EXPECT_EQ(job.crop.left, 8);
    EXPECT_EQ(job.crop.top, 4);
    EXPECT_EQ(job.crop.right, 712);
    EXPECT_EQ(job.crop.bottom, 476);
    ASSERT_TRUE(job.profile.has_value());
    EXPECT_EQ(job.profile->ID, 42);
    EXPECT_EQ(job.outputFolder, "/out/");
    EXPECT_EQ(job.encoderThreads, 3);
    EXPECT_EQ(job.x264Preset, "veryfast");
    EXPECT_FALSE(job.preview);

    // A crop the row does not enable is none, whatever its edges say.
    row.cropEnabled = 0;
    EXPECT_TRUE(JobForRow(jobTemplate, row).crop.IsEmpty());
}

TEST(JobForRow, StreamChoicesBecomeTheDiscsStreamNumbers) {
    struct Case {
        int audioChoice, subtitleChoice;
        int audioStream, subtitleStream; // -1: none
    };
    const Case cases[] = {
        {1, 2, 3, 7},
        {0, -1, 0, -1}, // no subtitle chosen: subtitles off
        {2, 3, -1, -1}, // positions past the lists choose nothing
        {-1, 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.audioChoice << "/" << c.subtitleChoice);
        TitleEntry row = Row();
        row.discTitle.audioChoice = c.audioChoice;
        row.discTitle.subtitleChoice = c.subtitleChoice;
        const ConversionJob job = JobForRow(ConversionJob{}, row);
        EXPECT_EQ(job.audioStream, c.audioStream);
        EXPECT_EQ(job.subtitleStream, c.subtitleStream);
    }
}

// The settings' word in any case gives its choice and a row copies it from the template; an empty
// or unknown word gives Auto, the default for video.
TEST(JobFromSettings, TakesTheDeinterlaceChoiceByItsName) {
    using kvc::encoder::Deinterlace;
    const struct {
        const char* stored;
        Deinterlace expected;
    } cases[] = {{"Off", Deinterlace::Off},
                 {"always", Deinterlace::Always},
                 {"AUTO", Deinterlace::Auto},
                 {"", Deinterlace::Auto},
                 {"Autom", Deinterlace::Auto}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        g_settings.deinterlace = QString::fromLatin1(c.stored);
        const ConversionJob job = JobFromSettings();
        EXPECT_EQ(job.deinterlace, c.expected);
        EXPECT_EQ(JobForRow(job, Row()).deinterlace, c.expected);
    }
    for (Deinterlace mode : kDeinterlaceChoices)
        EXPECT_EQ(DeinterlaceFromName(DeinterlaceName(mode)), mode);
    g_settings.RestoreDefaults();
}

// The row's chapter starts and length come in title time; the job carries them on the pictures'
// clock, which NTSC title time runs 0.1 % behind.
TEST(JobForRow, ChaptersMoveToThePicturesClock) {
    struct Case {
        int pictureHeight;
        std::vector<int64_t> startsMs;
        int64_t lengthMs;
    };
    const Case cases[] = {
        {480, {0, 50050, 100100}, 150150},
        {576, {0, 50000, 100000}, 150000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictureHeight);
        TitleEntry row = Row();
        row.discTitle.pictureHeight = c.pictureHeight;
        row.discTitle.chapterStarts = {0.0, 50.0, 100.0};
        row.discTitle.durationSeconds = 150.0;
        const ConversionJob job = JobForRow(ConversionJob{}, row);
        EXPECT_EQ(job.chapterStartsMs, c.startsMs);
        EXPECT_EQ(job.titleLengthMs, c.lengthMs);
    }
}

} // namespace
