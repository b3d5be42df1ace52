// The disc-structure library on the authored test discs, through its entry points.
#include "DiscDecoderApi.h"
#include "TestDiscs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace td = kvc::testdiscs;
const std::string kDiscs = td::DiscDir();

struct Stream {
    int number;
    std::string text;
};

// The existing streams numbered below limit, with their texts, through one kind's pair of entry points.
std::vector<Stream> Streams(int limit, int8_t (*exists)(int), const char* (*text)(int)) {
    std::vector<Stream> streams;
    for (int i = 0; i < limit; ++i) {
        if (exists(i) != -1)
            streams.push_back({i, text(i)});
    }
    return streams;
}

std::vector<Stream> AudioStreams() {
    return Streams(8, DVD_DECODER_GetAudioStreams, DVD_DECODER_GetAudioStream);
}

std::vector<Stream> SubtitleStreams() {
    return Streams(32, DVD_DECODER_GetStreams, DVD_DECODER_GetStream);
}

class DiscStructureTest : public ::testing::Test {
protected:
    void TearDown() override { DVD_DECODER_DisconnectDVD(); }
};

TEST_F(DiscStructureTest, MenuDiscTitlesStreamsAndChapters) {
    ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/menu/VIDEO_TS").c_str()), 0);
    int titles = 0;
    DVD_DECODER_GetTitleNumber2(&titles);
    ASSERT_EQ(titles, static_cast<int>(td::kMenuTitles.size()));

    for (int t = 1; t <= titles; ++t) {
        SCOPED_TRACE(t);
        const td::Title& facts = td::kMenuTitles[t - 1];
        ASSERT_EQ(DVD_DECODER_PLayMovie(t), 1);
        double seconds = 0;
        DVD_DECODER_GetTitleInfo(t - 1, &seconds);
        EXPECT_DOUBLE_EQ(seconds, facts.pgcSeconds);
        int chapters = 0;
        DVD_DECODER_GetChapterNumber(t, &chapters);
        EXPECT_EQ(chapters, facts.chapterCount);
        EXPECT_EQ(DVD_DECODER_GetAspect(), 0);
        int width = 0, height = 0;
        DVD_DECODER_GetPictureSize(&width, &height);
        EXPECT_EQ(width, td::kMenuVideo.width);
        EXPECT_EQ(height, td::kMenuVideo.height);
        int angle = 0, angles = 0;
        DVD_DECODER_GetAngles(&angle, &angles);
        EXPECT_EQ(angle, 1);
        EXPECT_EQ(angles, 1);
        int tracks = 0, subtitles = 0;
        DVD_DECODER_GetAudioTracks(&tracks);
        DVD_DECODER_GetSubtitles(&subtitles);
        EXPECT_EQ(tracks, facts.audioCount);
        EXPECT_EQ(subtitles, 1); // the title set's; each title enables its own

        const auto audio = AudioStreams();
        ASSERT_EQ(audio.size(), 2u);
        EXPECT_EQ(audio[0].number, 0);
        EXPECT_EQ(audio[0].text, "English AC3 2ch");
        EXPECT_EQ(audio[1].number, 1);
        EXPECT_EQ(audio[1].text, "French MPEG1 2ch");
        // Only title 1 carries captions; the others leave the subtitle stream unavailable.
        const auto subs = SubtitleStreams();
        ASSERT_EQ(static_cast<int>(subs.size()), facts.subtitleCount);
        if (t == 1) {
            ASSERT_EQ(subs.size(), 1u);
            EXPECT_EQ(subs[0].number, 0);
            EXPECT_EQ(subs[0].text, "English");
        } else {
            EXPECT_TRUE(subs.empty());
        }
    }
    // A folder of files has no volume identifier of its own.
    EXPECT_STREQ(DVD_DECODER_GetVolumeLabel(), "");
}

