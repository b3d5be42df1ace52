/*
 * Checks the crash report in two ways. DescribeCrash is tested directly against a table of signal
 * and si_code pairs. A helper program is also forked from a temporary folder and made to crash in
 * each named way, after which the logger's file is read back and the report's lines are matched in
 * order. CrashRun owns that folder: it copies in the helper and the logger, runs the child with a
 * hang bound and strips time stamps from the log. A last case runs without a logger and checks
 * only that the child still dies by its signal.
 */
#include "CrashReport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each case pairs a signal, an si_code and whether the fault lies near the stack limit with the
// code and name DescribeCrash must return; codes the table does not list, such as SI_USER and
// SI_TKILL, fall back to the signal number itself as code with a plain description as name.
TEST(CrashReportTest, SignalsMapOntoExceptionCodesAndNames) {
    struct Case {
        int signal;
        int code;
        bool nearStackLimit;
        uint32_t expectedCode;
        const char* expectedName;
    };
    // The same SEGV_MAPERR yields ACCESS_VIOLATION or STACK_OVERFLOW depending only on
    // nearStackLimit, so the caller decides what counts as near the limit.
    const Case cases[] = {
        {SIGFPE, FPE_INTDIV, false, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095, "INT_OVERFLOW"},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_FLTOVF, false, 0xC0000091, "FLT_OVERFLOW"},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093, "FLT_UNDERFLOW"},
        {SIGFPE, FPE_FLTRES, false, 0xC000008F, "FLT_INEXACT_RESULT"},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090, "FLT_INVALID_OPERATION"},
        {SIGFPE, FPE_FLTSUB, false, 0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
        {SIGFPE, SI_USER, false, SIGFPE, "Floating point exception"},
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005, "ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_ACCERR, false, 0xC0000005, "ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD, "STACK_OVERFLOW"},
        {SIGILL, ILL_ILLOPN, false, 0xC000001D, "ILLEGAL_INSTRUCTION"},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096, "PRIV_INSTRUCTION"},
        {SIGTRAP, SI_KERNEL, false, 0x80000003, "BREAKPOINT"},
        {SIGTRAP, TRAP_BRKPT, false, 0x80000003, "BREAKPOINT"},
        {SIGTRAP, TRAP_TRACE, false, 0x80000004, "SINGLE_STEP"},
        {SIGBUS, BUS_ADRALN, false, 0x80000002, "DATATYPE_MISALIGNMENT"},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006, "IN_PAGE_ERROR"},
        {SIGABRT, SI_TKILL, false, SIGABRT, "Aborted"},
    };
    for (const Case& c : cases) {
        const kvc::CrashException exception = kvc::DescribeCrash(c.signal, c.code, c.nearStackLimit);
        // Signal and code are streamed so a failure names the row it came from.
        EXPECT_EQ(exception.code, c.expectedCode) << c.signal << " " << c.code;
        EXPECT_STREQ(exception.name, c.expectedName) << c.signal << " " << c.code;
    }
}

// One way to crash the helper, with what its report must show: the terminating signal, the text
// after "Exception code: ", a function expected in the call stack, where the faulting instruction
// lies, and whether link.ini supplies a version title.
struct CrashCase {
    const char* how;
    int signal;
    const char* codeLine;
    const char* function; // named by the report's call stack
    bool faultInHelper;   // the faulting instruction lies in the helper rather than the C library
    bool withLinkIni;
};

// A folder with a copy of the helper and the logger, standing in for the application's folder; its
// name carries a percent sign, which the report must keep.
class CrashRun {
public:
    // QTemporaryDir replaces the trailing XXXXXX with random characters; on any failure the
    // constructor returns early, m_ready stays false and each test asserts ready() before running
    // anything.
    CrashRun(bool withLinkIni, bool withLogger) : m_dir(QDir::tempPath() + "/crash%report-XXXXXX") {
        if (!m_dir.isValid() || !Install(KVC_CRASH_HELPER_PATH, "CrashHelper") ||
            (withLogger && !Install(KVC_LOGGER_PATH, "ZUZuv")))
            return;
        if (withLinkIni) {
            QFile ini(m_dir.filePath("link.ini"));
            if (!ini.open(QIODevice::WriteOnly))
                return;
            // The report's "Current Version:" line carries this Title; without the file that line
            // ends right after the colon and space, as the null case checks.
            ini.write("[Link]\nTitle=KV Cindermark 3.1.4\n");
        }
        m_ready = true;
    }
    bool ready() const { return m_ready; }
    QString helperPath() const { return m_dir.filePath("CrashHelper"); }

