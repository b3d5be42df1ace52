#pragma once
// Splits one 2048-byte DVD pack into its PES payloads.
#include <cstddef>
#include <cstdint>

namespace kvc::playback::detail {

constexpr int64_t kNoPts = INT64_MIN;
constexpr size_t kDvdBlockSize = 2048;

enum class PesKind {
    Video,      // MPEG video (0xE0)
    Ac3,        // private stream 1, 0x80-0x87
    Dts,        // private stream 1, 0x88-0x8F
    Lpcm,       // private stream 1, 0xA0-0xA7
    MpegAudio,  // 0xC0-0xC7
    Subpicture, // private stream 1, 0x20-0x3F
};

struct PesPayload {
    PesKind kind = PesKind::Video;
    int stream = 0;                // physical stream number within its kind (audio 0-7, subpicture 0-31)
    int64_t pts = kNoPts;          // 90 kHz, 33-bit value from the PES header
    bool scrambled = false;        // PES scrambling control set (CSS)
    const uint8_t* data = nullptr; // payload for the decoder (DVD sub-stream headers removed)
    size_t size = 0;
};

// Calls sink(const PesPayload&) for every elementary-stream PES packet in the pack. Malformed
// packs end the walk early; returns false in that case.
template <typename Sink> bool ForEachPes(const uint8_t* block, size_t size, Sink&& sink);

// Parses one PES packet starting at p (the 00 00 01 prefix) inside [p, end). Returns the
// packet's total length, 0 when it is malformed. out is filled for elementary streams;
// isElementary tells whether it was one.
size_t ParsePes(const uint8_t* p, const uint8_t* end, PesPayload& out, bool& isElementary);

template <typename Sink> bool ForEachPes(const uint8_t* block, size_t size, Sink&& sink) {
    const uint8_t* p = block;
    const uint8_t* end = block + size;
    if (size < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA) {
        return false;
    }
    if ((p[4] & 0xC0) == 0x40) {
        p += 14 + (p[13] & 7); // MPEG-2 pack header and its stuffing
    } else {
        p += 12; // MPEG-1 pack header
    }
    while (p + 6 <= end) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            return false;
        }
        PesPayload payload;
        bool elementary = false;
        const size_t len = ParsePes(p, end, payload, elementary);
        if (len == 0) {
            return false;
        }
        if (elementary) {
            sink(static_cast<const PesPayload&>(payload));
        }
        p += len;
    }
    return true;
}

} // namespace kvc::playback::detail
