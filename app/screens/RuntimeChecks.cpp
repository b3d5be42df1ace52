/*
 * Checks the linked FFmpeg for the WMV2 and WMA v2 encoders, and for an MPEG-2 video decoder
 * together with a primary screen. Each missing result becomes an informational notice, with the
 * wmfsdk entry from ReadLink appended when there is one.
 */
#include "RuntimeChecks.h"

#include "AppSettings.h"
#include "LogChannel.h"
#include "Notice.h"

#include <QGuiApplication>
#include <QScreen>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvc {
namespace {

// The notice text with the address where the missing piece is explained, when link.ini has one.
QString WithLink(const QString& text) {
    // Without a link entry, the notice shows the plain text.
    const auto link = ReadLink(QStringLiteral("wmfsdk"));
    return link ? text + QStringLiteral("\n\n") + *link : text;
}

} // namespace

MediaRuntimes ProbeMediaRuntimes() {
    MediaRuntimes runtimes;
    runtimes.windowsMediaEncoders =
        avcodec_find_encoder(AV_CODEC_ID_WMV2) && avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    // Without a primary screen, video output counts as missing even when the decoder exists.
    runtimes.videoOutput = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO) && QGuiApplication::primaryScreen();
    return runtimes;
}

void ReportMissingRuntimes(const MediaRuntimes& runtimes) {
    if (!runtimes.windowsMediaEncoders)
        ShowNotice(WithLink(QStringLiteral(
                       "To encode WMV and Zune Format should install Windows Media Format SDK.")),
                   QStringLiteral("Note"), NoticeOk, NoticeInformation);
    // Only the missing video output is also written to the log.
    if (!runtimes.videoOutput) {
        WriteLog(LogInfo, "Could not create an instance of the VMR9, so user must intstall dx9.0");
        ShowNotice(WithLink(QStringLiteral("To preview video please download and install Directx 9.0 runtime "
                                           "file. And restart software.")),
                   QStringLiteral("Note"), NoticeOk, NoticeInformation);
    }
}

} // namespace kvc
