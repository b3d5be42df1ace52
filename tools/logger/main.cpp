// ZUZuv: the logger process. The application starts it with the socket path in KVC_LOG_SOCKET and
// the log folder as the one argument, connects, and sends one LogRecord per log line; each record is
// written to "ZUZuv.txt" in that folder ("Log/" beside this executable without the argument) and
// acknowledged (the file is kept under a cap by a ".1" backup, CappedLog.h). A level-2 record is
// written last and ends the process; so does the application closing its end.
#include "CappedLog.h"
#include "LogRecord.h"
#include "LogWriter.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// An application that started us but never connects has died; do not linger.
constexpr int kAcceptTimeoutMs = 30000;

std::string SocketPath() {
    if (const char* path = std::getenv(kvc::kLogSocketEnv); path && *path)
        return path;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    return folder + "/ZUZuvAPP-" + std::to_string(getppid());
}

int Listen(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    unlink(path.c_str()); // a stale socket of an earlier run with the same name
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int AcceptOne(int listenFd) {
    pollfd p{listenFd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, kAcceptTimeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR)
            continue;
        return fd;
    }
}

// Appended to, never emptied: the loggers of other runs (a second program, an earlier start that is
// still running) write into the same file, and their lines must survive this start.
std::string LogFilePath(const std::string& folder) {
    kvc::logger::MakeFolders(folder);
    return folder + (folder.ends_with('/') ? "" : "/") + "ZUZuv.txt";
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string path = SocketPath();
    const int listenFd = Listen(path);
    if (listenFd < 0) {
        std::fprintf(stderr, "ZUZuv: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    // Without a log file the records are still taken, so the application never waits on us.
    const std::string folder =
        argc > 1 && *argv[1] ? std::string(argv[1]) : kvc::logger::ExecutableFolder() + "Log";
    kvc::logger::CappedLog log(LogFilePath(folder), kvc::logger::kLogCapBytes);
    if (!log.IsOpen())
        std::fprintf(stderr, "ZUZuv: cannot open the log file: %s\n", std::strerror(errno));

    const int fd = AcceptOne(listenFd);
    close(listenFd);
    unlink(path.c_str());
    if (fd < 0)
        return 1;
    if (send(fd, &kvc::kLogReady, 1, MSG_NOSIGNAL) != 1)
        return 1;

    static kvc::LogRecord record;
    for (;;) {
        std::memset(&record, 0, sizeof record);
        const ssize_t n = recv(fd, &record, sizeof record, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the application closed its end or died
        if (n < static_cast<ssize_t>(sizeof record.level))
            record.level = 0; // a short packet: its bytes are text at best; keep what arrived
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // Written at once, unbuffered: a line written just before the application crashes must
        // survive.
        log.Write(kvc::logger::FormatLine(record, now));
        if (send(fd, &kvc::kLogAck, 1, MSG_NOSIGNAL) != 1)
            break;
        if (record.level == kvc::kLogLevelEnd)
            break;
    }
    close(fd);
    return 0;
}
