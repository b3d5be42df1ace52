#pragma once
// Where the navigator stands, as its events told the reader: mirrored for the info queries,
// the events and the video pipeline (menu highlight, palette, subtitles, stills).
#include "PlaybackTypes.h"
#include "Subpicture.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kvc::playback::detail {

struct NavigatorState {
    mutable std::mutex mutex;
    // All guarded by mutex.
    Domain domain = kDomainStop;
    uint32_t title = 0, chapter = 0;
    uint32_t buttons = 0, selectedButton = 0;
    int audioLogical = 0, spuLogical = 0;
    int audioOverride = -1, spuOverride = -1; // the user's choice until the title set changes
    bool subtitlesOn = false;
    uint32_t uops = 0;
    uint32_t angles = 1, angle = 1;
    bool inStill = false;
    int64_t presentedTitle90k = -1; // title time of the picture presented last
    uint32_t clut[16] = {};
    HighlightArea highlight; // the selected button's area and colours
    uint64_t highlightVersion = 0;
    bool menuDomain = false;
    // Written under mutex by the reader; the video decoder reads it without.
    std::atomic<uint32_t> fps{30};
    // The host's option: the presenter reports the title time once a second.
    std::atomic<bool> timeEvents{true};
};

} // namespace kvc::playback::detail
