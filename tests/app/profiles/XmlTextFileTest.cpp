/*
 * Tests how XML files are read into a CMarkup. Each table case writes bytes to a temporary file
 * and loads it while a log observer records every line. It then compares the result and the single
 * error line expected, if any. Two more tests check that UTF-16 text with a byte-order mark keeps
 * non-ASCII characters, and the length rule by which DecodeXmlBytes accepts text decoded from raw
 * bytes.
 */
#include "LogChannel.h"
#include "Markup.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <mutex>
#include <vector>

using kvc::CMarkup;

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Writes each UTF-16 code unit low byte first with no byte-order mark, so '<' (0x003C) becomes 3C
// 00.
QByteArray Utf16WithoutMark(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

const QString kProfileText =
    QStringLiteral("<output_profile><format format=\"mp4\" desc_s=\"Phone\"/></output_profile>");

// A well-formed document of exactly `bytes` bytes.
QByteArray SizedDocument(qint64 bytes) {
    QByteArray doc = "<r>";
    // "<r>" and "</r>" take 7 bytes between them, so 10 bytes give "<r>", three spaces, then
    // "</r>".
    doc.append(QByteArray(bytes - 7, ' '));
    return doc + "</r>";
}

struct FileCase {
    const char* name;
    std::function<QByteArray()> bytes; // null: the file is not created
    bool loads;
    const char* logFormat; // "%s" stands for the path; empty when nothing is logged
};

// Records log lines while alive. The destructor clears the observer so the lambda holding this is
// not called after the object is gone. The mutex keeps Lines from copying while the observer
// appends.
class LogCapture {
public:
    LogCapture() {
        kvc::SetLogObserver([this](int level, const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back({level, line});
        });
    }
    ~LogCapture() { kvc::SetLogObserver({}); }
    std::vector<std::pair<int, QString>> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, QString>> m_lines;
};

TEST(LoadXmlTextFile, FileCases) {
    // A file over kMaxXmlFileBytes fails with the same message as a missing file, before any
    // decoding or parsing. The huge case holds 5M ten-byte elements, about 50 MB.
    const FileCase cases[] = {
        {"missing", nullptr, false, "Cannot open file:%s "},
        {"utf8", [] { return kProfileText.toUtf8(); }, true, ""},
        {"utf16 with mark", [] { return QByteArray("\xFF\xFE", 2) + Utf16WithoutMark(kProfileText); }, true,
         ""},
        {"utf16 without mark", [] { return Utf16WithoutMark(kProfileText); }, false,
         "Error converting file to string (may contain binary data) file name:%s"},
        {"binary",
         [] {
             QByteArray b;
             for (int i = 0; i < 4096; ++i) {
                 // Every seventh byte from the first is zero, since 131 is not a multiple of 7;
                 // the other bytes vary.
                 b.append(static_cast<char>((i * 131) % 7 == 0 ? 0 : (i * 37) & 0xFF));
             }
             return b;
         },
         false, "Error converting file to string (may contain binary data) file name:%s"},
        // A zero byte late in the file only ends the text there.
        {"zero byte near the end", [] { return kProfileText.toUtf8() + QByteArray(1, '\0') + "xyz"; }, true,
         ""},
        {"truncated", [] { return kProfileText.toUtf8().left(40); }, false, "Set Doc error, file name:%s"},
        {"empty", [] { return QByteArray(); }, false, "Set Doc error, file name:%s"},
        // Mostly three-byte UTF-8 characters: fewer code units than half the bytes, yet text.
        {"utf8 cjk",
         [] {
             QString t = QStringLiteral("<r d=\"");
             for (int i = 0; i < 400; ++i) {
                 t += QChar(0x4E2D);
             }
             return (t + QStringLiteral("\"/>")).toUtf8();
         },
         true, ""},
        {"nested 10000 levels",
         [] { return QByteArray("<a>").repeated(10000) + QByteArray("</a>").repeated(10000); }, true, ""},
        {"nested 10000 levels, truncated",
         [] { return QByteArray("<a>").repeated(10000) + QByteArray("</a>").repeated(9000); }, false,
         "Set Doc error, file name:%s"},
        {"exactly at the size limit", [] { return SizedDocument(kvc::kMaxXmlFileBytes); }, true, ""},
        {"one byte over the size limit", [] { return SizedDocument(kvc::kMaxXmlFileBytes + 1); }, false,
         "Cannot open file:%s "},
        {"huge (50 MB)",
         [] {
             return QByteArray("<r>") + QByteArray("<e x=\"1\"/>").repeated(5 * 1024 * 1024) +
                    QByteArray("</r>");
         },
         false, "Cannot open file:%s "},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name; the missing case's path is never written.
        const QString path = dir.filePath(QStringLiteral("case%1.xml").arg(n++));
        if (c.bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const QByteArray data = c.bytes();
            ASSERT_EQ(f.write(data), data.size());
        }
        // Created after the file is written, so only the loader's lines are caught, and destroyed
        // at the end of each pass.
        LogCapture log;
        CMarkup xml;
        EXPECT_EQ(kvc::LoadXmlTextFile(path, xml), c.loads);
        const auto lines = log.Lines();
        if (*c.logFormat == '\0') {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].first, kvc::LogError);
            // The expected line is the format with the path put in for %s, including any trailing
            // space.
            EXPECT_EQ(lines[0].second, QString::fromUtf8(c.logFormat).replace(QStringLiteral("%s"), path));
            // A failed load must leave no document in which an element can be found.
            EXPECT_FALSE(xml.FindElement()) << "no document after a failure";
        }
    }
}

TEST(LoadXmlTextFile, Utf16MarkedTextKeepsNonAsciiCharacters) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.xml"));
    // U+1F600 takes two UTF-16 code units, a surrogate pair, so the decoding of such pairs is
    // tested too.
    const QString text = QStringLiteral("<r name=\"Caf\u00e9 \u4e2d\u6587 \U0001F600\"/>");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xFE", 2) + Utf16WithoutMark(text));
    f.close();
    CMarkup xml;
    ASSERT_TRUE(kvc::LoadXmlTextFile(path, xml));
    ASSERT_TRUE(xml.FindElement(u"r"));
    EXPECT_EQ(xml.GetAttribute(u"name"), QStringLiteral("Caf\u00e9 \u4e2d\u6587 \U0001F600"));
}

TEST(DecodeXmlBytes, LengthRule) {
    // The text may fall short of half the bytes by at most 20 code units.
    struct Case {
        int textBytes;
        int zeroPadding;
        bool accepted;
    };
    // The half counts whole bytes. 241 bytes give 120, and 100 characters are 20 short, so they
    // are accepted; 243 give 121 and are 21 short, so they are rejected. Likewise 41 zero bytes
    // alone pass and 42 fail.
    const Case cases[] = {{10, 30, true}, {100, 141, true}, {100, 143, false}, {0, 41, true}, {0, 42, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textBytes << " + " << c.zeroPadding);
        const QByteArray bytes = QByteArray(c.textBytes, 'x') + QByteArray(c.zeroPadding, '\0');
        QString text;
        EXPECT_EQ(kvc::DecodeXmlBytes(bytes, text), c.accepted);
        // The text stops at the first zero byte, so its length equals the text bytes whether or
        // not it was accepted.
        EXPECT_EQ(text.size(), c.textBytes);
    }
}

} // namespace
