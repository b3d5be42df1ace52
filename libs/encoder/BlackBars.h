#pragma once
// Finds the black bars of a title (letterbox above and below, pillarbox left and right) from
// pictures sampled across it, and proposes the crop that removes only them: what any sampled
// picture shows stays, so a dark scene never cuts into the picture.
#include <cstdint>
#include <optional>
#include <vector>

namespace kvc::encoder {

// One picture's brightness, row after row.
struct LumaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma; // width x height
};

// A crop in the pictures' pixels; x, y, width and height are even.
struct BarCrop {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const BarCrop&) const = default;
};

// The crop that removes the bars all pictures share; nothing when no picture shows anything
// but black, or the pictures differ in size. A title without bars gives the whole picture.
std::optional<BarCrop> DetectBlackBars(const std::vector<LumaPicture>& pictures);

} // namespace kvc::encoder
