// The copy into a folder: new names for taken ones, a folder made when missing, and no partial file
// under a final name whatever stops the copy (Cancel, a vanished folder, a failing write, too
// little free space). The worker-thread job reports progress and its end.
#include "FileCopy.h"
#include "FileCopyJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::devices;

namespace {

// Several tests act on progress reports at whole-MiB marks; the vanishing-folder test acts only on
// a report of exactly kMiB bytes done, so it passes only if a report lands on that boundary.
constexpr qint64 kMiB = 1024 * 1024;

// Each test gets a fresh fixture with two temporary folders: files are made in source, and the
// copy goes to the VIDEO folder under target. The cancel flag is shared with CopyFiles and is set
// from progress callbacks to stop a copy part-way.
class FileCopyTest : public ::testing::Test {
protected:
    // Writes size bytes of fill and returns the path; the QFile closes when it goes out of scope,
    // so the file is complete before any copy reads it. Distinct fills ('m', 't') let content
    // checks tell the copies apart.
    QString Source(const QString& name, qint64 size, char fill = 'v') {
        const QString path = QDir(source.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, fill));
        return path;
    }
    // An empty name gives the VIDEO folder itself. Nothing is created here: tests that never call
    // mkpath rely on CopyFiles making the folder.
    QString Target(const QString& name = {}) const {
        return name.isEmpty() ? target.filePath("VIDEO") : QDir(target.filePath("VIDEO")).filePath(name);
    }
    // Everything in the target folder, hidden files included.
    QStringList TargetEntries() const {
        // Sorted by name, so the expected lists below are written in alphabetical order.
        return QDir(Target()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Returns an empty array when the file cannot be opened, so a missing copy compares unequal to
    // any non-empty source.
    static QByteArray Content(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The two members left default-constructed are the write and free-space seams, which later
    // tests fill in on the returned copy.
    CopyRequest Request(const QStringList& files) const { return {files, Target(), {}, {}}; }

    QTemporaryDir source;
    QTemporaryDir target;
    // Atomic so the same flag can be read by the copy while a callback sets it.
    std::atomic_bool cancel{false};
};

// The pattern is "(copy)", then "(copy 2)" once that is taken, inserted before the last extension
// only. A name with a leading dot counts as having no extension, so the suffix goes at its end:
// ".hidden" becomes ".hidden (copy)".
TEST_F(FileCopyTest, FreeNamesFollowTheFileManagersCopyPattern) {
    QDir().mkpath(Target());
    // Opening each name in WriteOnly creates it empty, which is all that is needed to mark the
    // name as taken.
    for (const char* taken : {"a.mp4", "a (copy).mp4", "b.thm", "noext", ".hidden", "x.tar.mp4"})
        QFile(Target(QString::fromUtf8(taken))).open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        const char* free;
    } cases[] = {
        {"new.mp4", "new.mp4"},    {"a.mp4", "a (copy 2).mp4"},   {"b.thm", "b (copy).thm"},
        {"noext", "noext (copy)"}, {".hidden", ".hidden (copy)"}, {"x.tar.mp4", "x.tar (copy).mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeNameIn(Target(), QString::fromUtf8(c.name)), QString::fromUtf8(c.free)) << c.name;
}

// The 17 extra bytes keep the movie's size off a whole MiB, so the last, short chunk must also be
// counted: the final total is 3145728 + 17 + 4000 = 3149745.
TEST_F(FileCopyTest, UploadingTwoFilesCopiesThemAndRenamesATakenName) {
    const QString movie = Source("movie.mp4", 3 * kMiB + 17, 'm');
    const QString thumb = Source("movie.thm", 4000, 't');
    QDir().mkpath(Target());
    QFile existing(Target("movie.mp4"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("already on the PSP");
    existing.close();

    std::vector<CopyProgress> reports;
    const CopyResult result =
        CopyFiles(Request({movie, thumb}), cancel, [&](const CopyProgress& p) { reports.push_back(p); });
    ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.error.toStdString();
    // copied holds the final paths in request order, including the renamed one.
    EXPECT_EQ(result.copied, (QStringList{Target("movie (copy).mp4"), Target("movie.thm")}));
    EXPECT_EQ(Content(Target("movie (copy).mp4")), Content(movie));
    EXPECT_EQ(Content(Target("movie.thm")), Content(thumb));
    EXPECT_EQ(Content(Target("movie.mp4")), QByteArray("already on the PSP")) << "nothing is overwritten";
    EXPECT_EQ(TargetEntries(), (QStringList{"movie (copy).mp4", "movie.mp4", "movie.thm"}))
        << "no temporary left";
    // The copy keeps the source's modification time.
    EXPECT_EQ(QFileInfo(Target("movie (copy).mp4")).lastModified(), QFileInfo(movie).lastModified());

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().totalDone, quint64(3 * kMiB + 17 + 4000));
    EXPECT_EQ(reports.back().totalBytes, reports.back().totalDone);
    EXPECT_EQ(reports.back().fileName, QStringLiteral("movie.thm"));
    // fileIndex counts from zero, so the second file reports 1.
    EXPECT_EQ(reports.back().fileIndex, 1);
    EXPECT_EQ(reports.front().fileCount, 2);
}

// Leading dashes, quotes, double spaces and non-ASCII characters must all arrive byte for byte.
TEST_F(FileCopyTest, AwkwardNamesCopyUnchanged) {
    QStringList files;
    const QStringList names = {"two  spaces .mp4", "it's \"quoted\".mp4", "Überfahrt – 東京.mp4", "-rf.mp4",
                               "--help.thm"};
    for (const QString& name : names)
        files << Source(name, 100);
    // A Done outcome shows that the folder in the list did not fail the copy. Because
    // TargetEntries lists only files, the count check below shows only that no extra files
    // appeared.
    files << source.path(); // a folder among the files is skipped
    const CopyResult result = CopyFiles(Request(files), cancel);
    ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.error.toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(QFileInfo(Target(name)).isFile()) << name.toStdString();
    EXPECT_EQ(TargetEntries().size(), names.size());
}

// The cancel comes a quarter of the way into the 4 MiB file. The finished first.mp4 stays, and
// neither big.mp4 nor anything else is left behind.
TEST_F(FileCopyTest, CancelInsideAFileRemovesItAndKeepsTheFinishedOnes) {
    const QString first = Source("first.mp4", 1000);
    const QString big = Source("big.mp4", 4 * kMiB);
    const CopyResult result = CopyFiles(Request({first, big}), cancel, [&](const CopyProgress& p) {
        if (p.fileName == QStringLiteral("big.mp4") && p.fileDone >= quint64(kMiB))
            cancel = true;
    });
    EXPECT_EQ(result.outcome, CopyOutcome::Cancelled);
    EXPECT_EQ(TargetEntries(), QStringList{"first.mp4"});
}

TEST_F(FileCopyTest, CancelBetweenFilesStartsNoFurtherFile) {
    const QString first = Source("first.mp4", 1000);
    const QString second = Source("second.mp4", 1000);
    const CopyResult result = CopyFiles(Request({first, second}), cancel, [&](const CopyProgress& p) {
        // This first holds when first.mp4 completes, so the cancel is seen before second.mp4
        // starts.
        if (p.fileDone == p.fileBytes)
            cancel = true;
    });
    EXPECT_EQ(result.outcome, CopyOutcome::Cancelled);
    EXPECT_EQ(TargetEntries(), QStringList{"first.mp4"});
}

TEST_F(FileCopyTest, AFolderThatVanishesMidCopyEndsItWithAMessage) {
    const QString big = Source("big.mp4", 3 * kMiB);
    // Unplugging takes the whole folder away while the file is being written.
    const CopyResult result = CopyFiles(Request({big}), cancel, [&](const CopyProgress& p) {
        // Removing the folder after 1 MiB of 3 MiB means the remaining writes have nowhere to go.
        // The error must name the file and say that the folder is gone.
        if (p.fileDone == quint64(kMiB))
            QDir(Target()).removeRecursively();
    });
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("no longer there"))) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("big.mp4")));
    EXPECT_FALSE(QFileInfo::exists(Target("big.mp4")));
}

TEST_F(FileCopyTest, AFailingWriteLeavesNoPartialFile) {
    const QString first = Source("first.mp4", 1000);
    const QString big = Source("big.mp4", 3 * kMiB);
    CopyRequest request = Request({first, big});
    int writes = 0;
    request.write = [&](QFile& file, const char* data, qint64 size) -> qint64 {
        // Only writes to a file whose name contains big.mp4 are counted, so first.mp4 copies
        // normally. Because big.mp4's first write succeeds, part of it is already on disk and must
        // be removed.
        if (file.fileName().contains(QStringLiteral("big.mp4")) && ++writes == 2)
            return -1; // as a full disk answers
        return file.write(data, size);
    };
    const CopyResult result = CopyFiles(request, cancel);
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("Could not write \"big.mp4\"")))
        << result.error.toStdString();
    EXPECT_EQ(TargetEntries(), QStringList{"first.mp4"}) << "the finished file stays, the broken one and its "
                                                            "temporary go";
}

