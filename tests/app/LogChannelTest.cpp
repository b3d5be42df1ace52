/*
 * Tests WriteLog and its out-of-process logger. Covered are formatting and the 5119-character cut,
 * the single notice when the logger is missing, and whole, ordered delivery from many threads.
 * Also covered are the fallback to the state folder, restart after a killed or stopped logger, a
 * logger that never gets ready, and the crash path run from a signal handler. Observed hooks the
 * channel's observer so formatting can be checked with no logger running. The fixture points the
 * executable folder at a temporary directory, records notice texts, and in TearDown resets the
 * logger, notice handler, executable folder and writability check.
 */
#include "AppPaths.h"
#include "LogChannel.h"
#include "Notice.h"
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Line {
    int level;
    QString text;
};

// Collects what the channel formats, whether or not a logger runs.
class Observed {
public:
    // The observer runs on whichever thread writes, so the mutex guards the vector; the destructor
    // installs an empty function so the channel stops calling into this object.
    Observed() {
        kvc::SetLogObserver([this](int level, const QString& text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back({level, text});
        });
    }
    ~Observed() { kvc::SetLogObserver({}); }
    std::vector<Line> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// A folder holding a copy of the logger, standing in for the application's folder.
class LogChannelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<QString> notices;

    // Logger waits are bounded at 3000 ms unless a test lowers it; the handler answers AnswerOk to
    // every notice and keeps only the text.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kvc::SetExecutableFolder(dir.path());
        kvc::SetLoggerTimeout(3000);
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int, int) {
            notices.push_back(text);
            return kvc::AnswerOk;
        });
    }
    void TearDown() override {
        kvc::StopLogger();
        kvc::SetNoticeHandler({});
        kvc::SetExecutableFolder({});
        kvc::SetFolderWritableCheck({});
    }
    // The copy is named ZUZuv, the name StartLogger looks for and the log file Log/ZUZuv.txt is
    // named after.
    void InstallLogger() {
        ASSERT_TRUE(QFile::copy(KVC_LOGGER_PATH, dir.filePath("ZUZuv")));
        QFile::setPermissions(dir.filePath("ZUZuv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Until the process is gone or a zombie, so no line can reach it any more.
    static bool WaitUntilDead(pid_t pid) {
        // A missing /proc entry means the process is gone; the state letter sits two characters
        // after the last ')', because the command name in parentheses may itself contain ')'.
        // Gives up after 500 tries of 10 ms.
        for (int i = 0; i < 500; ++i) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            if (close < 0 || text.mid(close + 2, 1) == "Z")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The log file's lines without their time stamps: "[level] text".
    QStringList LogFile(const QString& path = {}) {
        QFile f(path.isEmpty() ? dir.filePath("Log/ZUZuv.txt") : path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        static const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
        // Every line except four-space continuations must start with a stamp; a missing stamp
        // fails through EXPECT but the line is still returned, so the comparison shows it.
        for (QString& line : lines) {
            if (line.startsWith("    "))
                continue; // the continuation of a record with inner line breaks
            const auto m = stamp.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.left(80).toStdString();
            line.remove(0, m.capturedLength());
        }
        return lines;
    }
};

// WriteLog must return the length of the text the observer got. 5119 characters pass whole, 6000
// are cut to 5119, and 5200 "é" make 10400 UTF-8 bytes yet are also cut to 5119 characters.
// WriteLogTo does no format expansion, so "%" and "%s" stay literal.
TEST_F(LogChannelTest, FormatsPrintfStyleAndCutsAt5119) {
    Observed observed;
    const std::string exact(5119, 'e');
    const std::string tooLong(6000, 'L');
    // "é" is two UTF-8 bytes but one UTF-16 character: the cut counts characters.
    std::string accented;
    for (int i = 0; i < 5200; ++i)
        accented += "\xC3\xA9";
    struct Case {
        int result;
        QString expected;
    };
    // Array elements are initialised in order, so observed line i belongs to case i.
    const Case cases[] = {
        {WriteLog(0, "Seek To Time:%d\n", 42), "Seek To Time:42\n"},
        {WriteLog(1, "Cannot open file:%s ", "/tmp/x y.xml"), "Cannot open file:/tmp/x y.xml "},
        {WriteLog(0, "%s=%05.2f %c%%", "K\xC3\xBC", 3.14159, 'z'), QString::fromUtf8("K\xC3\xBC=03.14 z%")},
        {WriteLog(0, "plain text passes unchanged\n"), "plain text passes unchanged\n"},
        {WriteLog(0, "%s", exact.c_str()), QString(5119, u'e')},
        {WriteLog(0, "%s", tooLong.c_str()), QString(5119, u'L')},
        {WriteLog(0, "%s", accented.c_str()), QString(5119, QChar(0xE9))},
        {WriteLogTo(2, "100% literal %s"), "100% literal %s"},
    };
    const auto lines = observed.lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, cases[i].expected) << i;
        EXPECT_EQ(cases[i].result, cases[i].expected.size()) << i;
    }
    EXPECT_EQ(lines[1].level, 1);
    EXPECT_EQ(lines[7].level, 2);
}

// With no ZUZuv in the folder both starts fail but the notice is shown once; 100 later writes must
// not wait for a logger, finishing under a second, and still reach the observer.
TEST_F(LogChannelTest, MissingLoggerShowsTheMessageOnceAndLinesAreDropped) {
    Observed observed;
    EXPECT_FALSE(kvc::StartLogger());
    EXPECT_FALSE(kvc::StartLogger());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "Error on Create KV Log App,\nPlease reinstalled this software, or contact Support.");
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100; ++i)
        WriteLog(0, "dropped %d\n", i);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(kvc::LoggerRunning());
    kvc::StopLogger(); // nothing was started: no end record either
    EXPECT_EQ(observed.lines().size(), 100u);
}

