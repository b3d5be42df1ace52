/*
 * Collects name and version pairs for the libraries in use. FFmpeg, Qt and libdvdnav are asked
 * through their own version calls. x264 is found by the file name of its loaded shared object, and
 * LAME by looking up its version function in the running process. libdvdread and opencore-amrnb
 * come from build-time constants.
 */
#include "LibraryVersions.h"

#include <QRegularExpression>
#include <QtGlobal>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/version.h>
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include <dlfcn.h>
#include <link.h>

namespace kvc {

namespace {

// x264 tells its build only through its file name ("libx264.so.164"); find it among the loaded
// objects.
QString LoadedX264Build() {
    QString build;
    // dl_iterate_phdr calls the lambda for each loaded object until it returns nonzero.
    // "/usr/lib/libx264.so.164" matches and gives "build 164" and stops the walk; without any
    // match, build stays empty.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static const QRegularExpression soName(QStringLiteral("/libx264\\.so\\.(\\d+)$"));
            const QRegularExpressionMatch match = soName.match(QString::fromLocal8Bit(info->dlpi_name));
            if (!match.hasMatch())
                return 0;
            *static_cast<QString*>(data) = QStringLiteral("build %1").arg(match.captured(1));
            return 1;
        },
        &build);
    return build;
}

// LAME comes in with libavcodec; ask it only when it is loaded.
QString LoadedLameVersion() {
    using VersionFunction = const char* (*)();
    // RTLD_DEFAULT searches every object already loaded, so a null result just means LAME is not
    // in the process, and the version is left empty.
    auto version = reinterpret_cast<VersionFunction>(dlsym(RTLD_DEFAULT, "get_lame_version"));
    return version ? QString::fromLatin1(version()) : QString();
}

QString LibavcodecVersion() {
    // avcodec_version packs major, minor and micro into one number, which the AV_VERSION macros
    // take apart again.
    const unsigned v = avcodec_version();
    return QStringLiteral("%1 (libavcodec %2.%3.%4)")
        .arg(QString::fromLatin1(av_version_info()))
        .arg(AV_VERSION_MAJOR(v))
        .arg(AV_VERSION_MINOR(v))
        .arg(AV_VERSION_MICRO(v));
}

} // namespace

std::vector<LibraryVersion> UsedLibraryVersions() {
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("FFmpeg"), LibavcodecVersion()},
        {QStringLiteral("libdvdnav"), QString::fromLatin1(dvdnav_version())},
        {QStringLiteral("libdvdread"), QStringLiteral(DVDREAD_VERSION_STRING)},
        {QStringLiteral("x264"), LoadedX264Build()},
        {QStringLiteral("LAME"), LoadedLameVersion()},
        {QStringLiteral("opencore-amrnb"), QStringLiteral(KVC_AMRNB_VERSION)},
    };
}

} // namespace kvc
