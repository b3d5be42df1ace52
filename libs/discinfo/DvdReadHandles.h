#pragma once
// Owning handles for the libdvdread objects: each is closed by its matching function exactly once.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <memory>

namespace kvc::discinfo {

struct ReaderCloser {
    void operator()(dvd_reader_t* reader) const { DVDClose(reader); }
};
struct IfoCloser {
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
struct FileCloser {
    void operator()(dvd_file_t* file) const { DVDCloseFile(file); }
};
using ReaderPtr = std::unique_ptr<dvd_reader_t, ReaderCloser>;
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;
using FilePtr = std::unique_ptr<dvd_file_t, FileCloser>;

} // namespace kvc::discinfo
