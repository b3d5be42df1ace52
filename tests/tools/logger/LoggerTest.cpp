// The logger process on its own: what it makes of records, including damaged ones, spoken to over
// its socket exactly as the application does.
#include "CappedLog.h"
#include "LogRecord.h"
#include "LogWriter.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using kvc::LogRecord;

namespace {

std::unique_ptr<LogRecord> Record(int level, std::u16string_view text) {
    auto r = std::make_unique<LogRecord>();
    std::memset(r.get(), 0, sizeof *r);
    r->level = level;
    std::memcpy(r->text, text.data(), std::min<size_t>(text.size(), kvc::kLogRecordTextUnits) * 2);
    return r;
}

timespec At(int hour, int minute, int second, long ms) {
    tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 12;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return timespec{mktime(&t), ms * 1000000};
}

TEST(LogWriter, RecordTextEndsAtTheTerminatorOrAfter5119Characters) {
    struct Case {
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {u"plain", "plain"},
        {u"Gr\u00FC\u00DFe \U0001F3AC", "Gr\xC3\xBC\xC3\x9F"
                                        "e \xF0\x9F\x8E\xAC"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"}, // lone high surrogate
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},         // lone low surrogate
        {u"d" + std::u16string(1, char16_t(0xDCFF)) + u"/", "d\xFF/"}, // a file name's byte kept
        {std::u16string(u"ab\0cd", 5), "ab"},
        {std::u16string(kvc::kLogRecordTextUnits, u'z'), std::string(5119, 'z')}, // no terminator at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvc::logger::RecordText(*Record(0, c.text)), c.expected);

    // A pair straddling the last allowed position is not completed from the 5120th unit.
    std::u16string straddle(5118, u'a');
    straddle += char16_t(0xD83C);
    straddle += char16_t(0xDFAC);
    EXPECT_EQ(kvc::logger::RecordText(*Record(0, straddle)), std::string(5118, 'a') + "\xEF\xBF\xBD");
}

TEST(LogWriter, FormatLineStampsLevelsAndKeepsOneRecordRecognisable) {
    const timespec when = At(9, 5, 7, 42);
    EXPECT_EQ(kvc::logger::FormatLine(*Record(1, u"Setup Dialog Failed!\n"), when),
              "2026-12-12 09:05:07.042 [1] Setup Dialog Failed!\n");
    EXPECT_EQ(kvc::logger::FormatLine(*Record(0, u"a\r\nb\nc\r\n\n"), when),
              "2026-12-12 09:05:07.042 [0] a\n    b\n    c\n");
    EXPECT_EQ(kvc::logger::FormatLine(*Record(2, u""), when), "2026-12-12 09:05:07.042 [2] \n");
}

// Runs a copy of the logger in its own folder, connected as the application connects.
class LoggerProcess : public ::testing::Test {
protected:
    // Whether the logger is told its log folder; without it, it writes "Log/" beside itself.
    virtual bool LogFolderGiven() const { return false; }
    fs::path LogFolder() const {
        return LogFolderGiven() ? folder / "state" / "kvcindermark" / "Log" : folder / "Log";
    }

    fs::path folder;
    std::string socketPath;
    pid_t pid = 0;
    int fd = -1;

    void SetUp() override {
        char tmpl[] = "/tmp/kvc-logger-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        fs::copy_file(KVC_LOGGER_PATH, folder / "ZUZuv");
        socketPath = (folder / "sock").string();
        StartCopy(socketPath, pid, fd);
    }
    // Starts the logger copy listening on socket and connects to it as the application does.
    void StartCopy(const std::string& socket, pid_t& process, int& connection) {
        const std::string env = std::string(kvc::kLogSocketEnv) + "=" + socket;
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        envp.push_back(const_cast<char*>(env.c_str()));
        envp.push_back(nullptr);
        const std::string exe = (folder / "ZUZuv").string();
        const std::string logFolder = LogFolder().string();
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        if (LogFolderGiven())
            argv.push_back(const_cast<char*>(logFolder.c_str()));
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&process, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        for (int i = 0; i < 200 && connection < 0; ++i) {
            connection = Connect(socket);
            if (connection < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(connection, 0);
        EXPECT_EQ(ReceiveFrom(connection), kvc::kLogReady);
    }
    void TearDown() override {
        if (fd >= 0)
            close(fd);
        if (pid > 0) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
        fs::remove_all(folder);
    }
    static int Connect(const std::string& path) {
        const int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(s);
            return -1;
        }
        return s;
    }
    // One byte from the logger; 0 at its end, -1 when nothing came within 5 seconds.
    int Receive() { return ReceiveFrom(fd); }
    static int ReceiveFrom(int connection) {
        pollfd p{connection, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return -1;
        char byte = 0;
        const ssize_t n = recv(connection, &byte, 1, 0);
        return n == 1 ? byte : 0;
    }
    void Send(const void* data, size_t size) { SendTo(fd, data, size); }
    static void SendTo(int connection, const void* data, size_t size) {
        ASSERT_EQ(send(connection, data, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
        EXPECT_EQ(ReceiveFrom(connection), kvc::kLogAck);
    }
    int ExitStatus() { return ExitStatusOf(pid); }
    static int ExitStatusOf(pid_t& process) {
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(process, &status, WNOHANG) == process) {
                process = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::vector<std::string> Texts() const {
        std::ifstream in(LogFolder() / "ZUZuv.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line.size() > 24 ? line.substr(24) : line); // without the time stamp
        return out;
    }
};

TEST_F(LoggerProcess, WritesDamagedRecordsSafelyAndEndsOnLevelTwo) {
    Send(Record(0, u"first").get(), sizeof(LogRecord));
    Send(Record(1, std::u16string(kvc::kLogRecordTextUnits, u'n')).get(), sizeof(LogRecord)); // no terminator
    const char shortPacket[] = "\x00\x00\x00\x00h\x00i\x00";
    Send(shortPacket, sizeof shortPacket - 1);
    std::vector<char> oversized(20000, 'o'); // only the first 10,244 bytes are a record
    std::memset(oversized.data(), 0, 4);
    Send(oversized.data(), oversized.size());
    Send(Record(2, u"Abort Normal").get(), sizeof(LogRecord));
    EXPECT_EQ(Receive(), 0); // the logger closed its end
    EXPECT_EQ(ExitStatus(), 0);

    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "[0] first");
    EXPECT_EQ(texts[1], "[1] " + std::string(5119, 'n'));
    EXPECT_EQ(texts[2], "[0] hi");
    std::string cjk; // each pair of 'o' bytes reads as U+6F6F
    for (int i = 0; i < 5119; ++i)
        cjk += "\xE6\xBD\xAF";
    EXPECT_EQ(texts[3], "[0] " + cjk);
    EXPECT_EQ(texts[4], "[2] Abort Normal");
    EXPECT_FALSE(fs::exists(socketPath)); // the name is free again
}

TEST_F(LoggerProcess, EndsWhenTheApplicationGoesAway) {
    Send(Record(0, u"last words").get(), sizeof(LogRecord));
    close(fd);
    fd = -1;
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"[0] last words"});
}

// Two programs, or a program started while another still runs, each start their own logger on
// the same log file: the second start keeps what the first wrote, and long lines of both, written
// at the same time, land whole and in each run's order.
TEST_F(LoggerProcess, ASecondLoggerOnTheSameFileKeepsTheFirstRunsLinesWhole) {
    Send(Record(0, u"first run starts").get(), sizeof(LogRecord));
    pid_t secondPid = 0;
    int second = -1;
    StartCopy((folder / "sock2").string(), secondPid, second);
    ASSERT_GE(second, 0);

    constexpr int kLines = 200;
    // Longer than a stdio buffer, so a line written in pieces would show.
    auto lineOf = [](char run, int i) {
        return std::string(1, run) + std::to_string(i) + std::string(5000, run);
    };
    auto writeRun = [&](int connection, char run) {
        for (int i = 0; i < kLines; ++i) {
            const std::string text = lineOf(run, i);
            SendTo(connection, Record(0, std::u16string(text.begin(), text.end())).get(), sizeof(LogRecord));
        }
    };
    std::thread firstRun(writeRun, fd, 'a');
    std::thread secondRun(writeRun, second, 'b');
    firstRun.join();
    secondRun.join();
    SendTo(second, Record(2, u"Abort Normal").get(), sizeof(LogRecord));
    EXPECT_EQ(ExitStatusOf(secondPid), 0);
    close(second);
    Send(Record(2, u"Abort Normal").get(), sizeof(LogRecord));
    EXPECT_EQ(ExitStatus(), 0);

    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "[0] first run starts");
    int next[2] = {0, 0};
    for (size_t i = 1; i < texts.size(); ++i) {
        if (texts[i] == "[2] Abort Normal")
            continue;
        const int run = texts[i].size() > 4 && texts[i][4] == 'b' ? 1 : 0;
        ASSERT_LT(next[run], kLines) << "line " << i;
        ASSERT_EQ(texts[i], "[0] " + lineOf(run ? 'b' : 'a', next[run])) << "line " << i;
        ++next[run];
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "[2] Abort Normal"), 2);
}

// The application names the log folder (one in the user's state folder, not made yet) when the
// program folder is read-only.
class LoggerProcessWithLogFolder : public LoggerProcess {
protected:
    bool LogFolderGiven() const override { return true; }
};

TEST_F(LoggerProcessWithLogFolder, WritesIntoTheFolderItIsGivenAndMakesIt) {
    Send(Record(0, u"elsewhere").get(), sizeof(LogRecord));
    Send(Record(2, u"Abort Normal").get(), sizeof(LogRecord));
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"[0] elsewhere", "[2] Abort Normal"}));
    EXPECT_FALSE(fs::exists(folder / "Log"));
}

} // namespace

