/*
 * Tests the single-instance checker across processes. The first CInstanceChecker to claim its name
 * becomes First and serves a local socket; later starts, run as a separate claimer program, hand
 * their path to it and exit. The fixture owns the QCoreApplication and starts claimers with the
 * name, the shared folder, a path and how long to serve if first. While claimers run it pumps this
 * process's events, because the first instance's answers come from its event loop. A claimer exits
 * with 0 when it was first and 10 when it handed over.
 */
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

using Role = kvc::CInstanceChecker::Role;

class SingleInstanceTest : public ::testing::Test {
protected:
    // QCoreApplication keeps argc and argv by reference, so they are static and the application is
    // made only once.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "SingleInstanceTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    QTemporaryDir dir;
    const QString name = QStringLiteral("kvcindermark");

    std::unique_ptr<QProcess> StartClaimer(const QString& path, int serveMs = 0) {
        auto process = std::make_unique<QProcess>();
        process->start(KVC_CLAIMER_PATH, {name, dir.path(), path, QString::number(serveMs)});
        return process;
    }
    // Runs this process's events (the first instance answers in them) until the child ends.
    static int Finish(QProcess& process) {
        QElapsedTimer timer;
        timer.start();
        // Gives up after 20 seconds; the expectation below then reports the hang.
        while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process.waitForFinished(5);
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        // -1 marks a crash, so it never matches an expected exit code.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirPathToTheFirstAndEnd) {
    kvc::CInstanceChecker first(name, dir.path());
    ASSERT_EQ(first.Claim({}), Role::First);
    // The server's file name ends with the instance name given to the checker.
    EXPECT_EQ(QFileInfo(first.ServerName()).fileName(), "CInstanceChecker_MMF_kvcindermark");
    std::vector<QString> received;
    QObject::connect(&first, &kvc::CInstanceChecker::activationRequested,
                     [&](const QString& path) { received.push_back(path); });

    std::vector<QString> sent;
    for (int i = 0; i < 20; ++i) {
        // Every fifth path is empty; the rest carry spaces, a non-ASCII letter and percent signs,
        // and each must arrive unchanged and in order.
        sent.push_back(i % 5 == 0 ? QString() : QStringLiteral("/media/disc %1/VIDEO_TS ü%%").arg(i));
        auto later = StartClaimer(sent.back());
        EXPECT_EQ(Finish(*later), 10) << "start " << i;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(received, sent);
}

TEST_F(SingleInstanceTest, SocketLeftByAKilledInstanceDoesNotBlockTheNextStart) {
    auto crashed = StartClaimer({}, 60000);
    // The claimer prints 'first' once it holds the name; it is then killed with no chance to clean
    // up, so its socket file stays behind.
    ASSERT_TRUE(crashed->waitForReadyRead(10000));
    EXPECT_EQ(crashed->readLine().trimmed(), "first");
    ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
    crashed->waitForFinished();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("CInstanceChecker_MMF_kvcindermark")));

    kvc::CInstanceChecker next(name, dir.path());
    EXPECT_EQ(next.Claim({}), Role::First);
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentElectExactlyOneInstance) {
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 6; ++i)
        starts.push_back(StartClaimer(QStringLiteral("/disc/%1").arg(i), 3000));
    int firsts = 0;
    int handedOver = 0;
    QStringList served;
    for (auto& start : starts) {
        const int code = Finish(*start);
        firsts += code == 0;
        handedOver += code == 10;
        if (code == 0)
            served = QString::fromUtf8(start->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Exactly one claimer exits with 0, and each of the other five exits with 10.
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(handedOver, 5);
    // The first instance heard every other start.
    EXPECT_EQ(served.size(), 6);
}

} // namespace
