#pragma once
// What the title list needs to know of the selected output profile.
#include <QString>
#include <functional>
#include <optional>

namespace kvc::disc {

struct ProfileFacts {
    int profileId = 0;         // GlobalProfileID
    QString format;            // format identifier, e.g. "mp4", "wav", "3ggp"
    QString ext;               // extension of the output file, without the dot
    int audioBitrateCount = 0; // value-list count of the audio bitrate; 0 = no such parameter
    QString audioBitrate;      // current value, kbit/s as decimal text
    int videoBitrateCount = 0;
    QString videoBitrate; // kbit/s, or a constant quality such as "CRF 23"
    QString videoCodec;   // current video codec value, e.g. "h265"
    QString videoSize;    // current frame size "WxH", or "Original"
    QString audioCodec;   // current audio codec value, e.g. "amr_nb"
};

// Returns the selected profile, or nothing when no profile is selected.
using ProfileSource = std::function<std::optional<ProfileFacts>()>;

} // namespace kvc::disc
