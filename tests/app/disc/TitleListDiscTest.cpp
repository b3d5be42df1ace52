// The title load on the authored test discs, on damaged sources, and on a disc of 99 titles.
#include "DiscDecoderApi.h"
#include "LogChannel.h"
#include "Mp4ProfileFacts.h"
#include "TestDiscs.h"
#include "TitleListLoader.h"
#include "TitleListModel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace kvc::disc;

namespace {

namespace td = kvc::testdiscs;
// The folder holding the authored test discs. kIsoLabel is the menu image's volume identifier,
// which is expected as the disc name whenever the image file is the source.
const QString kDiscs = QString::fromStdString(td::DiscDir());
const QString kIsoLabel = QString::fromStdString(std::string(td::kMenuIsoVolumeId));

// Each test records only log lines that start with "Open DVD", each prefixed with its level. The
// observer is cleared in TearDown so that it, holding this fixture, does not outlive the fixture.
class DiscLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(outDir.isValid());
        kvc::SetLogObserver([this](int level, const QString& line) {
            if (line.startsWith("Open DVD"))
                logLines << QString::number(level) + " " + line;
        });
    }
    void TearDown() override { kvc::SetLogObserver({}); }

    // The profile is always the MP4 one. The output folder ends with a slash because destination
    // paths are expected as folder + name, e.g. outDir/menu[1].mp4.
    TitleListEnvironment Environment() {
        TitleListEnvironment environment;
        environment.currentProfile = [] { return std::optional<ProfileFacts>(Mp4ProfileFacts()); };
        environment.outputFolder = [this] { return outDir.path() + "/"; };
        return environment;
    }

    // Every load goes into the same model, which is how the bad-source tests check that a failed
    // load clears the rows of an earlier good one.
    void Load(const QString& source) {
        TitleListLoadContext context;
        context.disc = disc.get();
        context.currentProfile = Environment().currentProfile;
        LoadTitleList(model, source, context);
    }

    QTemporaryDir outDir;
    QStringList logLines;
    std::unique_ptr<kvc::discinfo::DiscStructure> disc = kvc::discinfo::CreateDecoderApiDisc();
    // Declared after outDir, because the model is built from Environment(), whose output-folder
    // lambda reads outDir through this.
    TitleListModel model{Environment()};
};

