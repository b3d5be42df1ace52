// Free space, the size estimate and the end of a batch, with the desktop replaced.
#include "EndOfBatch.h"

#include "AppSettings.h"
#include "ConversionRun.h"
#include "LogChannel.h"
#include "Notice.h"
#include "ProfileCatalogue.h"
#include "TitleListRules.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::engine;

namespace {

// Records each desktop call. The pre-increment makes InhibitIdle and PowerOff count the call and
// return true.
struct RecordingDesktop : DesktopSession {
    int inhibits = 0, releases = 0, powerOffs = 0;
    QStringList opened;
    QStringList notified; // summary|body
    bool InhibitIdle(const QString&) override { return ++inhibits > 0; }
    void ReleaseIdle() override { ++releases; }
    bool PowerOff() override { return ++powerOffs > 0; }
    bool OpenFolder(const QString& folder) override {
        opened << folder;
        return true;
    }
    bool Notify(const QString& summary, const QString& body) override {
        notified << summary + "|" + body;
        return true;
    }
};

// Replaces the notice dialog for its lifetime, records "title|text" and returns the preset answer.
struct Notices {
    QStringList texts;
    int answer = kvc::AnswerNo;
    Notices() {
        kvc::SetNoticeHandler([this](const QString& text, const QString& title, int, int) {
            texts << title + "|" + text;
            return answer;
        });
    }
    ~Notices() { kvc::SetNoticeHandler({}); }
};

class EndOfBatchTest : public ::testing::Test {
protected:
    // userStopped is cleared because FinishBatch's outcome depends on it.
    void SetUp() override {
        SetDesktopSession(&desktop);
        kvc::SetLogObserver([this](int, const QString& line) { log << line; });
        ActiveRun().userStopped = 0;
    }
    void TearDown() override {
        SetDesktopSession(nullptr);
        SetFreeSpaceProbe({});
        kvc::SetLogObserver({});
        // Restores the setting that FinishBatchReportsOrPowersOffAndReleasesTheBlocker and
        // NoBlockerWhenTheSettingIsOff change.
        g_settings.disableScreenSaver = 1;
    }
    RecordingDesktop desktop;
    QStringList log;
};

TEST_F(EndOfBatchTest, FreeSpaceQuestionOnlyWhenTheEstimateExceedsTheSpace) {
    struct Case {
        std::optional<uint64_t> freeBytes;
        int estimateMb;
        int answer;
        int expected;
        bool asked;
    };
    // Free bytes are truncated to whole megabytes. (100<<20)-1 bytes counts as 99 MB, which is
    // below the 100 MB estimate, so the user is asked; No gives -1 and Yes gives 0. An unknown
    // space asks nothing and returns 0.
    const Case cases[] = {
        {uint64_t(100) << 20, 100, kvc::AnswerNo, 0, false}, // equal passes without a question
        {(uint64_t(100) << 20) + 5, 100, kvc::AnswerNo, 0, false},
        {(uint64_t(100) << 20) - 1, 100, kvc::AnswerNo, -1, true}, // 99.99 MB is 99 MB
        {uint64_t(10) << 20, 100, kvc::AnswerYes, 0, true},
        {std::nullopt, 100000, kvc::AnswerNo, 0, false}, // unknown space lets the run go on
    };
    for (const Case& c : cases) {
        Notices notices;
        notices.answer = c.answer;
        QString probed;
        // The probe must receive the destination file path itself.
        SetFreeSpaceProbe([&](const QString& path) {
            probed = path;
            return c.freeBytes;
        });
        EXPECT_EQ(CheckFreeSpace(c.estimateMb, "/out/x.mp4"), c.expected) << c.estimateMb;
        EXPECT_EQ(probed, "/out/x.mp4");
        EXPECT_EQ(notices.texts.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(notices.texts[0],
                      QStringLiteral("question|The output folder have not enough free space %1Mb, continue?")
                          .arg(c.estimateMb));
        }
    }
    // This line comes from the first case; free space is logged in whole megabytes.
    EXPECT_TRUE(log.contains(
        QStringLiteral("check free space destinatePath:/out/x.mp4, estimateSize:100, free space:100\n")));
}

TEST_F(EndOfBatchTest, FreeBytesComeFromTheNearestExistingFolder) {
    QTemporaryDir dir;
    // A path whose folders do not exist yet must still give an answer, taken from the nearest
    // existing folder.
    const auto direct = FreeBytesAt(dir.path());
    const auto deep = FreeBytesAt(dir.path() + "/not/yet/made/file.mp4");
    ASSERT_TRUE(direct && deep);
    // Same file system; other writers may change it a little between the two calls.
    EXPECT_NEAR(double(*direct), double(*deep), 64.0 * 1024 * 1024);
    EXPECT_GT(*direct, 0u);
}

TEST(SizeEstimate, RatesFormatsAndFixedRateProfiles) {
    auto profile = [](int id, const char* format, const char* vb, int vbCount, const char* ab, int abCount,
                      const char* acodec = "aac") {
        kvc::AVOutputProfile p;
        p.ID = id;
        p.format = format;
        p.videoBitrate.curValue = vb;
        p.videoBitrate.value_list_count = vbCount;
        p.audioBitrate.curValue = ab;
        p.audioBitrate.value_list_count = abCount;
        p.audioCodec.curValue = acodec;
        return p;
    };
    struct Case {
        kvc::AVOutputProfile p;
        int seconds;
        double mb;
    };
    // The estimate in MB is seconds × kbit/s / 8192. For example, 600 s at 1500+128 kbit/s gives
    // 119.24 MB. A zero list count drops that rate, and "768kbps" counts as 768. ID 307 counts a
    // fixed 172 kbit/s; ID 308 (wav) and ID 300 (m4a) count double. ID 20 doubles only with
    // amr_nb, and zero seconds gives 0.
    const Case cases[] = {
        {profile(1, "mp4", "1500", 3, "128", 2), 600, 600 * 1628.0 / 8192},
        {profile(1, "mp4", "1500", 0, "128", 2), 600, 600 * 128.0 / 8192}, // no video-bitrate parameter
        {profile(1, "mp4", "768kbps", 3, "", 0), 100, 100 * 768.0 / 8192},
        {profile(307, "mp4", "1500", 3, "128", 2), 1024, 1024 * 172.0 / 8192},
        {profile(308, "wav", "0", 0, "0", 0), 1024, 2 * 1024 * 172.0 / 8192},
        {profile(300, "m4a", "0", 0, "128", 2), 64, 2 * 64 * 128.0 / 8192},
        {profile(20, "3ggp", "200", 2, "12.2", 2, "amr_nb"), 80, 2 * 80 * 212.2 / 8192},
        {profile(20, "3ggp", "200", 2, "64", 2, "aac"), 80, 80 * 264.0 / 8192},
        {profile(1, "mp4", "1500", 3, "128", 2), 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EstimateOutputSizeFor(c.p, c.seconds), c.mb, 1e-9)
            << c.p.ID << " " << c.p.format.toStdString();
}

// The free-space check before a batch counts a constant quality at its codec's typical rate, as
// the title list does, not as 0 kbit/s.
TEST(SizeEstimate, ConstantQualityCountsItsCodecsTypicalRate) {
    kvc::AVOutputProfile p;
    p.ID = 11;
    p.format = "mp4";
    p.videoBitrate.curValue = "CRF 28";
    p.videoBitrate.value_list_count = 4;
    p.videoCodec.curValue = "h265";
    p.videoSize.curValue = "Original";
    p.audioBitrate.curValue = "128";
    p.audioBitrate.value_list_count = 3;
    // The rate comes from the title list's own rule, so both places agree. At 8192 seconds the
    // estimate in MB equals the summed kbit/s.
    const double video = kvc::disc::VideoRateFor("CRF 28", "h265", "Original");
    EXPECT_GT(video, 100.0);
    EXPECT_NEAR(EstimateOutputSizeFor(p, 8192), video + 128.0, 1e-9);
}

TEST_F(EndOfBatchTest, FinishBatchReportsOrPowersOffAndReleasesTheBlocker) {
    struct Case {
        bool shutdown;
        bool stopped;
        const char* notice; // nullptr: none, the machine powers off
    };
    // A stopped batch always shows "Mission Stopped!". Powering off happens only when shutdown is
    // asked and the batch was not stopped, and then no notice appears.
    const Case cases[] = {
        {false, false, "|Mission accomplished!"},
        {false, true, "|Mission Stopped!"},
        {true, true, "|Mission Stopped!"}, // a stopped batch never powers off
        {true, false, nullptr},
    };
    for (const Case& c : cases) {
        // The desktop and notices are fresh for each case, so the counts of 1 belong to this case
        // alone.
        desktop = RecordingDesktop{};
        Notices notices;
        g_settings.disableScreenSaver = 1;
        StartScreenSaverBlock();
        ASSERT_TRUE(ScreenSaverBlocked());
        EXPECT_EQ(desktop.inhibits, 1);
        ActiveRun().userStopped = c.stopped ? 1 : 0;
        int endings = 0, fronts = 0;
        FinishBatchSteps steps;
        steps.titleListEnding = [&] { ++endings; };
        steps.bringToFront = [&] { ++fronts; };
        steps.shutdownComputer = c.shutdown;
        steps.outputFolder = "/out/";
        log.clear();
        // In every case FinishBatch logs "Completed Convert Process" first, calls titleListEnding
        // once, releases the blocker and clears userStopped.
        FinishBatch(steps);
        EXPECT_EQ(endings, 1);
        EXPECT_EQ(log.value(0), "Completed Convert Process\n");
        if (c.notice) {
            ASSERT_EQ(notices.texts.size(), 1);
            EXPECT_TRUE(notices.texts[0].endsWith(QString::fromUtf8(c.notice)))
                << notices.texts[0].toStdString();
            EXPECT_EQ(desktop.opened, QStringList{"/out/"});
            // The desktop learns it too, for a user who works in another window.
            EXPECT_EQ(desktop.notified, QStringList{QString::fromUtf8(c.notice).mid(1) + "|/out/"});
            EXPECT_EQ(desktop.powerOffs, 0);
            EXPECT_EQ(fronts, 1);
        } else {
            EXPECT_TRUE(notices.texts.isEmpty());
            EXPECT_TRUE(desktop.notified.isEmpty());
            EXPECT_EQ(desktop.powerOffs, 1);
        }
        EXPECT_FALSE(ScreenSaverBlocked());
        EXPECT_EQ(desktop.releases, 1);
        EXPECT_EQ(ActiveRun().userStopped.load(), 0);
    }
}

TEST(BatchEnding, SaysHowManyAndWhichTitlesFailed) {
    struct Case {
        bool stopped;
        int titlesRun;
        std::vector<int> failed;
        const char* text;
    };
    // Partial failures list the failed titles and their count. When every run title failed, the
    // text says "Mission failed", and a single failed title gets its own wording. When stopped,
    // the failures are not listed.
    const Case cases[] = {
        {false, 3, {}, "Mission accomplished!"},
        {false, 0, {}, "Mission accomplished!"},
        {false, 3, {2}, "Mission accomplished, but 1 of 3 titles failed: title 2."},
        {false, 4, {1, 3}, "Mission accomplished, but 2 of 4 titles failed: titles 1, 3."},
        {false, 2, {1, 2}, "Mission failed: all 2 titles failed: titles 1, 2."},
        {false, 1, {5}, "Mission failed: title 5 did not complete."},
        {true, 3, {2}, "Mission Stopped!"}, // the stopped title is failed, but the user knows why
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchEndingText(c.stopped, c.titlesRun, c.failed).toStdString(), c.text) << c.titlesRun;
}

TEST_F(EndOfBatchTest, FailedTitlesReachTheNoticeAndTheDesktop) {
    int icon = -1;
    QString shown;
    kvc::SetNoticeHandler([&](const QString& text, const QString&, int, int noticeIcon) {
        shown = text;
        icon = noticeIcon;
        return kvc::AnswerOk;
    });
    FinishBatchSteps steps;
    steps.outputFolder = "/out/";
    steps.titlesRun = 3;
    steps.failedTitles = {2};
    FinishBatch(steps);
    kvc::SetNoticeHandler({});
    const QString expected = "Mission accomplished, but 1 of 3 titles failed: title 2.";
    EXPECT_EQ(shown, expected);
    // A partial failure is shown with the warning icon.
    EXPECT_EQ(icon, kvc::NoticeWarning);
    EXPECT_EQ(desktop.notified, QStringList{expected + "|/out/"});
}

TEST_F(EndOfBatchTest, NoBlockerWhenTheSettingIsOff) {
    g_settings.disableScreenSaver = 0;
    StartScreenSaverBlock();
    // With the setting at 0, starting the block neither inhibits nor marks the screen saver as
    // blocked.
    EXPECT_FALSE(ScreenSaverBlocked());
    EXPECT_EQ(desktop.inhibits, 0);
}

} // namespace
