#pragma once
// DVD subpicture images (2-bit codes with a four-colour palette) and their compositing into a
// planar 4:2:0 picture, including menu button highlights.
#include <cstdint>
#include <vector>

namespace kvc::playback::detail {

struct Yuva {
    uint8_t y = 16, u = 128, v = 128, a = 0;
};

// One decoded subpicture: codes 0..3 per pixel (background, pattern, emphasis 1, emphasis 2).
struct SubpictureImage {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> codes; // width * height
    Yuva palette[4];
    int64_t start = 0;       // stream time, 90 kHz
    int64_t end = INT64_MAX; // INT64_MAX: until replaced
    bool forced = false;     // shown whether or not subtitles are on (menus)
    bool valid = false;
};

// The selected button's rectangle (inclusive) and the colours its codes take.
struct HighlightArea {
    bool on = false;
    int sx = 0, sy = 0, ex = 0, ey = 0;
    Yuva palette[4];
};

// A colour-lookup entry of the disc (0x00YYCrCb) with a contrast nibble (0..15).
Yuva ClutToYuva(uint32_t entry, int contrast);
// BT.601 studio-range conversions used to hand the disc's palette to the decoder and back.
uint32_t ClutToRgb(uint32_t entry);
Yuva ArgbToYuva(uint32_t argb);
// Highlight colours from a button colour word: colour nibbles in bits 31..16 (emphasis 2,
// emphasis 1, pattern, background), contrast nibbles in bits 15..0, looked up in the CLUT.
void HighlightPalette(uint32_t colourWord, const uint32_t clut[16], Yuva out[4]);

// Blends the image into the 4:2:0 picture (planes packed, no padding). Pixels inside the
// highlight rectangle take the highlight's palette when it is on.
void CompositeSubpicture(uint8_t* picture, int width, int height, const SubpictureImage& image,
                         const HighlightArea* highlight);

} // namespace kvc::playback::detail
