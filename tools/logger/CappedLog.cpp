#include "CappedLog.h"

#include "LogWriter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc::logger {

namespace {
// A file renamed away by another logger is found again within this many tries; more means the
// others rotate faster than this one can write, and the line goes where it can.
constexpr int kFollowAttempts = 8;
} // namespace

CappedLog::CappedLog(std::string path, off_t capBytes) : path_(std::move(path)), cap_(capBytes) {
    Reopen();
}

CappedLog::~CappedLog() {
    if (fd_ >= 0)
        close(fd_);
}

bool CappedLog::Reopen() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool CappedLog::StillCurrent() const {
    struct stat mine {
    }, named{};
    return fstat(fd_, &mine) == 0 && stat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

void CappedLog::RotateIfFull(size_t adding) {
    struct stat st {};
    if (fstat(fd_, &st) != 0 || st.st_size == 0 || st.st_size + off_t(adding) <= cap_)
        return;
    flock(fd_, LOCK_EX);
    // Another logger may have rotated while this one waited for the lock.
    if (StillCurrent())
        std::rename(path_.c_str(), (path_ + ".1").c_str());
    flock(fd_, LOCK_UN);
    Reopen();
}

bool CappedLog::Write(std::string_view line) {
    if (fd_ < 0 && !Reopen())
        return false;
    RotateIfFull(line.size());
    for (int attempt = 0; fd_ >= 0; ++attempt) {
        flock(fd_, LOCK_SH);
        if (StillCurrent() || attempt == kFollowAttempts) {
            const bool written = WriteWhole(fd_, line);
            flock(fd_, LOCK_UN);
            return written;
        }
        flock(fd_, LOCK_UN);
        Reopen();
    }
    return false;
}

} // namespace kvc::logger