namespace {

std::vector<std::string> FileLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Past its cap the log moves to one ".1" backup and starts again, so the two files never hold
// much more than twice the cap however much is written.
TEST(CappedLog, KeepsTheFileAndOneBackupUnderTheCap) {
    const fs::path dir = fs::temp_directory_path() / ("kvc-capped-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "ZUZuv.txt";
    constexpr off_t kCap = 10000;
    const std::string line(99, 'x');
    {
        kvc::logger::CappedLog log(path.string(), kCap);
        ASSERT_TRUE(log.IsOpen());
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(log.Write(line + '\n'));
    }
    EXPECT_LE(fs::file_size(path), size_t(kCap));
    EXPECT_LE(fs::file_size(dir / "ZUZuv.txt.1"), size_t(kCap));
    EXPECT_GE(fs::file_size(dir / "ZUZuv.txt.1"), size_t(kCap) - line.size() - 1);
    EXPECT_FALSE(fs::exists(dir / "ZUZuv.txt.2"));
    fs::remove_all(dir);
}

// A logger whose file another one rotated away writes its next line into the new file, not into
// the backup, which would then grow without a cap and be lost at the next rotation.
TEST(CappedLog, FollowsTheFileAnotherLoggerRotated) {
    const fs::path dir = fs::temp_directory_path() / ("kvc-capped3-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "ZUZuv.txt";
    kvc::logger::CappedLog first(path.string(), 100);
    kvc::logger::CappedLog second(path.string(), 100);
    ASSERT_TRUE(first.Write(std::string(80, 'a') + '\n'));
    ASSERT_TRUE(second.Write("rotates\n")); // 81 + 8 stays under the cap
    ASSERT_TRUE(second.Write(std::string(20, 'b') + '\n'));
    ASSERT_TRUE(first.Write("after\n"));
    EXPECT_EQ(FileLines(dir / "ZUZuv.txt.1"), (std::vector<std::string>{std::string(80, 'a'), "rotates"}));
    EXPECT_EQ(FileLines(path), (std::vector<std::string>{std::string(20, 'b'), "after"}));
    fs::remove_all(dir);
}

// Two programs logging into one file across its rotation: every line of both is found whole,
// exactly once, in the file or its backup.
TEST(CappedLog, TwoProcessesKeepEveryLineAcrossARotation) {
    const fs::path dir = fs::temp_directory_path() / ("kvc-capped2-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "ZUZuv.txt";
    constexpr int kLines = 2000;
    constexpr off_t kCap = 100000; // both write 2 x 2000 x 32 bytes: one rotation, never two
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            kvc::logger::CappedLog log(path.string(), kCap);
            char buffer[64];
            for (int i = 0; i < kLines; ++i) {
                std::snprintf(buffer, sizeof buffer, "writer %d line %05d padding...\n", c, i);
                if (!log.Write(buffer))
                    _exit(1);
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(fs::exists(dir / "ZUZuv.txt.1")) << "the cap was passed";
    std::vector<std::string> lines = FileLines(dir / "ZUZuv.txt.1");
    const std::vector<std::string> current = FileLines(path);
    lines.insert(lines.end(), current.begin(), current.end());
    std::vector<int> seen[2] = {std::vector<int>(kLines), std::vector<int>(kLines)};
    for (const std::string& line : lines) {
        int writer = -1, number = -1;
        char tail[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d %31s", &writer, &number, tail), 3) << line;
        ASSERT_TRUE(writer == 0 || writer == 1) << line;
        ASSERT_TRUE(number >= 0 && number < kLines) << line;
        EXPECT_STREQ(tail, "padding...") << line;
        ++seen[writer][number];
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::count(seen[c].begin(), seen[c].end(), 1), kLines) << "writer " << c;
    fs::remove_all(dir);
}