    // Runs the helper to its end; returns its wait status, or -1 when it hung and was killed.
    int Run(const char* how) {
        const QByteArray program = helperPath().toUtf8();
        const QByteArray folder = m_dir.path().toUtf8();
        // The child only changes directory, execs and exits, so the helper runs with the temporary
        // folder as its working directory; _exit(127) reports a failed chdir or exec without
        // running the parent's exit handlers.
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(folder.constData()) == 0)
                execl(program.constData(), program.constData(), how, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        // Polls 600 times at 100 ms without blocking, so a helper stuck in its crash handler fails
        // the test instead of stalling the suite.
        for (int waited = 0; waited < 600; ++waited) { // about a minute: only catches a hang
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            usleep(100000);
        }
        // A hung child is killed and then reaped so no zombie stays behind; -1 is what the tests
        // check as "hung".
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    // The log file's lines without their time stamps: "[level] text", continuations as written.
    QStringList LogLines() const {
        QFile file(m_dir.filePath("Log/ZUZuv.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A trailing newline leaves an empty last piece, which is dropped so lines.last() is the
        // final record; lines without a stamp, such as continuations, are left unchanged by
        // remove.
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        static const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }

private:
    // QFile::copy fails when the target already exists; the copy is made owner-executable so exec
    // can run it.
    bool Install(const char* from, const char* name) {
        const QString to = m_dir.filePath(name);
        return QFile::copy(from, to) &&
               QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    bool m_ready = false;
};

// The index of the first line matching pattern at or after from, or -1.
int FindLine(const QStringList& lines, const QRegularExpression& pattern, int from = 0) {
    for (int i = from; i < lines.size(); ++i)
        if (pattern.match(lines[i]).hasMatch())
            return i;
    return -1;
}

// Each case gets a fresh folder and a fresh helper process, so one crash's log cannot leak into
// the next case.
TEST(CrashReportTest, CrashingChildrenLeaveTheWholeReportInTheLog) {
    // The abort case faults inside the C library, so its fault line names libc.so.6 rather than
    // the helper; only the null case runs without link.ini, checking the empty version.
    const CrashCase cases[] = {
        {"divide", SIGFPE, "C0000094 INT_DIVIDE_BY_ZERO", "CrashByIntegerDivision", true, true},
        {"null", SIGSEGV, "C0000005 ACCESS_VIOLATION", "CrashByNullWrite", true, false},
        {"illegal", SIGILL, "C000001D ILLEGAL_INSTRUCTION", "CrashByIllegalInstruction", true, true},
        {"breakpoint", SIGTRAP, "80000003 BREAKPOINT", "CrashByBreakpoint", true, true},
        {"abort", SIGABRT, "00000006 Aborted", "CrashByAbort", false, true},
        {"overflow", SIGSEGV, "C00000FD STACK_OVERFLOW", "CrashByRecursion", true, true},
        {"thread-null", SIGSEGV, "C0000005 ACCESS_VIOLATION", "CrashByNullWrite", true, true},
        {"thread-overflow", SIGSEGV, "C00000FD STACK_OVERFLOW", "CrashByRecursion", true, true},
        {"qthread-null", SIGSEGV, "C0000005 ACCESS_VIOLATION", "CrashByNullWrite", true, true},
        {"qthread-overflow", SIGSEGV, "C00000FD STACK_OVERFLOW", "CrashByRecursion", true, true},
    };
    // Captures the 16-digit fault address, a two-digit and an eight-digit hex field, and the
    // module path; the two-digit field must not be 00.
    const QRegularExpression faultLine(
        R"(^\[0\] Fault address:  ([0-9A-F]{16}) ([0-9A-F]{2}):([0-9A-F]{8}) (.*)$)");
    const QRegularExpression ripLine(R"(^\[0\] CS:RIP:0033:([0-9A-F]{16})$)");
    const QRegularExpression frameLine(R"(^\[0\] ([0-9A-F]{16})  ([0-9A-F]{16})  (.+)$)");
    // These must appear in this order, each searched from where the previous one was found, so
    // reordering the register block fails; lines opening a group carry the [0] prefix, the others
    // are indented four spaces.
    const char* const registerLines[] = {
        R"(^\[0\] RAX:[0-9A-F]{16}$)",
        R"(^    RBX:[0-9A-F]{16}$)",
        R"(^    RCX:[0-9A-F]{16}$)",
        R"(^    RDX:[0-9A-F]{16}$)",
        R"(^    RSI:[0-9A-F]{16}$)",
        R"(^    RDI:[0-9A-F]{16}$)",
        R"(^\[0\] R8:[0-9A-F]{16}$)",
        R"(^    R9:[0-9A-F]{16}$)",
        R"(^    R10:[0-9A-F]{16}$)",
        R"(^    R11:[0-9A-F]{16}$)",
        R"(^    R12:[0-9A-F]{16}$)",
        R"(^    R13:[0-9A-F]{16}$)",
        R"(^    R14:[0-9A-F]{16}$)",
        R"(^    R15:[0-9A-F]{16}$)",
        R"(^\[0\] CS:RIP:0033:[0-9A-F]{16}$)",
        R"(^\[0\] SS:RSP:002B:[0-9A-F]{16}  RBP:[0-9A-F]{16}$)",
        R"(^\[0\] DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}$)",
        R"(^\[0\] Flags:[0-9A-F]{8}$)",
    };

    for (const CrashCase& crash : cases) {
        SCOPED_TRACE(crash.how);
        CrashRun run(crash.withLinkIni, true);
        ASSERT_TRUE(run.ready());
        const int status = run.Run(crash.how);
        ASSERT_NE(status, -1) << "hung";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), crash.signal);

        const QStringList lines = run.LogLines();
        // The report's header must follow the helper's own line directly: version, separator,
        // exception code, then fault address at start + 4.
        const int start = lines.indexOf("[0] before the crash");
        ASSERT_GE(start, 0) << lines.join('\n').toStdString();
        const QString version = crash.withLinkIni ? "KV Cindermark 3.1.4" : "";
        ASSERT_GT(lines.size(), start + 4);
        EXPECT_EQ(lines[start + 1], "[0] Current Version: " + version);
        EXPECT_EQ(lines[start + 2], "[0] //=====================================================");
        EXPECT_EQ(lines[start + 3], QString("[0] Exception code: ") + crash.codeLine);

        const auto fault = faultLine.match(lines[start + 4]);
        ASSERT_TRUE(fault.hasMatch()) << lines[start + 4].toStdString();
        const QString faultPc = fault.captured(1);
        if (crash.faultInHelper)
            EXPECT_EQ(fault.captured(4), run.helperPath());
        else
            EXPECT_TRUE(fault.captured(4).endsWith("/libc.so.6")) << fault.captured(4).toStdString();
        EXPECT_NE(fault.captured(2), "00");

        int at = start + 5;
        for (const char* pattern : registerLines) {
            at = FindLine(lines, QRegularExpression(pattern), at);
            ASSERT_GE(at, 0) << "missing " << pattern << "\n" << lines.join('\n').toStdString();
        }
        // RIP is searched again from start and must equal the fault address, tying the register
        // dump to the fault line.
        const int rip = FindLine(lines, ripLine, start);
        ASSERT_GE(rip, 0);
        EXPECT_EQ(ripLine.match(lines[rip]).captured(1), faultPc);

        // The frame table is searched only after the last register line, and its heading must come
        // directly after the "Call stack:" line.
        const int header = lines.indexOf("[0] Address           Frame", at);
        ASSERT_GT(header, at) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[header - 1], "    Call stack:");
        const auto first = frameLine.match(lines[header + 1]);
        ASSERT_TRUE(first.hasMatch()) << lines[header + 1].toStdString();
        EXPECT_EQ(first.captured(1), faultPc) << "the stack starts at the faulting instruction";
        // When the fault lies in the C library the first frame is inside libc, so the crash
        // function is then only required somewhere in the stack.
        if (crash.faultInHelper) {
            EXPECT_TRUE(first.captured(3).contains(crash.function)) << first.captured(3).toStdString();
        }
        bool named = false;
        int frames = 0;
        // Frames are counted while consecutive lines match the frame pattern; at least two means
        // the walk got past the faulting frame.
        for (int i = header + 1; i < lines.size() && frameLine.match(lines[i]).hasMatch(); ++i, ++frames)
            named = named || lines[i].contains(crash.function);
        EXPECT_TRUE(named) << lines.mid(header).join('\n').toStdString();
        EXPECT_GE(frames, 2);
        // The level-2 end record must close the file, after every report line.
        EXPECT_EQ(lines.last(), "[2] Abort By Unknow Error");
    }
}

// Without ZUZuv in the folder no logger can start, yet the child must still end by SIGSEGV rather
// than exit normally or hang.
TEST(CrashReportTest, WithoutALoggerTheProcessStillEndsWithItsSignal) {
    CrashRun run(true, false);
    ASSERT_TRUE(run.ready());
    const int status = run.Run("null");
    ASSERT_NE(status, -1) << "hung";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

} // namespace