// A line written before StartLogger never reaches the file. Inner line breaks become four-space
// continuations, lines over 5119 characters are cut, and "[2] Abort Normal" written by StopLogger
// closes the file.
TEST_F(LogChannelTest, LinesReachTheLogFileWholeWithTheEndRecordLast) {
    InstallLogger();
    WriteLog(0, "before the logger runs\n"); // dropped
    ASSERT_TRUE(kvc::StartLogger());
    EXPECT_TRUE(notices.empty());
    const pid_t pid = kvc::LoggerProcessId();
    EXPECT_GT(pid, 0);
    WriteLog(1, "Setup Dialog Failed!\n");
    WriteLog(0, "%s", std::string(5119, 'x').c_str());
    WriteLog(0, "%s", std::string(6000, 'y').c_str());
    WriteLog(0, "two\nlines\n");
    WriteLog(0, "Gr\xC3\xBC\xC3\x9F"
                "e \xF0\x9F\x8E\xAC\n");
    kvc::StopLogger();
    EXPECT_FALSE(kvc::LoggerRunning());
    // Signal 0 only tests whether the process exists, so -1 shows the logger was ended and reaped
    // by StopLogger.
    EXPECT_EQ(kill(pid, 0), -1); // ended and reaped

    const QStringList lines = LogFile();
    const QStringList expected = {
        "[1] Setup Dialog Failed!",
        "[0] " + QString(5119, u'x'),
        "[0] " + QString(5119, u'y'),
        "[0] two",
        "    lines",
        QString::fromUtf8("[0] Grüße \xF0\x9F\x8E\xAC"),
        "[2] Abort Normal",
    };
    EXPECT_EQ(lines, expected);
    WriteLog(0, "after the logger ended\n"); // dropped at once
    EXPECT_EQ(LogFile().size(), expected.size());
}

