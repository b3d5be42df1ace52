// The output folder is made level by level, and a refusal names the folder and a reason a user
// can act on.
#include "OutputFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::engine;

namespace {

// Each case pairs a requested folder with the exact message CreateOutputFolder must return; an
// empty expected message means the call succeeded. Refusals name the folder without its trailing
// slash, as "/proc/x/" becoming "/proc/x".
TEST(OutputFolder, MadeOrRefusedWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file named "file", so later cases can ask for a folder at it or beneath it and get
    // the file-in-the-way refusal.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A 300-character name, past the 255-byte name limit of common Linux file systems, to get the
    // too-long refusal.
    const QString longName = dir.filePath(QString(300, u'n'));
    struct Case {
        QString folder;
        QString error; // empty: made
    };
    const Case cases[] = {
        {dir.filePath("a/b/c/"), {}},
        {dir.filePath("a/b"), {}}, // exists already
        {dir.path(), {}},
        {"", {}},
        {dir.filePath("file/sub"),
         "cannot create " + dir.filePath("file/sub") + ": a file stands where a folder should be"},
        {dir.filePath("file"),
         "cannot create " + dir.filePath("file") + ": a file stands where a folder should be"},
        {longName + "/x", "cannot create " + longName + "/x: the name is too long"},
        {"/proc/x/", "cannot create /proc/x: the file system there takes no new folders"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateOutputFolder(c.folder).toStdString(), c.error.toStdString())
            << c.folder.toStdString();
        // The empty path is left out here because QDir("") names the current directory, so
        // checking that it exists would prove nothing.
        if (c.error.isEmpty() && !c.folder.isEmpty()) {
            EXPECT_TRUE(QDir(c.folder).exists()) << c.folder.toStdString();
        }
    }
    // The refused case under /proc must leave nothing behind.
    EXPECT_FALSE(QDir("/proc/x").exists());
}

TEST(OutputFolder, WriteFailuresInWords) {
    EXPECT_EQ(WriteFailureReason(ENOSPC), "the disk is full");
    EXPECT_EQ(WriteFailureReason(EACCES), "permission denied");
    EXPECT_EQ(WriteFailureReason(ENAMETOOLONG), "the name is too long");
    EXPECT_EQ(WriteFailureReason(ENOTDIR), "a file stands where a folder should be");
    // An error number without a phrase of its own falls back to the system's strerror text.
    EXPECT_EQ(WriteFailureReason(EIO), QString::fromLocal8Bit(strerror(EIO)));
}

} // namespace
