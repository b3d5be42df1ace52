/*
 * Parses one PES packet inside a DVD pack: its length, scrambling bit and PTS. For video 0xE0,
 * MPEG audio 0xC0-0xC7 and the subpicture, AC-3, DTS and LPCM sub-streams of private stream 1, it
 * points out at the payload without copying it. ForEachPes treats a return of 0 as a malformed
 * pack; any other value is the length to step over.
 */
#include "PesDemux.h"

namespace kvc::playback::detail {

size_t ParsePes(const uint8_t* p, const uint8_t* end, PesPayload& out, bool& isElementary) {
    isElementary = false;
    if (end - p < 6) {
        return 0;
    }
    const uint8_t id = p[3];
    // Example: length bytes 07 EC give 2028 + 6 = 2034.
    const size_t total = 6 + (size_t(p[4]) << 8 | p[5]);
    // A packet running past the pack's end is malformed.
    if (total > size_t(end - p)) {
        return 0;
    }
    const bool privateStream = id == 0xBD;
    const bool video = id >= 0xE0 && id <= 0xEF;
    const bool mpegAudio = id >= 0xC0 && id <= 0xDF;
    if (!privateStream && !video && !mpegAudio) {
        return total; // system header, padding, navigation packets
    }
    // Other stream kinds are skipped, but their length is still returned so the walk goes on.
    if (total < 9 || (p[6] & 0xC0) != 0x80) {
        return total; // not an MPEG-2 PES header: nothing we can decode
    }
    const uint8_t flags = p[7];
    // Example: p[8] = 5 puts the payload at byte 14.
    const size_t headerEnd = 9 + p[8];
    if (headerEnd > total) {
        return 0;
    }
    out.scrambled = (p[6] & 0x30) != 0;
    out.pts = kNoPts;
    if ((flags & 0x80) && p[8] >= 5) {
        const uint8_t* t = p + 9;
        // The 33 bits are split 3 + 8 + 7 + 8 + 7 across five bytes, with the marker bits dropped.
        out.pts = (int64_t(t[0] >> 1 & 7) << 30) | (int64_t(t[1]) << 22) | (int64_t(t[2] >> 1) << 15) |
                  (int64_t(t[3]) << 7) | (t[4] >> 1);
    }
    const uint8_t* data = p + headerEnd;
    size_t size = total - headerEnd;
    if (video) {
        // Only the first video stream is kept.
        if (id != 0xE0) {
            return total;
        }
        out.kind = PesKind::Video;
        out.stream = 0;
    } else if (mpegAudio) {
        if (id > 0xC7) {
            return total;
        }
        out.kind = PesKind::MpegAudio;
        out.stream = id - 0xC0;
    } else {
        if (size < 1) {
            return total;
        }
        const uint8_t sub = data[0];
        size_t skip = 0;
        if (sub >= 0x20 && sub <= 0x3F) {
            out.kind = PesKind::Subpicture;
            out.stream = sub - 0x20;
            skip = 1;
        } else if (sub >= 0x80 && sub <= 0x87) {
            out.kind = PesKind::Ac3;
            out.stream = sub - 0x80;
            skip = 4; // sub-stream id, frame count, first access unit pointer
        } else if (sub >= 0x88 && sub <= 0x8F) {
            out.kind = PesKind::Dts;
            out.stream = sub - 0x88;
            skip = 4;
        } else if (sub >= 0xA0 && sub <= 0xA7) {
            out.kind = PesKind::Lpcm;
            out.stream = sub - 0xA0;
            // Keep the last three header bytes (quantisation, rate, channels): the LPCM decoder reads them.
            skip = 4;
        } else {
            return total;
        }
        // Too short for its sub-stream header: skipped, not treated as malformed.
        if (size < skip) {
            return total;
        }
        data += skip;
        size -= skip;
    }
    // Points into the caller's pack, so it is valid only while that buffer is.
    out.data = data;
    out.size = size;
    isElementary = true;
    return total;
}

} // namespace kvc::playback::detail
