#pragma once
// The two media checks made at start-up: whether this build can write the Windows Media
// formats, and whether a video can be decoded and shown. Each missing piece gets a notice, and
// the application goes on.
#include <functional>

namespace kvc {

struct MediaRuntimes {
    bool windowsMediaEncoders = false; // WMV and WMA encoders in the linked FFmpeg
    bool videoOutput = false;          // an MPEG-2 decoder and a screen to show the video on
};

MediaRuntimes ProbeMediaRuntimes();

// Shows the notice of each missing runtime (and logs the video one), in that order.
void ReportMissingRuntimes(const MediaRuntimes& runtimes);

} // namespace kvc
