// The desktop application as a user starts it: a copy of the program folder, a display-less
// platform, a second start and the session's end.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

#include "../fixtures/TestDiscs.h"

namespace {

// Each test runs copies of the application and logger executables in a temporary program folder,
// with the runtime's link.ini and a symlink to its profile folder. Settings and logs the program
// writes beside itself therefore land in that folder.
class ApplicationTest : public ::testing::Test {
protected:
    QTemporaryDir program;
    QTemporaryDir runtime;

    void SetUp() override {
        ASSERT_TRUE(program.isValid() && runtime.isValid());
        for (const char* name : {KVC_APP_PATH, KVC_LOGGER_PATH}) {
            const QString source = QString::fromUtf8(name);
            const QString copy = program.filePath(QFileInfo(source).fileName());
            ASSERT_TRUE(QFile::copy(source, copy));
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        ASSERT_TRUE(QFile::copy(QStringLiteral(KVC_RUNTIME_DIR "/link.ini"), program.filePath("link.ini")));
        ASSERT_TRUE(QFile::link(QStringLiteral(KVC_RUNTIME_DIR "/profile"), program.filePath("profile")));
    }

    std::unique_ptr<QProcess> Start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the windowed program run without a display, and a private
        // XDG_RUNTIME_DIR puts the single-instance socket inside the test's own folder.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program.filePath("kvcindermark"), arguments);
        return process;
    }
    // A missing log file gives an empty list.
    QStringList LogLines() {
        QFile f(program.filePath("Log/ZUZuv.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.section(u' ', 2); // without the date and time
        return lines;
    }
    // Polls every 20 ms and gives up once more than ms milliseconds have passed.
    static bool WaitFor(const std::function<bool()>& condition, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
};

TEST_F(ApplicationTest, SecondStartHandsOverAndTheSessionEndEndsInOrder) {
    const QString disc = QString::fromStdString(kvc::testdiscs::DiscPath(kvc::testdiscs::kSampleDisc));
    auto first = Start({disc});
    ASSERT_TRUE(first->waitForStarted());
    const QString socket = runtime.filePath("CInstanceChecker_MMF_kvcindermark");
    // Later starts are made only once the first instance's socket file exists.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(socket); }, 30000));

    // Each later start must exit with code 0 while the first instance keeps running.
    for (int i = 0; i < 3; ++i) {
        auto later = Start({disc});
        ASSERT_TRUE(later->waitForFinished(30000));
        EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later->exitCode(), 0);
    }
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    QFile settings(program.filePath("Settings.ini")); // saved at the end, the window's place too
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("[Window Placement]"));
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "[2] Abort Normal");
    EXPECT_FALSE(QFileInfo::exists(socket)); // the next start is the first again
}

} // namespace