// Title 3 lasts only 30 s and gets no row. Only the first row starts checked and selected; the
// output names are the disc's folder name plus the title number in brackets.
TEST_F(DiscLoadTest, MenuDiscListsTitlesOfAMinute) {
    Load(kDiscs + "/menu/");
    ASSERT_EQ(model.RowCount(), 2); // title 3 lasts 30 s
    const TitleEntry first = *model.Row(0);
    const TitleEntry second = *model.Row(1);
    EXPECT_EQ(first.sourceText, "Title01(3Chapters) 4:3");
    EXPECT_EQ(second.sourceText, "Title02(1Chapters) 4:3");
    EXPECT_EQ(first.checked, 1);
    EXPECT_EQ(second.checked, 0);
    EXPECT_EQ(model.SelectedRow(), 0);
    EXPECT_DOUBLE_EQ(first.discTitle.durationSeconds, td::kMenuTitles[0].pgcSeconds);
    EXPECT_DOUBLE_EQ(second.discTitle.durationSeconds, td::kMenuTitles[1].pgcSeconds);
    EXPECT_EQ(first.columnTexts[0], "00:02:30");
    EXPECT_FLOAT_EQ(first.discTitle.aspectRatio, 1.33333f);
    EXPECT_EQ(first.discTitle.audioNames, (QStringList{"English AC3 2ch", "French MPEG1 2ch"}));
    EXPECT_EQ(first.discTitle.audioStreams, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(first.discTitle.subtitleNames, QStringList{"English"});
    EXPECT_EQ(first.discTitle.subtitleStreams, std::vector<uint32_t>{0});
    EXPECT_EQ(first.discTitle.angles, std::vector<uint32_t>{1});
    EXPECT_EQ(first.discTitle.angleChoice, 1);
    // A folder is named after the folder that holds VIDEO_TS.
    EXPECT_EQ(first.discTitle.discName, "menu");
    EXPECT_EQ(first.destinationPath, outDir.path() + "/menu[1].mp4");
    EXPECT_EQ(second.columnTexts[2], "menu[2].mp4");
    EXPECT_TRUE(logLines.isEmpty());
}

// The VIDEO_TS folder itself can be the source; the disc is still named after the folder that
// holds it.
TEST_F(DiscLoadTest, PalDiscIsWide) {
    Load(kDiscs + "/pal/VIDEO_TS/");
    ASSERT_EQ(model.RowCount(), 1);
    const TitleEntry row = *model.Row(0);
    EXPECT_EQ(row.sourceText, "Title01(2Chapters) 16:9");
    EXPECT_FLOAT_EQ(row.discTitle.aspectRatio, 1.77778f);
    EXPECT_EQ(row.discTitle.discName, "pal");
    EXPECT_EQ(row.discTitle.audioNames, QStringList{"English LPCM 2ch"});
    EXPECT_TRUE(row.discTitle.subtitleNames.isEmpty());
    EXPECT_EQ(row.checked, 1);
}

// An image with or without a trailing slash, the disc folder, and its VIDEO_TS folder with or
// without a slash all give the same two rows. SourcePath returns the text exactly as it was given.
TEST_F(DiscLoadTest, ImageAndEveryFolderFormListTheSame) {
    struct Case {
        QString source;
        QString discName;
    };
    const Case cases[] = {
        {kDiscs + "/menu.iso", kIsoLabel},   {kDiscs + "/menu.iso/", kIsoLabel},   {kDiscs + "/menu", "menu"},
        {kDiscs + "/menu/VIDEO_TS", "menu"}, {kDiscs + "/menu/VIDEO_TS/", "menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        Load(c.source);
        ASSERT_EQ(model.RowCount(), 2);
        EXPECT_EQ(model.Row(0)->discTitle.discName, c.discName);
        EXPECT_EQ(model.Row(1)->outputBaseName, c.discName + "[2]");
        EXPECT_EQ(model.Row(0)->checked, 1);
        EXPECT_EQ(model.SourcePath(), c.source);
    }
    EXPECT_TRUE(logLines.isEmpty());
}

// The first four sources fail to open and log exactly one level-0 line. The other four open, but
// no title can be read whole, and they log nothing. Every one must clear the list within 5 s, and
// none sets LoadFailure.
TEST_F(DiscLoadTest, BadSourcesGiveAnEmptyList) {
    struct Case {
        QString source;
        bool logsOpenFailure;
    };
    const Case cases[] = {
        {kDiscs + "/bad/no_video_ts/", true},
        {kDiscs + "/bad/empty_ifo/", true},
        {kDiscs + "/bad/not-there/", true},
        {kDiscs + "/menu/VIDEO_TS/VTS_01_1.VOB", true},
        // These open, but no title can be read whole.
        {kDiscs + "/bad/truncated_ifo/", false},
        {kDiscs + "/bad/truncated_vob/", false},
        {kDiscs + "/bad/zero_vob/", false},
        {kDiscs + "/bad/half.iso", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        Load(kDiscs + "/menu/"); // a full list first, which the bad load must clear
        ASSERT_EQ(model.RowCount(), 2);
        logLines.clear();
        const auto started = std::chrono::steady_clock::now();
        Load(c.source);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(model.RowCount(), 0);
        EXPECT_EQ(model.FirstCheckedRow(), -1);
        EXPECT_EQ(model.LoadFailure(), QString());
        if (c.logsOpenFailure)
            EXPECT_EQ(logLines, QStringList{"0 Open DVD " + c.source + " failed\n"});
        else
            EXPECT_TRUE(logLines.isEmpty());
    }
}

// Replaces the fixture's observer to collect level-1 lines; TearDown still clears it. The refusal
// text is compared verbatim, and ScrambledSourceText must give the same text from the path alone,
// while an unscrambled sample gives an empty one.
TEST_F(DiscLoadTest, ScrambledDiscGivesAnEmptyListAndSaysWhy) {
    QStringList errors;
    kvc::SetLogObserver([&errors](int level, const QString& line) {
        if (level == 1)
            errors << line;
    });
    const QString sources[] = {
        kDiscs + "/" + QString::fromStdString(std::string(td::kScrambledSampleDisc)) + "/",
        kDiscs + "/" + QString::fromStdString(std::string(td::kScrambledSampleDisc)) + "/VIDEO_TS",
        kDiscs + "/" + QString::fromStdString(std::string(td::kScrambledSampleIso)),
    };
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        Load(kDiscs + "/menu/"); // a full list first, which the refused load must clear
        ASSERT_EQ(model.RowCount(), 2);
        EXPECT_EQ(model.LoadFailure(), QString());
        errors.clear();
        Load(source);
        EXPECT_EQ(model.RowCount(), 0);
        EXPECT_EQ(model.LoadFailure(), "This DVD is encrypted (CSS) and cannot be read without libdvdcss.\n"
                                       "On Debian install it with:\nsudo apt install libdvd-pkg && sudo "
                                       "dpkg-reconfigure libdvd-pkg");
        EXPECT_EQ(ScrambledSourceText(source), model.LoadFailure());
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.first().contains("CSS-encrypted")) << errors.first().toStdString();
    }
    EXPECT_EQ(ScrambledSourceText(kDiscs + "/sample/"), QString());
}

// Writes an IFO's program chain playback times: every chain of the title set lasts `seconds`.
bool SetPlaybackTimes(const QString& ifoPath, int seconds) {
    // Returns false on any read, open, bounds or short-write failure, so the caller can assert on
    // a patched file.
    QFile file(ifoPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // Reads four bytes, most significant first, as one unsigned value.
    auto be32 = [&](int at) {
        return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
               (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
    };
    // The 32-bit value at 0xcc, times 2048, gives the table's byte offset. A zero value or a table
    // running past the data is refused at the next step.
    const int table = static_cast<int>(be32(0xcc)) * 2048;
    if (table <= 0 || table + 8 > data.size())
        return false;
    // The chain count is the table's first two bytes, high byte first.
    const int chains = (uint8_t(data[table]) << 8) | uint8_t(data[table + 1]);
    // Writes a number from 0 to 99 as two decimal digits, tens in the high nibble: 61 s gives 0x00
    // hours, 0x01 minutes and 0x01 seconds.
    auto bcd = [](int v) { return char(((v / 10) << 4) | (v % 10)); };
    for (int i = 0; i < chains; ++i) {
        // The table's entries start 8 bytes in and are 8 bytes each. The second four bytes of an
        // entry hold the chain's offset from the table's start.
        const int chain = table + static_cast<int>(be32(table + 8 + i * 8 + 4));
        if (chain + 8 > data.size())
            return false;
        data[chain + 4] = bcd(seconds / 3600);
        data[chain + 5] = bcd(seconds / 60 % 60);
        data[chain + 6] = bcd(seconds % 60);
        data[chain + 7] = char(0xc0);
    }
    // The whole file is written back over itself; the call succeeds only if every byte is written.
    file.seek(0);
    return file.write(data) == data.size();
}

// 99 titles of one second, each stated as 61 s in its program chain so that all of them are
// listed: every title is opened, checked, measured and turned into a row.
TEST_F(DiscLoadTest, NinetyNineTitlesListInWellUnderASecond) {
    // Without both tools the disc cannot be made, so the test is skipped rather than failed.
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() ||
        QStandardPaths::findExecutable("dvdauthor").isEmpty())
        GTEST_SKIP() << "ffmpeg and dvdauthor author this disc";
    QTemporaryDir work;
    const QString clip = work.path() + "/clip.mpg";
    QProcess ffmpeg;
    // Makes one second of black NTSC video with silent stereo audio in DVD form.
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error",    "-y",
                            "-f",       "lavfi",     "-i",       "color=c=black:s=720x480:r=30000/1001",
                            "-f",       "lavfi",     "-i",       "anullsrc=r=48000:cl=stereo",
                            "-t",       "1",         "-target",  "ntsc-dvd",
                            "-b:v",     "200k",      "-threads", "1",
                            clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    // Each of the 99 chains plays the same clip, so the one title set holds 99 titles.
    QString pgcs;
    for (int i = 0; i < 99; ++i)
        pgcs += "<pgc><vob file=\"" + clip + "\"/></pgc>";
    QFile xml(work.path() + "/dvd.xml");
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(("<dvdauthor dest=\"" + work.path() + "/many\"><vmgm/><titleset><titles>" +
               "<video format=\"ntsc\" aspect=\"4:3\"/>" + pgcs + "</titles></titleset></dvdauthor>")
                  .toUtf8());
    xml.close();
    QProcess dvdauthor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // VIDEO_FORMAT is set to NTSC in dvdauthor's environment to match the video element in the
    // XML.
    env.insert("VIDEO_FORMAT", "NTSC");
    dvdauthor.setProcessEnvironment(env);
    dvdauthor.start("dvdauthor", {"-x", xml.fileName()});
    ASSERT_TRUE(dvdauthor.waitForFinished(120000));
    ASSERT_EQ(dvdauthor.exitCode(), 0) << dvdauthor.readAllStandardError().toStdString();
    // At one real second, every title would go unlisted, as the 30 s title on the menu disc does.
    // Stating 61 s makes all 99 pass, and the row's duration of 61 shows that the duration is
    // taken from the chain.
    ASSERT_TRUE(SetPlaybackTimes(work.path() + "/many/VIDEO_TS/VTS_01_0.IFO", 61));

    // Only the load is timed. Authoring the disc took place before this point.
    const auto started = std::chrono::steady_clock::now();
    Load(work.path() + "/many/");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("99 titles listed in %.1f ms\n", seconds * 1000.0);
    ASSERT_EQ(model.RowCount(), 99);
    EXPECT_EQ(model.Row(98)->sourceText, "Title99(1Chapters) 4:3");
    EXPECT_NEAR(model.Row(98)->discTitle.durationSeconds, 61.0, 1e-9);
    EXPECT_EQ(model.Row(0)->checked, 1);
    // Half a second for 99 rows is the bound this test holds the load to.
    EXPECT_LT(seconds, 0.5);
}

} // namespace
