// Claiming output names and the run's private folder: runs side by side never share a file, and
// a run that fails or stops leaves nothing behind.
#include "RunOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <utime.h>
#include <vector>

namespace {

using kvc::engine::ClaimOutputName;
using kvc::engine::RunOutput;

class RunOutputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name) const { return dir.path() + u'/' + name; }
    void Write(const QString& path, const QByteArray& bytes) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QStringList Entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir dir;
};

TEST_F(RunOutputTest, ClaimTakesTheFirstFreeNameAndCreatesItEmpty) {
    struct Case {
        const char* what;
        QStringList present; // names that exist before the claim
        QStringList links;   // dangling links that exist before the claim
        bool folderOfThatName;
        QString claimed;
    };
    const Case cases[] = {
        {"free", {}, {}, false, "t.mp4"},
        {"taken", {"t.mp4"}, {}, false, "t_0.mp4"},
        {"taken twice", {"t.mp4", "t_0.mp4"}, {}, false, "t_1.mp4"},
        {"dangling link", {}, {"t.mp4"}, false, "t_0.mp4"},
        {"folder of that name", {}, {}, true, "t_0.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString base = folder.path() + u'/';
        for (const QString& name : c.present)
            QFile(base + name).open(QIODevice::WriteOnly);
        for (const QString& name : c.links)
            ASSERT_TRUE(QFile::link(base + "nowhere/x", base + name));
        if (c.folderOfThatName) {
            ASSERT_TRUE(QDir().mkdir(base + "t.mp4"));
        }
        QString error;
        EXPECT_EQ(ClaimOutputName(base + "t.mp4", error), base + c.claimed) << error.toStdString();
        EXPECT_TRUE(QFileInfo(base + c.claimed).isFile());
        EXPECT_EQ(QFileInfo(base + c.claimed).size(), 0);
        // What was there before is untouched.
        for (const QString& name : c.present)
            EXPECT_TRUE(QFileInfo::exists(base + name));
    }
}

TEST_F(RunOutputTest, ClaimInAMissingFolderSaysWhy) {
    QString error;
    EXPECT_TRUE(ClaimOutputName(Path("missing/t.mp4"), error).isEmpty());
    EXPECT_TRUE(error.startsWith("cannot create " + Path("missing/t.mp4") + ": ")) << error.toStdString();
    EXPECT_TRUE(error.contains("No such file or directory")) << error.toStdString();
    EXPECT_TRUE(Entries().isEmpty());
}

// Many runs asking for the same name at the same moment each end up with a name of their own.
TEST_F(RunOutputTest, RunsClaimingOneNameAtOnceGetDistinctNames) {
    constexpr int kRuns = 16;
    std::vector<QString> claimed(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            QString error;
            claimed[i] = ClaimOutputName(Path("title.mp4"), error);
        });
    for (std::thread& t : threads)
        t.join();
    QStringList names;
    for (const QString& path : claimed) {
        ASSERT_FALSE(path.isEmpty());
        names << QFileInfo(path).fileName();
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), kRuns) << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains("title.mp4"));
    EXPECT_EQ(Entries().size(), kRuns);
}

