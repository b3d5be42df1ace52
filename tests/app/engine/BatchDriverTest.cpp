// The batch driver on the menu disc: a title whose disc cannot be opened is marked "Failed" and
// the batch goes on with the next checked title, without a stop or a second notice.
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

TEST(BatchDriverOnDisc, UnreachableFirstTitleFailsAndTheNextConverts) {
    App();
    const QString disc = QString::fromStdString(kvc::testdiscs::DiscPath(kvc::testdiscs::kMenuDisc)) + "/";
    ASSERT_TRUE(QDir(disc + "VIDEO_TS").exists());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    kvc::SetExecutableFolder(QStringLiteral(KVC_RUNTIME_DIR));
    kvc::g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_RUNTIME_DIR "/"));
    kvc::g_profileCatalogue.SelectProfileByID(1);
    kvc::g_profileCatalogue.GetCurrentProfile()->videoSize.curValue = "320x240"; // a faster encode
    g_settings.outputFolder = out.path() + "/";
    g_settings.disableScreenSaver = 0;
    g_settings.shutdownComputer = 1; // a completed batch then powers off, through the fake only
    kvc::player::SetNullAudio(true);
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

        QStringList done;
        QEventLoop loop;
        BatchObserver observer;
        observer.titleDone = [&done](int title, bool ok, const QString&) {
            done << QStringLiteral("%1:%2").arg(title).arg(ok ? "Completed" : "Failed");
        };
        observer.batchOver = [&loop] { loop.quit(); };
        driver.SetObserver(observer);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);

        kvc::player::testing::SetPlaybackLoadFails(true);
        ASSERT_TRUE(driver.StartBatch());
        if (!driver.Finished())
            loop.exec();
        ASSERT_TRUE(driver.Finished());
        EXPECT_EQ(done, (QStringList{"1:Failed", "2:Completed"}));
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

} // namespace