TEST_F(FileCopyTest, FilesLargerThanTheFreeSpaceAreRefusedBeforeCopying) {
    const QString small = Source("small.mp4", 1000);
    const QString big = Source("big.mp4", 5000);
    CopyRequest request = Request({small, big});
    // The files total 6000 bytes against 4000 free. big.mp4 alone (5000) exceeds that and is
    // named, and even small.mp4 (1000), which would fit, is not copied because the check runs
    // before any copying.
    request.freeSpace = [](const QString&) -> std::optional<quint64> { return 4000; };
    const CopyResult result = CopyFiles(request, cancel);
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("not enough free space"))) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("\"big.mp4\"")));
    EXPECT_TRUE(TargetEntries().isEmpty()) << "not even the file that would fit is copied";

    // 6000 free against 6000 needed is accepted, so a total equal to the free space fits.
    request.freeSpace = [](const QString&) -> std::optional<quint64> { return 6000; };
    EXPECT_EQ(CopyFiles(request, cancel).outcome, CopyOutcome::Done);
}

TEST_F(FileCopyTest, ATargetFolderThatCannotBeMadeIsNamed) {
    const QString file = Source("a.mp4", 10);
    // A plain file named VIDEO blocks the folder from being made, and the error must include the
    // target path.
    QFile blocker(target.filePath("VIDEO"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
    blocker.close();
    const CopyResult result = CopyFiles(Request({file}), cancel);
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_TRUE(result.error.contains(Target())) << result.error.toStdString();
}

TEST_F(FileCopyTest, JobCopiesOnAWorkerAndReportsItsEnd) {
    int argc = 1;
    char name[] = "FileCopyTest";
    char* argv[] = {name, nullptr};
    // The job's signals come from a worker thread and reach the lambdas only through this
    // application's event loop. argc is a local that outlives app, as QCoreApplication requires.
    QCoreApplication app(argc, argv);
    const QString big = Source("big.mp4", 3 * kMiB);
    FileCopyJob job(Request({big}));
    CopyProgress last;
    bool finished = false;
    QObject::connect(&job, &FileCopyJob::Progress, [&](const CopyProgress& p) { last = p; });
    QObject::connect(&job, &FileCopyJob::Finished, [&] { finished = true; });
    job.Start();
    EXPECT_TRUE(job.Running());
    QElapsedTimer hang;
    hang.start();
    // Each pass waits up to 100 ms for events, and the whole wait is capped at 60 s so a job that
    // never finishes fails the test rather than hanging it.
    while (!finished && hang.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(job.Result().outcome, CopyOutcome::Done);
    EXPECT_EQ(job.Result().copied, QStringList{Target("big.mp4")});
    EXPECT_EQ(last.totalDone, quint64(3 * kMiB)) << "the last report is not lost to merging";
}

} // namespace
