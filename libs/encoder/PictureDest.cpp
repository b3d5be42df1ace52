/*
 * Lays out a packed YUV 4:2:0 picture as three planes and copies such a picture into a PictureDest
 * plane by plane, with chroma planes at half width and half height. Both functions use the same
 * packing: Y at the base, U after width*height bytes, V a quarter of that further on.
 */
#include "PictureDest.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kvc::encoder {

PictureDest PackedPicture(uint8_t* base, int width, int height) {
    PictureDest dest;
    // For 720x480, luma is 345600 bytes, so U starts at 345600 and V at 345600 + 86400 = 432000.
    const size_t luma = size_t(width) * height;
    dest.planes[0] = base;
    dest.planes[1] = base + luma;
    dest.planes[2] = base + luma + luma / 4;
    dest.strides[0] = width;
    dest.strides[1] = width / 2;
    dest.strides[2] = width / 2;
    dest.width = width;
    dest.height = height;
    return dest;
}

void CopyPackedPicture(const uint8_t* packed, int width, int height, const PictureDest& dest) {
    const size_t luma = size_t(width) * height;
    const uint8_t* planes[3] = {packed, packed + luma, packed + luma + luma / 4};
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int from = width >> shift;
        const int columns = std::min(from, dest.width >> shift);
        const int lines = std::min(height >> shift, dest.height >> shift);
        if (columns <= 0 || !dest.planes[plane])
            continue;
        // When the destination's lines are exactly as long as the source's, each plane is
        // contiguous on both sides, so one copy moves the whole plane.
        if (columns == from && dest.strides[plane] == from) {
            std::memcpy(dest.planes[plane], planes[plane], size_t(from) * lines);
            continue;
        }
        for (int y = 0; y < lines; ++y)
            std::memcpy(dest.planes[plane] + size_t(y) * dest.strides[plane],
                        planes[plane] + size_t(y) * from, size_t(columns));
    }
}

} // namespace kvc::encoder