TEST_F(LogChannelTest, AReadOnlyProgramFolderSendsTheLogToTheStateFolder) {
    InstallLogger();
    // Root writes anywhere: the program folder's writability is decided here instead.
    const QString program = QDir::cleanPath(dir.path());
    // The program folder counts as unwritable and any other existing folder as writable, so the
    // log must go to XDG_STATE_HOME/kvcindermark/Log and no Log folder may appear beside the
    // logger.
    kvc::SetFolderWritableCheck([program](const QString& folder) {
        return QDir::cleanPath(folder) != program && QFileInfo(folder).isDir();
    });
    const QByteArray previousState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
    ASSERT_TRUE(kvc::StartLogger());
    WriteLog(0, "from an installed copy\n");
    kvc::StopLogger();
    EXPECT_EQ(LogFile(dir.filePath("state/kvcindermark/Log/ZUZuv.txt")),
              (QStringList{"[0] from an installed copy", "[2] Abort Normal"}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Log")));
    // Restores the caller's XDG_STATE_HOME so later tests see the same environment.
    previousState.isEmpty() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", previousState);
}

// Eight writers with padding lengths differing by 50 characters per thread. Every line must arrive
// undamaged with its padding intact, and each thread's numbers must run from 0 to 999 with no gap
// or reordering; lines of different threads may interleave.
TEST_F(LogChannelTest, EightThreadsLoseNoLineAndKeepTheirOrder) {
    InstallLogger();
    ASSERT_TRUE(kvc::StartLogger());
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                WriteLog(0, "thread %d line %d %s\n", t, i, std::string(t * 50, char('a' + t)).c_str());
        });
    for (auto& thread : threads)
        thread.join();
    kvc::StopLogger();

    const QStringList lines = LogFile();
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_EQ(lines.last(), "[2] Abort Normal");
    std::vector<int> next(kThreads, 0);
    static const QRegularExpression pattern(R"(^\[0\] thread (\d) line (\d+) ([a-h]*)$)");
    for (int n = 0; n < lines.size() - 1; ++n) {
        const auto m = pattern.match(lines[n]);
        ASSERT_TRUE(m.hasMatch()) << "damaged line: " << lines[n].left(120).toStdString();
        const int t = m.captured(1).toInt();
        ASSERT_EQ(m.captured(2).toInt(), next[t]) << "thread " << t << " out of order";
        EXPECT_EQ(m.captured(3), QString(t * 50, QChar('a' + t)));
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

// A logger that dies mid-run is started again once, and the log says where lines may be
// missing; one that dies again drops the rest. Neither holds WriteLog past the bound.
TEST_F(LogChannelTest, AKilledLoggerIsStartedAgainOnceAndNeverHoldsWriteLog) {
    // WaitUntilDead ensures the first logger can take no more lines before the writes that must
    // trigger the restart; after the second kill no restart follows, so those 50 lines reach only
    // the observer and StopLogger finds nothing to end.
    InstallLogger();
    Observed observed;

    ASSERT_TRUE(kvc::StartLogger());
    WriteLog(0, "before kill\n");
    const pid_t first = kvc::LoggerProcessId();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitUntilDead(first));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 50; ++i)
        WriteLog(0, "after kill %d\n", i);
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(kvc::LoggerRunning());
    const pid_t second = kvc::LoggerProcessId();
    EXPECT_NE(second, first);

    ASSERT_EQ(kill(second, SIGKILL), 0);
    ASSERT_TRUE(WaitUntilDead(second));
    timer.restart();
    for (int i = 0; i < 50; ++i)
        WriteLog(0, "after second kill %d\n", i);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(kvc::LoggerRunning());
    timer.restart();
    kvc::StopLogger(); // nothing to deliver: no end wait
    EXPECT_LT(timer.elapsed(), 1000);

    QStringList expected{
        "[0] before kill",
        "[1] The logger ended unexpectedly and was started again; lines written meanwhile may be "
        "missing"};
    for (int i = 0; i < 50; ++i)
        expected << QStringLiteral("[0] after kill %1").arg(i);
    EXPECT_EQ(LogFile(), expected);
    EXPECT_EQ(observed.lines().size(), 1u + 50 + 50 + 1); // the observer still saw everything
    EXPECT_TRUE(notices.empty());
}

