/*
 * Tests how the application chooses its run-time folders. Settings, state and logs stay beside the
 * executable when its folder is writable; otherwise they go under the XDG config and state homes,
 * or their defaults under HOME, created private to the user. The RunTimeFolders fixture builds a
 * program folder and a home folder in a temporary tree, points the executable folder and HOME at
 * them, clears the XDG variables and replaces the writability check with one driven by its
 * readOnly set. TearDown puts all of this back. The last test forks a child that drops root, so
 * the real check's use of permission bits can be seen.
 */
#include "AppPaths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvc;

// The real folder ends in a slash and holds this test binary; an override given without a slash
// comes back with one, and an empty override returns to the real folder, so later tests see the
// real value again.
TEST(AppPaths, ExecutableFolderEndsWithSlashAndCanBeOverridden) {
    const QString real = ExecutableFolder();
    EXPECT_TRUE(real.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo::exists(real + "AppPathsTest"));
    SetExecutableFolder("/tmp/somewhere");
    EXPECT_EQ(ExecutableFolder(), "/tmp/somewhere/");
    SetExecutableFolder({});
    EXPECT_EQ(ExecutableFolder(), real);
}

namespace {

// A program folder and a home folder in a temporary tree, with the XDG variables and the
// writability of folders under the test's control.
class RunTimeFolders : public ::testing::Test {
protected:
    // Owns the whole tree; program and home lie under it, so everything the tests make is removed
    // with it.
    QTemporaryDir root;
    QString program;
    QString home;
    std::set<QString> readOnly; // folders the check answers "not writable" for

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Ends in a slash because the folder getters return names with one, and the tests compare
        // program with them directly.
        program = root.path() + "/lib/kvcindermark/";
        home = root.path() + "/home";
        ASSERT_TRUE(QDir().mkpath(program));
        ASSERT_TRUE(QDir().mkpath(home));
        SetExecutableFolder(program);
        // HOME points into the tree, so the XDG defaults under home land there; the XDG variables
        // are cleared so every test starts from those defaults.
        qputenv("HOME", home.toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
        // A folder counts as writable when it exists as a folder and its cleaned path is not in
        // readOnly; cleaning lets program, which ends in a slash, match the entry
        // ProgramFolderReadOnly stores.
        SetFolderWritableCheck([this](const QString& folder) {
            return QFileInfo(folder).isDir() && !readOnly.count(QDir::cleanPath(folder));
        });
    }
    // Resets both hooks, then restores the environment captured when the fixture was constructed.
    void TearDown() override {
        SetFolderWritableCheck({});
        SetExecutableFolder({});
        qputenv("HOME", saved.home);
        RestoreVariable("XDG_CONFIG_HOME", saved.config);
        RestoreVariable("XDG_STATE_HOME", saved.state);
    }
    void ProgramFolderReadOnly() { readOnly.insert(QDir::cleanPath(program)); }

private:
    // These members are initialised with the fixture object, before SetUp changes HOME and the XDG
    // variables, so they hold the environment the test run started with.
    struct Saved {
        QByteArray home = qgetenv("HOME");
        std::optional<QByteArray> config = Variable("XDG_CONFIG_HOME");
        std::optional<QByteArray> state = Variable("XDG_STATE_HOME");
    } saved;
    // Keeps "unset" apart from "set", even when set to an empty value, so RestoreVariable unsets
    // what was unset instead of leaving it set.
    static std::optional<QByteArray> Variable(const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    static void RestoreVariable(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
};

// XDG_CONFIG_HOME is set, yet a writable program folder still wins; LogFolder also makes its Log
// subfolder there.
TEST_F(RunTimeFolders, AWritableProgramFolderKeepsEverythingBesideTheExecutables) {
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    EXPECT_TRUE(ProgramFolderWritable());
    EXPECT_EQ(SettingsFolder(), program);
    EXPECT_EQ(StateFolder(), program);
    EXPECT_EQ(LogFolder(), program + "Log/");
    EXPECT_TRUE(QFileInfo(program + "Log").isDir());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/config")); // nothing made in the XDG folders
    EXPECT_FALSE(QFileInfo::exists(home + "/.config"));
}

TEST_F(RunTimeFolders, AReadOnlyProgramFolderSendsRunTimeFilesToTheXdgFolders) {
    ProgramFolderReadOnly();
    struct Case {
        const char* name;
        std::optional<QString> config; // XDG_CONFIG_HOME, unset when empty
        std::optional<QString> state;  // XDG_STATE_HOME
        QString settings;              // expected, relative to the temporary root
        QString stateFolder;
    };
    // In "variables" the doubled trailing slash of the state value collapses to one. In the third
    // case the relative config value is ignored and the empty state value also falls back, so both
    // give the defaults under home.
    const Case cases[] = {
        {"defaults under home", std::nullopt, std::nullopt, "/home/.config/kvcindermark/",
         "/home/.local/state/kvcindermark/"},
        {"variables", root.path() + "/xdg/config", root.path() + "/xdg/state//", "/xdg/config/kvcindermark/",
         "/xdg/state/kvcindermark/"},
        {"relative values are ignored", "relative/config", "", "/home/.config/kvcindermark/",
         "/home/.local/state/kvcindermark/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.config ? qputenv("XDG_CONFIG_HOME", c.config->toUtf8()) : qunsetenv("XDG_CONFIG_HOME");
        c.state ? qputenv("XDG_STATE_HOME", c.state->toUtf8()) : qunsetenv("XDG_STATE_HOME");
        EXPECT_FALSE(ProgramFolderWritable());
        EXPECT_EQ(SettingsFolder(), root.path() + c.settings);
        EXPECT_EQ(StateFolder(), root.path() + c.stateFolder);
        EXPECT_EQ(LogFolder(), root.path() + c.stateFolder + "Log/");
        // Every folder named is also created on the way, the Log folder included.
        for (const QString& made : {c.settings, c.stateFolder, c.stateFolder + "Log/"})
            EXPECT_TRUE(QFileInfo(root.path() + made).isDir()) << made.toStdString();
        // Created private to the user, as XDG asks.
        EXPECT_EQ(QFileInfo(root.path() + c.settings).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                  0);
    }
    // With the program folder read-only, no Log folder is ever made beside the executables.
    EXPECT_FALSE(QFileInfo::exists(program + "Log"));
}

// XDG_CONFIG_HOME names a plain file, so nothing can be created under it; the settings name is
// still built the usual way, and it reads as not writable.
TEST_F(RunTimeFolders, XdgFoldersThatCannotBeMadeAreStillNamedAndNotWritable) {
    ProgramFolderReadOnly();
    QFile blocker(root.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", (root.path() + "/file").toUtf8()); // a plain file: nothing fits under it
    EXPECT_EQ(SettingsFolder(), root.path() + "/file/kvcindermark/");
    EXPECT_FALSE(FolderWritable(SettingsFolder()));
}

// An installation owned by root: the marker makes its folder read-only for root too, while a copy a
// user installed for themselves (owned by them) stays writable.
TEST_F(RunTimeFolders, TheInstalledMarkerCountsOnlyOnAFolderOwnedByRoot) {
    // Puts back the real check, so the marker file and the folder's owner are what decide.
    SetFolderWritableCheck({});
    EXPECT_TRUE(ProgramFolderWritable());
    QFile marker(program + kInstalledMarker);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // The folder is owned by uid 0 only when the tests run as root; then the marker makes it
    // read-only, and state moves to XDG_STATE_HOME.
    const bool ownedByRoot = QFileInfo(program).ownerId() == 0;
    EXPECT_EQ(ProgramFolderWritable(), !ownedByRoot);
    if (ownedByRoot) {
        qputenv("XDG_STATE_HOME", (root.path() + "/state").toUtf8());
        EXPECT_EQ(StateFolder(), root.path() + "/state/kvcindermark/");
    }
}

// The real check, with permission bits that count: as root they are ignored, so an unprivileged
// child process asks.
TEST(FolderWritable, FollowsThePermissionsOfTheUserAsking) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // QTemporaryDir makes its folder private to its owner; 0755 lets the unprivileged child reach
    // open and closed.
    ASSERT_EQ(chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString open = root.path() + "/open";
    const QString closed = root.path() + "/closed";
    ASSERT_TRUE(QDir().mkdir(open) && QDir().mkdir(closed));
    ASSERT_EQ(chmod(QFile::encodeName(open).constData(), 0777), 0);
    // closed has no write bit for anyone, while open has every bit.
    ASSERT_EQ(chmod(QFile::encodeName(closed).constData(), 0555), 0);
    QFile plain(root.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // A missing path and a plain file are not writable folders for any user, so these can be asked
    // as root.
    EXPECT_FALSE(FolderWritable(root.path() + "/missing"));
    EXPECT_FALSE(FolderWritable(plain.fileName()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drops root by changing the group first, since a process that has given up root can no
        // longer change its group. Exit code 3 marks a failed drop, 1 a wrong answer, 0 a pass.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        _exit(FolderWritable(open) && !FolderWritable(closed) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Gives closed an ordinary mode again before the temporary tree is removed.
    chmod(QFile::encodeName(closed).constData(), 0755);
}

} // namespace
