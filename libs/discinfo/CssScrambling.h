#pragma once
// Whether a disc's titles reach this program CSS-scrambled. libdvdread descrambles through
// libdvdcss when that library is installed; without it the title sectors arrive as they are on
// the disc, and a scrambled MPEG-2 pack says so in the scrambling-control bits of its PES headers.
// So a title set whose packs read back with those bits set cannot be played or converted here.
#include <dvdread/dvd_reader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvc::discinfo {

struct ScramblingCheck {
    // Sampled title sectors came back with the PES scrambling-control bits set.
    bool scrambled = false;
    // libdvdcss is loaded in this process (libdvdread loads it when it opens a disc).
    bool descramblerLoaded = false;
};

// Offset in an MPEG-2 pack of its first elementary-stream PES packet (video, MPEG audio or
// private stream 1); nothing for navigation and padding packs, MPEG-1 packs and malformed ones.
std::optional<size_t> FirstElementaryPes(const uint8_t* pack, size_t size);

// True when the first elementary-stream PES packet (video, MPEG audio or private stream 1) of
// an MPEG-2 pack has its scrambling-control bits set (the two bits after "10" in the first
// flags byte). Packs without one are not scrambled.
bool PackScrambled(const uint8_t* pack, size_t size);

// Samples the first sectors and the middle of the title video of the largest title sets of an
// open disc. Reading is all it does: the reader's position in any open file is untouched.
ScramblingCheck CheckScrambling(dvd_reader_t* reader);
// The same for a source (device, mount point, VIDEO_TS folder or its parent, image); a source
// that does not open reads as not scrambled, which leaves the error to whoever opens it next.
ScramblingCheck CheckScrambling(const std::string& source);

// Whether libdvdcss is loaded in this process.
bool DescramblerLoaded();

// What the user reads when a disc cannot be read because its titles are scrambled: how to get
// libdvdcss when it is missing, and that it failed when it is there.
std::string ScrambledDiscText(const ScramblingCheck& check);

} // namespace kvc::discinfo
