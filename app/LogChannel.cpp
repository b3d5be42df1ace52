#include "LogChannel.h"
#include "AppPaths.h"
#include "FileNames.h"
#include "LogRecord.h"
#include "Notice.h"
#include "TextConvert.h"
#include "Wait.h"
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kLoggerMissingText =
    "Error on Create KV Log App,\nPlease reinstalled this software, or contact Support.";
constexpr const char* kLoggerRestartedText =
    "The logger ended unexpectedly and was started again; lines written meanwhile may be missing";

struct Channel {
    // Held from filling the record until the logger acknowledged it, so lines never interleave
    // and each thread's lines arrive in the order it wrote them.
    std::mutex sendMutex;
    // Changed under sendMutex; atomic so the crash path can read it without the lock.
    std::atomic<int> fd{-1}; // -1 while no logger takes lines
    pid_t pid = 0;           // guarded by sendMutex; the started logger until it is reaped

    // Serialises StartLogger / StopLogger. Recursive because both wait processing events, and an
    // event handler may end the logger meanwhile.
    std::recursive_mutex controlMutex;
    bool started = false; // guarded by controlMutex; a logger was started and not yet stopped
    // Set once a logger that died was started again; a started logger may die only once.
    std::atomic<bool> restartUsed{false};
    bool missingShown = false;  // guarded by controlMutex
    unsigned socketCounter = 0; // guarded by controlMutex

    std::atomic<int> timeoutMs{5000};

    std::mutex observerMutex;
    std::shared_ptr<std::function<void(int, const QString&)>> observer; // guarded by observerMutex
};

Channel& TheChannel() {
    // Never destroyed: threads may still log while the process exits.
    static Channel* channel = new Channel;
    return *channel;
}

void Notify(int level, const QString& line) {
    Channel& c = TheChannel();
    std::shared_ptr<std::function<void(int, const QString&)>> observer;
    {
        std::lock_guard lock(c.observerMutex);
        observer = c.observer;
    }
    if (observer && *observer)
        (*observer)(level, line);
}

// Waits up to timeoutMs for fd to become readable; true when it is (data, end or error).
bool PollReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

bool TryReap(pid_t pid) {
    if (pid <= 0)
        return true;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

// Closes the connection after the logger died or stopped answering; later lines are dropped.
// Caller holds sendMutex.
void DropConnectionLocked(Channel& c) {
    if (c.fd >= 0)
        close(c.fd);
    c.fd = -1;
    if (TryReap(c.pid))
        c.pid = 0;
}

// Sends one record and waits for its acknowledgement. Caller holds sendMutex. False when the
// logger is gone or did not answer within the bound.
bool SendLocked(Channel& c, const kvc::LogRecord& record) {
    if (c.fd < 0)
        return false;
    ssize_t sent;
    do {
        sent = send(c.fd, &record, sizeof record, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    char ack = 0;
    if (sent != static_cast<ssize_t>(sizeof record) || !PollReadable(c.fd, c.timeoutMs.load()) ||
        recv(c.fd, &ack, 1, 0) != 1 || ack != kvc::kLogAck) {
        DropConnectionLocked(c);
        return false;
    }
    return true;
}

void FillRecord(kvc::LogRecord& record, int level, const QString& line) {
    std::memset(&record, 0, sizeof record);
    record.level = level;
    const qsizetype n = std::min<qsizetype>(line.size(), kvc::kLogTextChars);
    std::memcpy(record.text, line.utf16(), static_cast<size_t>(n) * sizeof(char16_t));
}

bool RestartLogger(Channel& c);

int Deliver(int level, const QString& text) {
    const QString line = kvc::CutUtf16(text, kvc::kLogTextChars);
    Notify(level, line);
    Channel& c = TheChannel();
    // 10 KiB: kept off the stack of threads with small stacks (encoder callbacks).
    auto record = std::make_unique<kvc::LogRecord>();
    FillRecord(*record, level, line);
    bool lost = false;
    {
        std::lock_guard lock(c.sendMutex);
        lost = c.fd >= 0 && !SendLocked(c, *record);
    }
    // The thread that finds the logger gone starts it again, once, so the rest of the run is
    // logged; the new log says so, then this line follows. Later deaths drop the lines.
    if (lost && RestartLogger(c)) {
        auto notice = std::make_unique<kvc::LogRecord>();
        FillRecord(*notice, kvc::LogError, QString::fromLatin1(kLoggerRestartedText));
        std::lock_guard lock(c.sendMutex);
        if (SendLocked(c, *notice))
            SendLocked(c, *record);
    }
    return static_cast<int>(line.size());
}

std::string SocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::strlen(runtime) < 60 && access(runtime, W_OK | X_OK) == 0)
        return runtime;
    return "/tmp";
}

// Connects to the logger's socket, checks that the peer is the logger we started and waits for its
// ready packet. Returns the connected socket or -1.
int ConnectToLogger(const std::string& path, pid_t loggerPid, int readyTimeoutMs) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    char ready = 0;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid != loggerPid ||
        !PollReadable(fd, readyTimeoutMs) || recv(fd, &ready, 1, 0) != 1 || ready != kvc::kLogReady) {
        close(fd);
        return -1;
    }
    return fd;
}

