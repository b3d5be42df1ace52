/*
 * Converts disc colour entries between packed YCrCb, RGB and YUVA, and blends 2-bit-coded
 * subpicture images into a packed 4:2:0 picture. CompositeSubpicture clips the image to the
 * picture and blends each covered luma pixel with its code's palette colour. It then blends each
 * chroma sample with the colour at the top-left pixel of its 2x2 block. Pixels inside an active
 * highlight rectangle use the highlight palette, which HighlightPalette builds through ClutToYuva.
 */
#include "Subpicture.h"

#include <algorithm>

namespace kvc::playback::detail {

namespace {
uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline uint8_t Blend(uint8_t under, uint8_t over, uint8_t alpha) {
    // Rounded integer mix: alpha 0 keeps under and alpha 255 gives over; under 0, over 255, alpha
    // 128 gives 32767/255 = 128.
    return static_cast<uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
}
} // namespace

Yuva ClutToYuva(uint32_t entry, int contrast) {
    Yuva c;
    c.y = entry >> 16 & 0xFF;
    c.v = entry >> 8 & 0xFF; // Cr
    c.u = entry & 0xFF;      // Cb
    // Scales the 0..15 nibble to 0..255, so 15 becomes fully opaque and 0 transparent.
    c.a = static_cast<uint8_t>(std::clamp(contrast, 0, 15) * 17);
    return c;
}

uint32_t ClutToRgb(uint32_t entry) {
    const int y = int(entry >> 16 & 0xFF) - 16;
    const int cr = int(entry >> 8 & 0xFF) - 128;
    const int cb = int(entry & 0xFF) - 128;
    // BT.601 in fixed point scaled by 256; Y 235 with Cr and Cb at 128 gives (298*219+128)>>8 =
    // 255 for each channel.
    const int r = (298 * y + 409 * cr + 128) >> 8;
    const int g = (298 * y - 100 * cb - 208 * cr + 128) >> 8;
    const int b = (298 * y + 516 * cb + 128) >> 8;
    return uint32_t(Clamp8(r)) << 16 | uint32_t(Clamp8(g)) << 8 | Clamp8(b);
}

Yuva ArgbToYuva(uint32_t argb) {
    const int r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    Yuva c;
    c.y = Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    c.u = Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    c.v = Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    c.a = argb >> 24 & 0xFF;
    return c;
}

void HighlightPalette(uint32_t colourWord, const uint32_t clut[16], Yuva out[4]) {
    for (int code = 0; code < 4; ++code) {
        // Code 0 takes its colour from bits 16..19 and code 3 from bits 28..31; contrast nibbles
        // sit at the same positions 16 bits lower.
        const int colour = colourWord >> (16 + 4 * code) & 0xF;
        const int contrast = colourWord >> (4 * code) & 0xF;
        out[code] = ClutToYuva(clut[colour], contrast);
    }
}

void CompositeSubpicture(uint8_t* picture, int width, int height, const SubpictureImage& image,
                         const HighlightArea* highlight) {
    if (!image.valid || image.width <= 0 || image.height <= 0) {
        return;
    }
    const bool hl = highlight != nullptr && highlight->on;
    // Clips to the picture, so parts of the image beyond any edge are skipped.
    const int x0 = std::max(image.x, 0), y0 = std::max(image.y, 0);
    const int x1 = std::min(image.x + image.width, width), y1 = std::min(image.y + image.height, height);
    uint8_t* lumaPlane = picture;
    // The planes are packed back to back: Y is width*height bytes, then U and V are each
    // (width/2)*(height/2) bytes.
    uint8_t* uPlane = picture + size_t(width) * height;
    uint8_t* vPlane = uPlane + size_t(width / 2) * (height / 2);
    auto colourAt = [&](int px, int py) -> const Yuva& {
        // Only the low two bits select the palette entry, so any byte indexes within the four
        // colours.
        const uint8_t code = image.codes[size_t(py - image.y) * image.width + (px - image.x)] & 3;
        // The rectangle is inclusive and in picture coordinates, not image coordinates.
        if (hl && px >= highlight->sx && px <= highlight->ex && py >= highlight->sy && py <= highlight->ey) {
            return highlight->palette[code];
        }
        return image.palette[code];
    };
    for (int py = y0; py < y1; ++py) {
        uint8_t* row = lumaPlane + size_t(py) * width;
        for (int px = x0; px < x1; ++px) {
            const Yuva& c = colourAt(px, py);
            if (c.a != 0) {
                row[px] = Blend(row[px], c.y, c.a);
            }
        }
    }
    // Chroma: each 2x2 block takes the colour of its top-left pixel.
    const int cx0 = (x0 + 1) / 2, cy0 = (y0 + 1) / 2;
    // The height/2 and width/2 bounds keep odd picture sizes inside the chroma planes.
    for (int cy = cy0; cy * 2 < y1 && cy < height / 2; ++cy) {
        for (int cx = cx0; cx * 2 < x1 && cx < width / 2; ++cx) {
            const Yuva& c = colourAt(cx * 2, cy * 2);
            if (c.a != 0) {
                const size_t i = size_t(cy) * (width / 2) + cx;
                uPlane[i] = Blend(uPlane[i], c.u, c.a);
                vPlane[i] = Blend(vPlane[i], c.v, c.a);
            }
        }
    }
}

} // namespace kvc::playback::detail