// Alive but not reading: one line waits for the bound, then the stuck logger is replaced.
TEST_F(LogChannelTest, AStuckLoggerHoldsOneLineForTheBoundThenIsReplaced) {
    // SIGSTOP leaves the logger alive but not reading; with a 400 ms bound the first write blocks
    // at least 350 ms, then the stopped process is ended and replaced, so the next 50 writes and
    // the stop finish quickly.
    InstallLogger();
    kvc::SetLoggerTimeout(400);
    ASSERT_TRUE(kvc::StartLogger());
    const pid_t pid = kvc::LoggerProcessId();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    WriteLog(0, "to a stopped logger\n");
    const qint64 first = timer.elapsed();
    EXPECT_GE(first, 350);
    EXPECT_LT(first, 3000);
    EXPECT_EQ(kill(pid, 0), -1); // ended, not left stopped
    timer.restart();
    for (int i = 0; i < 50; ++i)
        WriteLog(0, "later %d\n", i);
    EXPECT_LT(timer.elapsed(), 2000);
    timer.restart();
    kvc::StopLogger();
    EXPECT_LT(timer.elapsed(), 2000);
    const QStringList lines = LogFile();
    // One record precedes the line sent to the stopped logger, then come 50 later lines and the
    // end record.
    ASSERT_EQ(lines.size(), 1 + 1 + 50 + 1);
    EXPECT_EQ(lines[1], "[0] to a stopped logger");
    EXPECT_EQ(lines[51], "[0] later 49");
    EXPECT_EQ(lines.last(), "[2] Abort Normal");
    EXPECT_TRUE(notices.empty());
}

TEST_F(LogChannelTest, ALoggerThatNeverGetsReadyIsGivenUpAfterTheBound) {
    // The fake logger is a shell script that only sleeps, so it starts but never gets ready;
    // StartLogger must give up within the 500 ms bound plus margin.
    QFile fake(dir.filePath("ZUZuv"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexec sleep 30\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    kvc::SetLoggerTimeout(500);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(kvc::StartLogger());
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_FALSE(kvc::LoggerRunning());
    EXPECT_TRUE(notices.empty()); // it started: lines are dropped without a message
}

// Runs inside a signal handler, so only the AfterCrash calls are used; the invalid byte must
// arrive as the replacement character, and the stop text becomes the level-2 end record.
void CrashHandler(int) {
    kvc::WriteLogAfterCrash(1, "Exception code: 0xC0000005 at \xC3\xBC");
    kvc::WriteLogAfterCrash(0, "\xFF bad byte");
    kvc::StopLoggerAfterCrash("Abort By Unknow Error");
}

TEST_F(LogChannelTest, CrashPathWritesFromASignalHandlerAndEndsTheLogger) {
    InstallLogger();
    ASSERT_TRUE(kvc::StartLogger());
    const pid_t pid = kvc::LoggerProcessId();
    WriteLog(0, "just before the crash\n");
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = CrashHandler;
    sigemptyset(&action.sa_mask);
    // raise runs the handler on this thread before it returns, and the previous action is restored
    // right after.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    raise(SIGUSR1);
    sigaction(SIGUSR1, &previous, nullptr);

    // The crash path has already ended the logger, so later writes return at once and the file
    // ends with the crash's end record.
    EXPECT_FALSE(kvc::LoggerRunning());
    QElapsedTimer timer;
    timer.start();
    WriteLog(0, "after the end record\n"); // dropped at once
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_EQ(LogFile(),
              (QStringList{"[0] just before the crash",
                           QString::fromUtf8("[1] Exception code: 0xC0000005 at \xC3\xBC"),
                           QString::fromUtf8("[0] \xEF\xBF\xBD bad byte"), "[2] Abort By Unknow Error"}));
    kvc::StopLogger(); // reaps the ended logger without sending anything more
    EXPECT_EQ(kill(pid, 0), -1);
}

} // namespace