TEST_F(DiscStructureTest, PalDiscIsWideWithLpcm) {
    ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/pal").c_str()), 0);
    ASSERT_EQ(DVD_DECODER_PLayMovie(1), 1);
    EXPECT_EQ(DVD_DECODER_GetAspect(), 3);
    int width = 0, height = 0;
    DVD_DECODER_GetPictureSize(&width, &height);
    EXPECT_EQ(width, td::kPalVideo.width);
    EXPECT_EQ(height, td::kPalVideo.height);
    double seconds = 0;
    DVD_DECODER_GetTitleInfo(0, &seconds);
    EXPECT_DOUBLE_EQ(seconds, td::kPalTitles[0].pgcSeconds);
    int chapters = 0;
    DVD_DECODER_GetChapterNumber(1, &chapters);
    EXPECT_EQ(chapters, td::kPalTitles[0].chapterCount);
    const auto audio = AudioStreams();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].text, "English LPCM 2ch");
    EXPECT_TRUE(SubtitleStreams().empty());
    // Stream queries past the ends are absent, not out-of-bounds reads.
    EXPECT_EQ(DVD_DECODER_GetAudioStreams(8), -1);
    EXPECT_EQ(DVD_DECODER_GetStreams(32), -1);
    EXPECT_EQ(DVD_DECODER_GetAudioStreams(-1), -1);
}

std::vector<double> ChapterStarts(int title) {
    std::vector<double> starts(8, -1.0);
    const int count = DVD_DECODER_GetChapterStarts(title, starts.data(), static_cast<int>(starts.size()));
    starts.resize(static_cast<size_t>(std::clamp(count, 0, 8)));
    return starts;
}

