/*
 * Tests the INI reader and writer on files given as exact bytes. Lookups ignore case and
 * surrounding blanks, take the first key of the section, treat empty values as absent and cut long
 * values. Writes replace a key in place, add a missing key at the end of its section or a new
 * section at the end, and keep every other byte, line ending and missing final newline. Oversized
 * files, FIFOs, folders and paths under a plain file are neither read nor written.
 */
#include "IniFile.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using kvc::ReadIniString;
using kvc::WriteIniString;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("test.ini");

    // Truncates first, so the file holds exactly these bytes, with no final newline unless one is
    // given.
    void Put(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // An empty array stands for a missing or unreadable file.
    QByteArray Get() {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(IniFileTest, LookupMatchesLooselyAndTakesTheFirstKeyOfItsSection) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        std::optional<QString> expected;
    };
    const QString long300(300, u'x');
    const QByteArray longFile = "[S]\nk=" + long300.toUtf8() + "\n";
    // When a section comes back, its keys count as part of it: in "[S]\n[T]\nk=v\n[S]\nk=w\n" the
    // first k belongs to T, so the first k of S is w.
    const Case cases[] = {
        {"[S]\nk=v\n", "S", "k", "v"},
        {"[ s ]\n  K  =  some value  \n", "S", "k", "some value"}, // case and blanks do not matter
        {"[S]\nk=\n", "S", "k", std::nullopt},                     // empty value is no value
        {"[S]\nk=   \n", "S", "k", std::nullopt},
        {"[S]\nother=1\n", "S", "k", std::nullopt},
        {"[T]\nk=v\n", "S", "k", std::nullopt}, // key of another section
        {"k=v\n[S]\n", "S", "k", std::nullopt}, // key before any section
        {"[S]\nk=first\nk=second\n", "S", "k", "first"},
        {"[S]\nk=a=b\n", "S", "k", "a=b"},
        {"[S]\r\nk=v\r\n", "S", "k", "v"},
        {"\xEF\xBB\xBF[S]\nk=v", "S", "k", "v"}, // BOM, no final newline
        {"[S]\nk=Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "S", "k", QString::fromUtf8("Grüße")},
        {"[S]\n[T]\nk=v\n[S]\nk=w\n", "S", "k", "w"}, // a section may come back
        {"", "S", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        Put(c.file);
        EXPECT_EQ(ReadIniString(path, c.section, c.key), c.expected) << "file: " << c.file;
    }
    // A value of 300 characters comes back as its first 259 by default, or as its first 255 when
    // 255 is passed.
    Put(longFile);
    EXPECT_EQ(ReadIniString(path, "S", "k"), long300.left(259));
    EXPECT_EQ(ReadIniString(path, "S", "k", 255), long300.left(255));
    EXPECT_EQ(ReadIniString(dir.filePath("missing.ini"), "S", "k"), std::nullopt);
}

TEST_F(IniFileTest, WritesKeepEveryUnrelatedLine) {
    Put("; a comment\n"
        "stray line without section\n"
        "[First]\n"
        "keep=1\n"
        "Target = old\n"
        "\n"
        "[Second]\n"
        "other=x\n"
        "\n"
        "garbage \x01\x02\xff line\n");
    ASSERT_TRUE(WriteIniString(path, "first", "target", "new")); // replaced in place
    ASSERT_TRUE(WriteIniString(path, "Second", "added", "y"));   // new key in its section
    ASSERT_TRUE(WriteIniString(path, "Third", "k", "z"));        // new section at the end
    // The replaced line is written as "key=value", spelled as the call gave it and without the old
    // blanks. The new key of Second goes after that section's last line, so after the blank line
    // and the garbage line. Third is appended at the very end.
    EXPECT_EQ(Get(), QByteArray("; a comment\n"
                                "stray line without section\n"
                                "[First]\n"
                                "keep=1\n"
                                "target=new\n"
                                "\n"
                                "[Second]\n"
                                "other=x\n"
                                "\n"
                                "garbage \x01\x02\xff line\n"
                                "added=y\n"
                                "[Third]\n"
                                "k=z\n"));
    EXPECT_EQ(ReadIniString(path, "First", "Target"), "new");
    EXPECT_EQ(ReadIniString(path, "Second", "added"), "y");
}

TEST_F(IniFileTest, WritesKeepCrLfAndMissingFinalNewline) {
    Put("[A]\r\nx=1\r\n[B]\r\ny=2");
    ASSERT_TRUE(WriteIniString(path, "A", "z", "3"));
    ASSERT_TRUE(WriteIniString(path, "B", "y", "4"));
    // The added z line takes the file's CRLF ending; y=4 replaces the last line and keeps its
    // missing final newline.
    EXPECT_EQ(Get(), QByteArray("[A]\r\nx=1\r\nz=3\r\n[B]\r\ny=4"));
}

TEST_F(IniFileTest, CreatesFileAndRoundTripsAwkwardValues) {
    ASSERT_TRUE(WriteIniString(path, "General Setting", "Output Folder", "/home/u/KV Cindermark/"));
    ASSERT_TRUE(WriteIniString(path, "S", "unicode", QString::fromUtf8("日本語 ✓")));
    // The newline in the value is written as a blank, so no section header can be injected, as the
    // read below shows.
    ASSERT_TRUE(WriteIniString(path, "S", "injected", "a\n[General Setting]\nOutput Folder=/etc/"));
    EXPECT_EQ(ReadIniString(path, "General Setting", "Output Folder"), "/home/u/KV Cindermark/");
    EXPECT_EQ(ReadIniString(path, "S", "unicode"), QString::fromUtf8("日本語 ✓"));
    EXPECT_EQ(ReadIniString(path, "S", "injected"), "a [General Setting] Output Folder=/etc/");
    // A section name with ']', a key with '=' and an empty key are refused.
    EXPECT_FALSE(WriteIniString(path, "Bad]Section", "k", "v"));
    EXPECT_FALSE(WriteIniString(path, "S", "bad=key", "v"));
    EXPECT_FALSE(WriteIniString(path, "S", "", "v"));
}

TEST_F(IniFileTest, SurvivesGarbageLongLinesAndNoSections) {
    // 64 KiB of random bytes, which may hold anything, newlines and brackets included.
    QByteArray garbage(64 * 1024, '\0');
    auto* rng = QRandomGenerator::global();
    for (char& b : garbage)
        b = static_cast<char>(rng->bounded(256));
    // The second input has a 10000-character key before any section, then [S], then a line of
    // 10000 '[' with no ']', so it is no header and the k after it stays in S.
    const QByteArray inputs[] = {
        garbage,
        QByteArray(10000, 'k') + "=v\n[S]\n" + QByteArray(10000, '[') + "\nk=" + QByteArray(10000, 'v') +
            "\n",
        "k=v\nother=w\n",
        QByteArray("[S\nk=v\n"), // an unclosed section header is no header
    };
    for (const QByteArray& input : inputs) {
        Put(input);
        const auto value = ReadIniString(path, "S", "k");
        // Any value found is cut to at most 259 characters.
        EXPECT_TRUE(!value || value->size() <= 259);
        // A write into such a file adds its line and keeps the old bytes.
        ASSERT_TRUE(WriteIniString(path, "New", "key", "v"));
        // The new section is added after the old bytes, which stay untouched.
        EXPECT_TRUE(Get().startsWith(input));
        EXPECT_EQ(ReadIniString(path, "New", "key"), "v");
    }
    Put(inputs[1]);
    EXPECT_EQ(ReadIniString(path, "S", "k"), QString(259, u'v'));
    // The long key sits before any section, so the lookup in S finds nothing.
    EXPECT_EQ(ReadIniString(path, "S", QString(10000, u'k')), std::nullopt);
}

TEST_F(IniFileTest, OversizedFilesAndNonFilesAreNeitherReadNorRewritten) {
    QByteArray big = "[S]\nk=v\n";
    // More than 17 MiB, which the reader refuses, although the key sits right at the start.
    big += QByteArray(17 * 1024 * 1024, ';');
    Put(big);
    EXPECT_EQ(ReadIniString(path, "S", "k"), std::nullopt);
    EXPECT_FALSE(WriteIniString(path, "S", "k", "w"));
    // The refused write left the file at its full size.
    EXPECT_EQ(QFileInfo(path).size(), big.size()); // nothing of it was lost

    // A FIFO would block a plain read for ever; a folder is no file either.
    const QString fifo = dir.filePath("fifo.ini");
    // Open for reading, a FIFO with no writer would block, so it must be recognised and refused
    // before any read.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(ReadIniString(fifo, "S", "k"), std::nullopt);
    EXPECT_FALSE(WriteIniString(fifo, "S", "k", "v"));
    EXPECT_EQ(ReadIniString(dir.path(), "S", "k"), std::nullopt);
    EXPECT_FALSE(WriteIniString(dir.path(), "S", "k", "v"));
}

TEST_F(IniFileTest, WriteFailsWhereNoFileCanBeMade) {
    // A "folder" that is a plain file fails for every user, root included.
    Put("x");
    // The folder part of the path is the plain file written just above.
    EXPECT_FALSE(WriteIniString(path + "/inside.ini", "S", "k", "v"));
    // Missing folders are not created, so the write fails.
    EXPECT_FALSE(WriteIniString(dir.filePath("no/such/folder/x.ini"), "S", "k", "v"));
}

} // namespace
