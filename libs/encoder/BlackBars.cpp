#include "BlackBars.h"

#include <algorithm>

namespace kvc::encoder {

namespace {

// Video black is 16; bars of a real disc are a little noisy and never quite even.
constexpr int kBlackMean = 32;   // a line this dark on average may be bar
constexpr int kBrightLevel = 64; // a pixel this bright is picture
constexpr int kBrightShare = 50; // more than 1 in 50 bright pixels make a line picture

// Whether count pixels from start, step apart, are black enough to be bar.
bool BlackLine(const uint8_t* start, int count, int step) {
    int sum = 0;
    int bright = 0;
    for (int i = 0; i < count; ++i) {
        const int value = start[static_cast<size_t>(i) * step];
        sum += value;
        bright += value >= kBrightLevel ? 1 : 0;
    }
    return sum <= kBlackMean * count && bright * kBrightShare <= count;
}

struct Content {
    int top, bottom, left, right; // the first and last rows and columns that are not bar
};

std::optional<Content> ContentOf(const LumaPicture& p) {
    const uint8_t* data = p.luma.data();
    const auto row = [&](int y) { return BlackLine(data + static_cast<size_t>(y) * p.width, p.width, 1); };
    const auto column = [&](int x) { return BlackLine(data + x, p.height, p.width); };
    Content c{0, p.height - 1, 0, p.width - 1};
    while (c.top < p.height && row(c.top))
        ++c.top;
    if (c.top == p.height)
        return std::nullopt; // all black: it tells nothing about the bars
    while (row(c.bottom))
        --c.bottom;
    while (column(c.left))
        ++c.left;
    while (column(c.right))
        --c.right;
    return c;
}

} // namespace

std::optional<BarCrop> DetectBlackBars(const std::vector<LumaPicture>& pictures) {
    std::optional<Content> all;
    int width = 0;
    int height = 0;
    for (const LumaPicture& p : pictures) {
        if (p.width <= 0 || p.height <= 0 || p.luma.size() != static_cast<size_t>(p.width) * p.height)
            return std::nullopt;
        if (width == 0) {
            width = p.width;
            height = p.height;
        } else if (p.width != width || p.height != height) {
            return std::nullopt;
        }
        const std::optional<Content> c = ContentOf(p);
        if (!c)
            continue;
        if (!all) {
            all = c;
            continue;
        }
        all->top = std::min(all->top, c->top);
        all->bottom = std::max(all->bottom, c->bottom);
        all->left = std::min(all->left, c->left);
        all->right = std::max(all->right, c->right);
    }
    if (!all)
        return std::nullopt;
    // Even edges, moved outwards so that no line of picture is lost: of a bar of 61 rows, 60 go.
    BarCrop crop;
    crop.x = all->left & ~1;
    crop.y = all->top & ~1;
    crop.width = std::min((all->right + 2) & ~1, width) - crop.x;
    crop.height = std::min((all->bottom + 2) & ~1, height) - crop.y;
    return crop;
}

} // namespace kvc::encoder