// Chapter starts are the program chain's times of each chapter's first cell, in title time:
// NTSC (menu and sample discs, where the time code counts 30 pictures a second) and PAL.
TEST_F(DiscStructureTest, ChapterStartsAreTheAuthoredPoints) {
    struct Case {
        std::string disc;
        std::vector<td::Title> titles;
    };
    const Case cases[] = {
        {"menu", {td::kMenuTitles.begin(), td::kMenuTitles.end()}},
        {"sample", {td::kSampleTitles.begin(), td::kSampleTitles.end()}},
        {"pal", {td::kPalTitles.begin(), td::kPalTitles.end()}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/" + c.disc).c_str()), 0) << c.disc;
        for (size_t t = 0; t < c.titles.size(); ++t) {
            SCOPED_TRACE(c.disc + " title " + std::to_string(t + 1));
            const td::Title& facts = c.titles[t];
            const std::vector<double> starts = ChapterStarts(static_cast<int>(t + 1));
            ASSERT_EQ(static_cast<int>(starts.size()), facts.chapterCount);
            for (int k = 0; k < facts.chapterCount; ++k)
                EXPECT_NEAR(starts[k], facts.chapterPgcSeconds[k], 1e-9) << "chapter " << k + 1;
        }
        // Fewer places than chapters: the count still says how many there are.
        double first = -1.0;
        EXPECT_EQ(DVD_DECODER_GetChapterStarts(1, &first, 1), c.titles[0].chapterCount);
        EXPECT_EQ(first, 0.0);
        DVD_DECODER_DisconnectDVD();
    }
}

TEST_F(DiscStructureTest, ChapterStartsOfUnreadableTitlesAreEmpty) {
    ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/menu").c_str()), 0);
    for (int t : {0, -1, 4, 100000})
        EXPECT_TRUE(ChapterStarts(t).empty()) << t;
    DVD_DECODER_DisconnectDVD();
    EXPECT_TRUE(ChapterStarts(1).empty());
    // The title set's IFO is cut short: no title of it has chapter tables to read.
    ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/bad/truncated_ifo").c_str()), 0);
    EXPECT_TRUE(ChapterStarts(1).empty());
}

TEST_F(DiscStructureTest, EveryFormOfTheSourceOpens) {
    const std::string sources[] = {
        kDiscs + "/menu",           kDiscs + "/menu/",    kDiscs + "/menu/VIDEO_TS",
        kDiscs + "/menu/VIDEO_TS/", kDiscs + "/menu.iso", kDiscs + "/menu.iso/",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        ASSERT_NE(DVD_DECODER_ConnectDVD(source.c_str()), 0);
        int titles = 0;
        DVD_DECODER_GetTitleNumber2(&titles);
        EXPECT_EQ(titles, 3);
        EXPECT_EQ(DVD_DECODER_PLayMovie(1), 1);
        DVD_DECODER_DisconnectDVD();
    }
}

TEST_F(DiscStructureTest, ImageCarriesItsVolumeIdentifier) {
    ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/menu.iso").c_str()), 0);
    EXPECT_EQ(std::string(DVD_DECODER_GetVolumeLabel()), td::kMenuIsoVolumeId);
}

TEST_F(DiscStructureTest, TitleNumbersOutsideTheDiscAreRefused) {
    ASSERT_NE(DVD_DECODER_ConnectDVD((kDiscs + "/menu").c_str()), 0);
    for (int t : {0, -1, 4, 99, 100000}) {
        EXPECT_NE(DVD_DECODER_PLayMovie(t), 1) << t;
        double seconds = -1;
        DVD_DECODER_GetTitleInfo(t - 1, &seconds);
        EXPECT_EQ(seconds, 0.0) << t;
    }
    // A refused title leaves the current one as it was.
    ASSERT_EQ(DVD_DECODER_PLayMovie(2), 1);
    EXPECT_NE(DVD_DECODER_PLayMovie(7), 1);
    EXPECT_EQ(AudioStreams().size(), 2u);
}

TEST_F(DiscStructureTest, NothingOpenAnswersEmpty) {
    DVD_DECODER_DisconnectDVD();
    DVD_DECODER_DisconnectDVD();
    int titles = -1;
    DVD_DECODER_GetTitleNumber2(&titles);
    EXPECT_EQ(titles, 0);
    EXPECT_NE(DVD_DECODER_PLayMovie(1), 1);
    EXPECT_EQ(DVD_DECODER_GetAudioStreams(0), -1);
    EXPECT_EQ(DVD_DECODER_GetStreams(0), -1);
    EXPECT_STREQ(DVD_DECODER_GetAudioStream(0), "");
    EXPECT_EQ(DVD_DECODER_ConnectDVD(nullptr), 0);
}

// Damaged sources either fail to open or offer no usable title, and never take long.
TEST_F(DiscStructureTest, DamagedSourcesOfferNoUsableTitle) {
    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {kDiscs + "/bad/no_video_ts", false},
        {kDiscs + "/bad/empty_ifo", false},
        {kDiscs + "/bad/missing-folder", false},
        {kDiscs + "/menu/VIDEO_TS/VIDEO_TS.IFO", false}, // a file that is no image
        {"", false},
        {kDiscs + "/bad/truncated_ifo", true},
        {kDiscs + "/bad/truncated_vob", true},
        {kDiscs + "/bad/zero_vob", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto started = std::chrono::steady_clock::now();
        const int opened = DVD_DECODER_ConnectDVD(c.path.c_str());
        EXPECT_EQ(opened != 0, c.opens);
        int titles = 0;
        DVD_DECODER_GetTitleNumber2(&titles);
        for (int t = 1; t <= titles; ++t)
            EXPECT_NE(DVD_DECODER_PLayMovie(t), 1) << "title " << t;
        DVD_DECODER_DisconnectDVD();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

// An image cut in half: whatever still opens, no title whose video is cut off is offered.
TEST_F(DiscStructureTest, HalfImageOffersOnlyWholeTitles) {
    if (DVD_DECODER_ConnectDVD((kDiscs + "/bad/half.iso").c_str()) == 0)
        return;
    int titles = 0;
    DVD_DECODER_GetTitleNumber2(&titles);
    // Title 1 (150 s) holds most of the video; it cannot be whole in half the image.
    EXPECT_NE(DVD_DECODER_PLayMovie(1), 1);
}

} // namespace