void StopProcess(pid_t pid, int timeoutMs) {
    if (pid <= 0)
        return;
    if (kvc::WaitUntil([pid] { return TryReap(pid); }, timeoutMs, 10))
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int WriteLog(int level, const char* format, ...) {
    if (!format)
        return -1;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return -1;
    }
    std::string text;
    if (static_cast<size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<size_t>(needed));
    } else {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(copy);
    // A path in the line keeps its bytes, UTF-8 or not, down to the log file.
    return Deliver(level, kvc::DecodeFileName(text));
}

int WriteLogTo(int level, const QString& text) {
    return Deliver(level, text);
}

namespace kvc {

void SetLogObserver(std::function<void(int level, const QString& line)> observer) {
    Channel& c = TheChannel();
    std::lock_guard lock(c.observerMutex);
    c.observer =
        observer ? std::make_shared<std::function<void(int, const QString&)>>(std::move(observer)) : nullptr;
}

void SetLoggerTimeout(int milliseconds) {
    TheChannel().timeoutMs = milliseconds > 0 ? milliseconds : 1;
}

bool LoggerRunning() {
    Channel& c = TheChannel();
    std::lock_guard lock(c.sendMutex);
    return c.fd >= 0;
}

pid_t LoggerProcessId() {
    Channel& c = TheChannel();
    std::lock_guard lock(c.sendMutex);
    return c.fd >= 0 ? c.pid : 0;
}

namespace {

enum class StartResult { Running, Missing, NotReady };

StartResult StartLoggerLocked(Channel& c) {
    pid_t previous = 0;
    {
        std::lock_guard lock(c.sendMutex);
        if (c.fd >= 0)
            return StartResult::Running;
        previous = c.pid;
        c.pid = 0;
    }
    StopProcess(previous, 0);

    const std::string exe = ToUtf8(ExecutableFolder() + QStringLiteral("ZUZuv"));
    if (!QFileInfo(FromUtf8(exe)).isExecutable())
        return StartResult::Missing;

    const std::string socketPath =
        SocketFolder() + "/ZUZuvAPP-" + std::to_string(getpid()) + "-" + std::to_string(++c.socketCounter);
    std::vector<std::string> envStrings;
    const std::string envPrefix = std::string(kLogSocketEnv) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, envPrefix.c_str(), envPrefix.size()) != 0)
            envStrings.emplace_back(*e);
    envStrings.push_back(envPrefix + socketPath);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string argv0 = exe;
    std::string logFolder = ToUtf8(LogFolder());
    char* argv[] = {argv0.data(), logFolder.data(), nullptr};

    // The logger gets a process group of its own: a Ctrl-C or a hang-up the terminal sends to
    // the program's group must reach the program, which ends its logger in order, and not kill
    // the logger before the program's last lines are written.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return StartResult::Missing;

    const int timeout = c.timeoutMs.load();
    int fd = -1;
    bool exited = false;
    WaitUntil(
        [&] {
            if (TryReap(pid)) {
                exited = true;
                return true;
            }
            fd = ConnectToLogger(socketPath, pid, timeout);
            return fd >= 0;
        },
        timeout, 50);
    if (fd < 0) {
        // Started but never ready: the run goes on without a log, as with a logger window not found.
        if (!exited)
            StopProcess(pid, 0);
        unlink(socketPath.c_str()); // a logger that died before accepting leaves its name behind
        return StartResult::NotReady;
    }
    c.started = true;
    std::lock_guard lock(c.sendMutex);
    c.fd = fd;
    c.pid = pid;
    return StartResult::Running;
}

} // namespace

