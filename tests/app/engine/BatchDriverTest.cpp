// The batch driver on the test discs: a title whose disc cannot be opened is marked "Failed" and
// the batch goes on with the next checked title, without a stop or a second notice; the notice
// names the reason when the disc turned out encrypted.
#include "BatchDriver.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "AudioOutput.h"
#include "CoreDiscPlayer.h"
#include "EndOfBatch.h"
#include "Notice.h"
#include "PlaybackLibrary.h"
#include "ProfileCatalogue.h"
#include "TestDiscs.h"
#include "TitleListWiring.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kvc::engine;
using kvc::disc::ApplicationTitleListEnvironment;

namespace {

struct QuietDesktop : DesktopSession {
    int powerOffs = 0;
    bool InhibitIdle(const QString&) override { return true; }
    void ReleaseIdle() override {}
    bool PowerOff() override { return ++powerOffs > 0; }
    bool OpenFolder(const QString&) override { return true; }
    bool Notify(const QString&, const QString&) override { return true; }
};

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "BatchDriverTest";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may be gone by the time a static application would be.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The application state every batch here runs with: the shipped catalogue's profile 1, no screen
// saver inhibition, silent audio, output into outputFolder.
void PrepareBatch(const QString& outputFolder, bool shutdownComputer) {
    kvc::SetExecutableFolder(QStringLiteral(KVC_RUNTIME_DIR));
    kvc::g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_RUNTIME_DIR "/"));
    kvc::g_profileCatalogue.SelectProfileByID(1);
    g_settings.outputFolder = outputFolder + "/";
    g_settings.disableScreenSaver = 0;
    g_settings.shutdownComputer = shutdownComputer ? 1 : 0;
    kvc::player::SetNullAudio(true);
}

// Runs the driver's batch to its end (or a generous limit) and returns "title:Completed" or
// "title:Failed" for every title in the order they ended.
QStringList RunBatch(BatchDriver& driver) {
    QStringList done;
    QEventLoop loop;
    BatchObserver observer;
    observer.titleDone = [&done](int title, bool ok, const QString&, const QString&) {
        done << QStringLiteral("%1:%2").arg(title).arg(ok ? "Completed" : "Failed");
    };
    observer.batchOver = [&loop] { loop.quit(); };
    driver.SetObserver(observer);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!driver.StartBatch())
        return {"not started"};
    if (!driver.Finished())
        loop.exec();
    if (!driver.Finished())
        done << "not finished";
    return done;
}

TEST(BatchDriverOnDisc, UnreachableFirstTitleFailsAndTheNextConverts) {
    App();
    const QString disc = QString::fromStdString(kvc::testdiscs::DiscPath(kvc::testdiscs::kMenuDisc)) + "/";
    ASSERT_TRUE(QDir(disc + "VIDEO_TS").exists());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // A completed batch then powers off, through the fake only.
    PrepareBatch(out.path(), true);
    kvc::g_profileCatalogue.GetCurrentProfile()->videoSize.curValue = "320x240"; // a faster encode
    QuietDesktop desktop;
    SetDesktopSession(&desktop);

    QStringList notices;
    kvc::SetNoticeHandler([&notices](const QString& text, const QString&, int, int) {
        notices << text;
        // The disc opens again for the next title.
        kvc::player::testing::SetPlaybackLoadFails(false);
        return kvc::AnswerOk;
    });

    {
        kvc::player::CorePlayerPort players;
        BatchDriver driver(ApplicationTitleListEnvironment(), players);
        driver.LoadSource(disc);
        ASSERT_EQ(driver.Model().RowCount(), 2);
        driver.Model().SetAllChecked(true);
        kvc::player::testing::SetPlaybackLoadFails(true);
        EXPECT_EQ(RunBatch(driver), (QStringList{"1:Failed", "2:Completed"}));
        EXPECT_EQ(driver.Model().Row(0)->status, "Failed");
        EXPECT_EQ(driver.Model().Row(1)->status, "Completed");
    }
    EXPECT_EQ(notices, QStringList{"The opened directory is not a valid DVD source"});
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{"menu[2].mp4"});
    EXPECT_EQ(desktop.powerOffs, 1);

    kvc::SetNoticeHandler({});
    SetDesktopSession(nullptr);
    kvc::player::testing::SetPlaybackLoadFails(false);
}

TEST(BatchDriverOnDisc, DiscTurnedEncryptedBeforeTheBatchFailsWithTheReason) {
    // The list comes from a plain disc; by the time the batch opens it, its title video reads
    // scrambled, as when an encrypted disc took the first one's place in the drive.
    App();
    namespace td = kvc::testdiscs;
    QTemporaryDir work;
    QTemporaryDir out;
    ASSERT_TRUE(work.isValid() && out.isValid());
    const QString plain = QString::fromStdString(td::DiscPath(td::kSampleDisc)) + "/VIDEO_TS/";
    const QString scrambled = QString::fromStdString(td::DiscPath(td::kScrambledSampleDisc)) + "/VIDEO_TS/";
    const QString disc = work.path() + "/VIDEO_TS/";
    ASSERT_TRUE(QDir().mkpath(disc));
    for (const QString& file : QDir(plain).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(plain + file, disc + file)) << file.toStdString();
    PrepareBatch(out.path(), false);
    QuietDesktop desktop;
    SetDesktopSession(&desktop);
    QStringList notices;
    kvc::SetNoticeHandler([&notices](const QString& text, const QString&, int, int) {
        notices << text;
        return kvc::AnswerOk;
    });

    {
        kvc::player::CorePlayerPort players;
        BatchDriver driver(ApplicationTitleListEnvironment(), players);
        driver.LoadSource(work.path() + "/");
        ASSERT_EQ(driver.Model().RowCount(), 1);
        ASSERT_TRUE(QFile::remove(disc + "VTS_01_1.VOB"));
        ASSERT_TRUE(QFile::copy(scrambled + "VTS_01_1.VOB", disc + "VTS_01_1.VOB"));
        EXPECT_EQ(RunBatch(driver), QStringList{"1:Failed"});
    }
    // The reason first; the end-of-batch notice follows it.
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.first(), "This DVD is encrypted (CSS) and cannot be read without libdvdcss.\n"
                               "On Debian install it with:\nsudo apt install libdvd-pkg && sudo "
                               "dpkg-reconfigure libdvd-pkg");
    EXPECT_FALSE(notices.contains("The opened directory is not a valid DVD source"));
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    kvc::SetNoticeHandler({});
    SetDesktopSession(nullptr);
}

} // namespace
