#pragma once
// Where a YUV 4:2:0 picture is written: three planes, each with its own line length, so that the
// picture can go straight into memory laid out for the filters and the scaler.
#include <cstdint>

namespace kvc::encoder {

struct PictureDest {
    uint8_t* planes[3] = {};
    int strides[3] = {}; // bytes from one line of a plane to the next
    int width = 0;       // of the luma plane; the chroma planes have half as many columns and lines
    int height = 0;
};

// A picture packed without padding at base: Y, then U, then V.
PictureDest PackedPicture(uint8_t* base, int width, int height);

// Copies a packed picture of width x height into dest. A picture larger than dest is cut at its
// right and bottom edges; one smaller leaves the rest of dest as it was.
void CopyPackedPicture(const uint8_t* packed, int width, int height, const PictureDest& dest);

} // namespace kvc::encoder
