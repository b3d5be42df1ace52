#pragma once
// The log file with a size cap, so that long batches and many runs cannot fill the disk: when a
// line would take it past the cap, the file is renamed to "<name>.1" (replacing the older one)
// and a new file is begun. Loggers of other programs append to the same file at the same time;
// each line is written under a shared flock on the file and the rename under an exclusive one,
// and a logger whose file was renamed away by another follows to the new file before writing,
// so no line lands in a file after its rotation and none is cut or lost by one.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kvc::logger {

// About 4 MB, before a rotation.
inline constexpr off_t kLogCapBytes = off_t(4) << 20;

class CappedLog {
public:
    CappedLog(std::string path, off_t capBytes);
    ~CappedLog();
    CappedLog(const CappedLog&) = delete;
    CappedLog& operator=(const CappedLog&) = delete;

    // False while the file cannot be opened (the reason is in errno).
    bool IsOpen() const { return fd_ >= 0; }
    // Appends line in one write (see WriteWhole). False when it cannot be written.
    bool Write(std::string_view line);

private:
    bool Reopen();
    // Whether fd_ is still the file at path_.
    bool StillCurrent() const;
    void RotateIfFull(size_t adding);

    std::string path_;
    off_t cap_;
    int fd_ = -1;
};

} // namespace kvc::logger
