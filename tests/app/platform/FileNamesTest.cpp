/*
 * Tests that file names decoded from raw bytes into QString and encoded back keep every byte, even
 * where the bytes are not valid UTF-8. It also checks that names made absolute keep their bytes,
 * and that the file helpers create, find, rename, list and remove files under exactly those bytes.
 */
#include "FileNames.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kvc;

namespace {

// One name as raw bytes, with what it is and whether plain UTF-8 decoding gives the same text.
struct NameCase {
    const char* what;
    std::string bytes;
    bool plainUtf8; // decodes as QString::fromUtf8 does
};

// Only the first two entries are valid UTF-8; each other entry is named after the kind of invalid
// sequence it holds.
const NameCase kNames[] = {
    {"ascii", "Movie/VIDEO_TS", true},
    {"utf-8 letters and a pair", "caf\xC3\xA9 \xF0\x9F\x8E\xAC", true},
    {"lone 0xFF",
     "a\xFF"
     "b",
     false},
    {"latin-1 e-acute", "caf\xE9", false},
    {"cut sequence", "x\xE2\x82", false},
    {"stray continuation", "\x80\xBF", false},
    {"overlong slash", "\xC0\xAF", false},
    {"encoded surrogate", "\xED\xB2\x80", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false},
};

} // namespace

TEST(FileNames, EveryByteSurvivesTheRoundTrip) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        const QString text = DecodeFileName(c.bytes);
        EXPECT_EQ(EncodeFileName(text).toStdString(), c.bytes);
        // Decoding matches plain fromUtf8 exactly for the valid names and differs for all the
        // others.
        EXPECT_EQ(text == QString::fromUtf8(c.bytes), c.plainUtf8);
    }
    // Two names that Qt's own decoding makes equal stay apart.
    EXPECT_NE(DecodeFileName("a\xFF"), DecodeFileName("a\xFE"));
}

TEST(FileNames, AbsoluteNamesKeepTheBytes) {
    // ".." removes the component before it and "." goes away, so "/a/\xFF/../b\xFE/./c" becomes
    // "/a/b\xFE/c".
    EXPECT_EQ(EncodeFileName(AbsoluteFileName(DecodeFileName("/a/\xFF/../b\xFE/./c"))), "/a/b\xFE/c");
    // A relative name is joined to the current folder, so only its ending can be checked.
    const QString relative = AbsoluteFileName(DecodeFileName("x\xFF"));
    EXPECT_TRUE(relative.startsWith(u'/'));
    EXPECT_TRUE(EncodeFileName(relative).endsWith("/x\xFF"));
}

TEST(FileNames, FileCallsReachTheFileWithThoseBytes) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path() + u'/';
    const QString folder = root + DecodeFileName("d\xFF");
    // Made with a raw mkdir on the encoded bytes, so IsFolder is checked against what the system
    // itself holds; "d\xFE" names a different folder that does not exist.
    ASSERT_EQ(::mkdir(EncodeFileName(folder).constData(), 0700), 0);
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_FALSE(IsFolder(root + DecodeFileName("d\xFE")));

    const QString file = folder + DecodeFileName("/f\xFE.mp4");
    ASSERT_TRUE(WriteWholeFile(file, "12345"));
    EXPECT_TRUE(IsFile(file));
    EXPECT_TRUE(PathExists(file));
    EXPECT_EQ(FileSizeOf(file), 5);
    EXPECT_EQ(FolderEntries(folder), QStringList{DecodeFileName("f\xFE.mp4")});

    const QString moved = folder + DecodeFileName("/g\xC3\xA9\xFF");
    ASSERT_TRUE(RenameFile(file, moved));
    EXPECT_FALSE(PathExists(file));
    EXPECT_EQ(FileSizeOf(moved), 5);
    // Leaves a file behind, so RemoveFolderTree has to clear a folder that is not empty.
    ASSERT_TRUE(WriteWholeFile(folder + DecodeFileName("/h\xFF"), {}));
    EXPECT_TRUE(RemoveFile(moved));
    // The second removal fails because the file is already gone.
    EXPECT_FALSE(RemoveFile(moved));

    // Nothing under a name Qt would have made up instead.
    EXPECT_EQ(FolderEntries(root), QStringList{DecodeFileName("d\xFF")});
    EXPECT_TRUE(RemoveFolderTree(folder));
    EXPECT_TRUE(FolderEntries(root).isEmpty());
}
