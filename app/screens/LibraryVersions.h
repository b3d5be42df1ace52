#pragma once
// The libraries the application is built on and the versions in use, for the About box and
// reports.
#include <QString>

#include <vector>

namespace kvc {

struct LibraryVersion {
    QString name;
    QString version; // empty when the library is not loaded or tells no version
};

// Qt, FFmpeg, libdvdnav, libdvdread, x264, LAME and opencore-amrnb, in that order. Versions are
// asked of the loaded libraries where they can tell it; libdvdread and opencore-amrnb have no such
// call and report the version the application was built against.
std::vector<LibraryVersion> UsedLibraryVersions();

} // namespace kvc
