// Chapter marks in the encoder's output: the containers whose players show chapters carry them
// as given, the last one ending with the file; every other container is written without them.
#include "EncodeHelpers.h"
#include "OutputProbe.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using namespace kvc::testing;
using kvc::encoder::ChapterMark;
using kvc::encoder::EncodeParams;

namespace {

const ScratchFolder kScratch("kvc_encoder_chapters_test_");

// Three seconds of source; the marks as the engine gives them: the last one ends where the range
// asked (past the source's end here) and a fourth starts after the file's end.
std::vector<ChapterMark> Marks() {
    return {{0, 1000, "Chapter 1"},
            {1000, 2200, "Chapter 2"},
            {2200, 5000, "Chapter 3"},
            {5000, 6000, "Chapter 4"}};
}

struct Case {
    const char* name;
    EncodeCase params;
    bool keepsChapters;
};

// clang-format off
const Case kCases[] = {
    {"mp4",     {"mp4", "h264_main_30", "600", "320:240", "", "29.97", "aac", "128", "44100", "2"},     true},
    {"m4v",     {"m4v", "h264_baseline_30", "500", "320:240", "", "29.97", "aac", "128", "48000", "2"}, true},
    {"mov",     {"mov", "mpeg4", "600", "320:240", "", "29.97", "aac", "128", "44100", "2"},            true},
    {"mkv",     {"mkv", "h264", "600", "320:240", "", "29.97", "vorbis", "128", "44100", "2"},          true},
    {"psp",     {"psp-mp4", "mpeg4", "500", "320:240", "", "29.97", "aac", "96", "24000", "2"},         false},
    {"3gp",     {"3ggp2", "mpeg4", "200", "176:144", "", "15", "aac", "32", "22050", "1"},              false},
    {"avi",     {"avi", "xvid", "600", "320:240", "", "23.976", "mp3", "128", "44100", "2"},            false},
    {"wmv",     {"wmv", "wmv2", "500", "320:240", "", "25", "wmav2", "64", "44100", "2"},               false},
};
// clang-format on

TEST(EncoderChapters, KeptByTheContainersThatShowThemAndNoOther) {
    av_log_set_level(AV_LOG_ERROR);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path out = kScratch.Path() / (std::string(c.name) + ".out");
        std::vector<std::string> log;
        EncodeParams p = MakeParams(c.params, out.string(), &log);
        p.chapters = Marks();
        SyntheticSource source;
        ASSERT_EQ(RunEncode(p, source), 0) << JoinLog(log);
        bool opened = false;
        const std::vector<ProbedChapter> chapters = ProbeChapters(out.string(), &opened);
        ASSERT_TRUE(opened);
        if (!c.keepsChapters) {
            EXPECT_TRUE(chapters.empty()) << chapters.size() << " chapters";
            continue;
        }
        // The fourth starts past the file's end and is left out; the third ends with the file.
        ASSERT_EQ(chapters.size(), 3u);
        const double frame = 1001.0 / 30000.0;
        const double fileEnd = source.FrameCount() * frame;
        const double starts[] = {0.0, 1.0, 2.2};
        for (size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_NEAR(chapters[i].start, starts[i], 0.001) << "chapter " << i + 1;
            EXPECT_EQ(chapters[i].title, "Chapter " + std::to_string(i + 1));
        }
        EXPECT_NEAR(chapters[0].end, 1.0, 0.001);
        EXPECT_NEAR(chapters[2].end, fileEnd, frame);
    }
}

} // namespace
