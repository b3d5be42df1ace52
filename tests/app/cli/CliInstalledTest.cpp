// The command line from a copy made by `cmake --install`: started through its link in bin/, it finds
// its own folder and keeps what it writes where the run-time folder rules say.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CliInstalled : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString prefix;
    QString program; // the installed program folder
    QString home;

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        prefix = root.path() + "/usr";
        program = prefix + "/lib/kvcindermark/";
        home = root.path() + "/home";
        ASSERT_TRUE(QDir().mkpath(home));
        QProcess install;
        install.start(KVC_CMAKE_COMMAND, {"--install", KVC_BINARY_DIR, "--prefix", prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    void TearDown() override { chmod(QFile::encodeName(program).constData(), 0755); }

    // Runs "kvcindermark-cli profiles" through bin/ with a home of its own and no XDG variables.
    void RunProfiles() {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_STATE_HOME");
        cli.setProcessEnvironment(env);
        cli.start(prefix + "/bin/kvcindermark-cli", {"profiles"});
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_TRUE(cli.readAllStandardOutput().contains("MP4 - H.264 Video"));
    }
    static bool Logged(const QString& folder) {
        QFile log(folder + "Log/ZUZuv.txt");
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("[2] Abort Normal");
    }
    QString StateFolder() const { return home + "/.local/state/kvcindermark/"; }
};

TEST_F(CliInstalled, RunsThroughItsLinkAndLogsWhereTheFolderRulesSay) {
    EXPECT_EQ(QFileInfo(prefix + "/bin/kvcindermark-cli").symLinkTarget(), program + "kvcindermark-cli");
    ASSERT_TRUE(QFileInfo::exists(program + "installed.ini"));

    if (geteuid() == 0) {
        // Installed and owned by root: read-only for the program, even though root could write it.
        RunProfiles();
        EXPECT_TRUE(Logged(StateFolder()));
        EXPECT_FALSE(QFileInfo::exists(program + "Log"));
        // Without the marker the folder is an ordinary writable one again.
        ASSERT_TRUE(QFile::remove(program + "installed.ini"));
        RunProfiles();
        EXPECT_TRUE(Logged(program));
    } else {
        // A copy the user owns is a per-user install: everything stays beside the programs ...
        RunProfiles();
        EXPECT_TRUE(Logged(program));
        EXPECT_FALSE(QFileInfo::exists(StateFolder()));
        // ... until the folder is made read-only.
        ASSERT_TRUE(QDir(program + "Log").removeRecursively());
        ASSERT_EQ(chmod(QFile::encodeName(program).constData(), 0555), 0);
        RunProfiles();
        EXPECT_TRUE(Logged(StateFolder()));
        EXPECT_FALSE(QFileInfo::exists(program + "Log"));
    }
}

} // namespace