TEST_F(RunOutputTest, AFailedOrStoppedRunLeavesNothing) {
    QString error;
    auto output = RunOutput::Begin(Path("t.mp4"), error);
    ASSERT_TRUE(output) << error.toStdString();
    EXPECT_EQ(output->FinalPath(), Path("t.mp4"));
    EXPECT_TRUE(output->Folder().startsWith(Path(".kvc-run-")));
    EXPECT_TRUE(output->Folder().endsWith(u'/'));
    EXPECT_EQ(output->WorkPath(), output->Folder() + "t.mp4");
    EXPECT_EQ(output->WorkFile(), output->Folder() + "kv.drp");
    EXPECT_EQ(QFileInfo(output->Folder()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(Entries().size(), 2); // the claimed name and the private folder
    // The unfinished pieces a run leaves when it stops.
    Write(output->WorkPath() + ".part", "half");
    Write(output->WorkFile(), QByteArray(2048, '\0'));
    output.reset();
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
}

TEST_F(RunOutputTest, PublishPutsTheFinishedFileOverTheClaimAndItsCompanionsBeside) {
    Write(Path("t.html"), "an earlier page");
    QString error;
    auto output = RunOutput::Begin(Path("t.mp4"), error);
    ASSERT_TRUE(output) << error.toStdString();
    Write(output->WorkPath(), "movie");
    Write(output->Folder() + "t.html", "page");
    Write(output->Folder() + "left.part", "unfinished");
    Write(output->WorkFile(), "work");
    ASSERT_TRUE(output->Publish(error)) << error.toStdString();
    output.reset();
    EXPECT_EQ(Entries(), (QStringList{"t.html", "t.mp4"}));
    QFile movie(Path("t.mp4"));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    EXPECT_EQ(movie.readAll(), "movie");
    QFile page(Path("t.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), "page");
}

TEST_F(RunOutputTest, PublishWithoutAFinishedFileFailsAndLeavesNothing) {
    QString error;
    auto output = RunOutput::Begin(Path("t.mp4"), error);
    ASSERT_TRUE(output) << error.toStdString();
    EXPECT_FALSE(output->Publish(error));
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();
    output.reset();
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
}

TEST_F(RunOutputTest, TwoRunsOfOneNameHaveTheirOwnFoldersAndNames) {
    QString error;
    auto first = RunOutput::Begin(Path("t.mp4"), error);
    auto second = RunOutput::Begin(Path("t.mp4"), error);
    ASSERT_TRUE(first && second) << error.toStdString();
    EXPECT_EQ(second->FinalPath(), Path("t_0.mp4"));
    EXPECT_NE(first->Folder(), second->Folder());
    Write(first->WorkPath(), "first");
    Write(second->WorkPath(), "second");
    ASSERT_TRUE(second->Publish(error)) << error.toStdString();
    second.reset();
    first.reset(); // the first run fails: its claim goes, the second run's file stays
    EXPECT_EQ(Entries(), QStringList{"t_0.mp4"});
}

} // namespace

// What runs killed outright leave (their private folder and an empty claimed name) goes when
// the next run begins in that folder; a live run's folder, a claimed file that holds data and a
// folder too young to tell stay.
TEST_F(RunOutputTest, TheNextRunRemovesWhatDeadRunsLeft) {
    struct Case {
        const char* what;
        QByteArray claimedContent; // of the dead run's claimed name
        bool withLockFile;
        int ageSeconds; // of the dead run's folder
        bool folderGoes;
        bool claimedGoes;
    };
    const Case cases[] = {
        {"killed while recording", "", true, 0, true, true},
        {"its name since holds a file", "data", true, 0, true, false},
        {"killed before locking, long ago", "", false, 3600, true, false},
        {"young and not yet locked", "", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString base = folder.path() + u'/';
        const QString dead = base + ".kvc-run-dead01";
        ASSERT_TRUE(QDir().mkpath(dead));
        Write(base + "t.mp4", c.claimedContent);
        Write(dead + "/t.mp4.part", "half");
        if (c.withLockFile)
            Write(dead + "/owner.lock", "t.mp4");
        if (c.ageSeconds > 0) {
            const time_t then = std::time(nullptr) - c.ageSeconds;
            const utimbuf times{then, then};
            ASSERT_EQ(::utime(QFile::encodeName(dead).constData(), &times), 0);
        }
        // A live run beside it, which must keep everything it has.
        QString error;
        auto live = RunOutput::Begin(base + "live.mp4", error);
        ASSERT_TRUE(live) << error.toStdString();
        const bool deadGone = !QFileInfo::exists(dead);
        EXPECT_EQ(deadGone, c.folderGoes);
        EXPECT_EQ(!QFileInfo::exists(base + "t.mp4"), c.claimedGoes);

        // A second run while the first lives does not take it for dead.
        auto second = RunOutput::Begin(base + "live.mp4", error);
        ASSERT_TRUE(second) << error.toStdString();
        EXPECT_TRUE(QFileInfo(live->Folder()).isDir());
        EXPECT_TRUE(QFileInfo::exists(live->FinalPath()));
        EXPECT_NE(second->FinalPath(), live->FinalPath());
        EXPECT_EQ(kvc::engine::RemoveDeadRuns(base), 0);
        EXPECT_TRUE(QFileInfo(live->Folder() + "owner.lock").isFile());
    }
}