bool StartLogger() {
    Channel& c = TheChannel();
    bool showMissing = false;
    StartResult result;
    {
        std::lock_guard control(c.controlMutex);
        const bool running = LoggerRunning();
        result = StartLoggerLocked(c);
        if (result == StartResult::Running && !running)
            c.restartUsed = false;
        if (result == StartResult::Missing && !c.missingShown)
            showMissing = c.missingShown = true;
    }
    // Shown outside the lock: a message box runs an event loop.
    if (showMissing)
        ShowNotice(QString::fromLatin1(kLoggerMissingText), {}, NoticeOk, NoticeCritical);
    return result == StartResult::Running;
}

void StopLogger(const QString& text) {
    Channel& c = TheChannel();
    std::lock_guard control(c.controlMutex);
    if (!c.started)
        return; // no end record without a started logger
    c.started = false;
    const QString line = CutUtf16(text, kLogTextChars);
    Notify(LogEnd, line);
    auto record = std::make_unique<LogRecord>();
    FillRecord(*record, LogEnd, line);
    int fd = -1;
    pid_t pid = 0;
    {
        std::lock_guard lock(c.sendMutex);
        const bool delivered = SendLocked(c, *record);
        pid = c.pid;
        c.pid = 0;
        if (delivered) {
            fd = c.fd;
            c.fd = -1;
        }
    }
    const int timeout = c.timeoutMs.load();
    if (fd >= 0) {
        // The logger closes its end after writing the end record: wait for that, bounded.
        WaitUntil(
            [fd] {
                if (!PollReadable(fd, 0))
                    return false;
                char byte;
                return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
            },
            timeout, 50);
        close(fd);
    }
    StopProcess(pid, fd >= 0 ? timeout : 0);
}

namespace {

// The crash path runs in a signal handler: static storage, no allocation, no Qt.
LogRecord g_crashRecord;

void Utf8IntoRecord(const char* text, char16_t* out, int maxUnits) {
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    int n = 0;
    while (*p && n < maxUnits) {
        char32_t c = 0xFFFD;
        int extra = 0;
        if (*p < 0x80) {
            c = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            c = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            c = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            c = *p & 0x07;
            extra = 3;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            if (n + 2 > maxUnits)
                break;
            out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] =
                c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) ? char16_t(0xFFFD) : static_cast<char16_t>(c);
        }
    }
}

// Sends one record from the crash path; returns the socket when the logger took it, else -1.
int CrashSend(int level, const char* text) {
    Channel& c = TheChannel();
    // The crashing thread may itself hold the lock; wait only briefly for another holder.
    bool locked = false;
    for (int i = 0; i < 100 && !(locked = c.sendMutex.try_lock()); ++i) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    const int fd = c.fd.load();
    bool taken = false;
    if (fd >= 0) {
        std::memset(&g_crashRecord, 0, sizeof g_crashRecord);
        g_crashRecord.level = level;
        Utf8IntoRecord(text, g_crashRecord.text, kLogTextChars);
        char ack = 0;
        taken = send(fd, &g_crashRecord, sizeof g_crashRecord, MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(sizeof g_crashRecord) &&
                PollReadable(fd, c.timeoutMs.load()) && recv(fd, &ack, 1, 0) == 1 && ack == kLogAck;
    }
    if (locked)
        c.sendMutex.unlock();
    return taken ? fd : -1;
}

} // namespace

void WriteLogAfterCrash(int level, const char* utf8Text) {
    CrashSend(level, utf8Text);
}

void StopLoggerAfterCrash(const char* utf8Text) {
    Channel& c = TheChannel();
    const int fd = CrashSend(LogEnd, utf8Text);
    if (fd < 0)
        return;
    c.fd = -1; // later lines of other threads are dropped
    // Wait, bounded, until the logger has written the end record and closed its end.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        const long left = c.timeoutMs.load() - elapsedMs;
        if (left <= 0 || !PollReadable(fd, static_cast<int>(left)))
            return;
        char byte;
        if (recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
            return;
    }
}

} // namespace kvc

namespace {

bool RestartLogger(Channel& c) {
    if (c.restartUsed.exchange(true))
        return false;
    std::lock_guard control(c.controlMutex);
    // A stop in the meantime means the logger was meant to end.
    return c.started && kvc::StartLoggerLocked(c) == kvc::StartResult::Running;
}

} // namespace
