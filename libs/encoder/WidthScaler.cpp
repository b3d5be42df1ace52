#include "WidthScaler.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace kvc::encoder {
namespace {

constexpr int kFractionBits = 14;
constexpr int kOne = 1 << kFractionBits;
constexpr int kGroup = 8;       // output pixels made from one sixteen-pixel load
constexpr int kWindow = 16;     // source pixels in that load
constexpr uint8_t kZero = 0x80; // a shuffle index that yields a zero byte

// The bicubic kernel with B = 0 and C = 0.6: a cubic through 1 at 0 and 0 at 1 and 2, with
// slightly negative lobes that keep edges sharp.
double Cubic(double x) {
    x = std::fabs(x);
    if (x < 1)
        return (1.4 * x - 2.4) * x * x + 1;
    if (x < 2)
        return ((-0.6 * x + 3) * x - 4.8) * x + 2.4;
    return 0;
}

} // namespace

WidthScaler::WidthScaler(int fromWidth, int toWidth) : toWidth_(toWidth) {
    if (fromWidth < 1 || toWidth < 1)
        return;
    const double ratio = double(fromWidth) / toWidth;
    // Narrowing widens the kernel by the ratio, so that every source pixel counts.
    const double stretch = std::max(ratio, 1.0);
    const double radius = 2 * stretch;
    // An even number, for the vector loop's pairs of taps, unless the row is narrower still.
    taps_ = int(std::ceil(2 * radius));
    taps_ = std::min(taps_ + (taps_ & 1), fromWidth);
    start_.resize(size_t(toWidth));
    weights_.assign(size_t(toWidth) * taps_, 0);
    std::vector<double> w(static_cast<size_t>(taps_));
    for (int x = 0; x < toWidth; ++x) {
        // Pixel centres line up: output pixel x covers source pixels around this position.
        const double centre = (x + 0.5) * ratio - 0.5;
        const int first = int(std::floor(centre - radius)) + 1;
        const int start = std::clamp(first, 0, fromWidth - taps_);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0;
        for (int j = first; j < first + taps_; ++j) {
            const double k = Cubic((j - centre) / stretch);
            // Beyond the edges the edge pixel repeats.
            w[size_t(std::clamp(j, 0, fromWidth - 1) - start)] += k;
            sum += k;
        }
        int* fixed = &weights_[size_t(x) * taps_];
        int total = 0, largest = 0;
        for (int t = 0; t < taps_; ++t) {
            fixed[t] = int(std::lround(w[size_t(t)] / sum * kOne));
            total += fixed[t];
            if (fixed[t] > fixed[largest])
                largest = t;
        }
        fixed[largest] += kOne - total; // rounding must not brighten or darken a flat area
        start_[size_t(x)] = start;
    }

    // The vector loop makes sixteen output pixels at a time, two groups of eight, each group
    // from sixteen source pixels loaded at once. A row's last sixteen end at its last pixel and
    // may make some pixels a second time, with the same result; a group near the row's end
    // loads the source's last sixteen pixels, so nothing past the row is read.
    if (toWidth < 2 * kGroup || fromWidth < kWindow)
        return;
    for (int first = 0; first < toWidth; first += 2 * kGroup)
        pairOutput_.push_back(std::min(first, toWidth - 2 * kGroup));
    const int tapPairs = taps_ / 2;
    for (const int first : pairOutput_) {
        int base[2];
        for (int lane = 0; lane < 2; ++lane) {
            const int n0 = first + lane * kGroup;
            base[lane] = std::min(start_[size_t(n0)], fromWidth - kWindow);
            for (int n = n0; n < n0 + kGroup; ++n)
                if (start_[size_t(n)] - base[lane] + taps_ > kWindow)
                    return; // too steep: a group's taps spread wider than one load
            groupStart_.push_back(base[lane]);
        }
        for (int p = 0; p < tapPairs; ++p)
            for (int half = 0; half < 2; ++half) {
                // One register: the first group in its low lane, the second in its high lane,
                // four output pixels each, every pixel's two taps as 16-bit words.
                for (int lane = 0; lane < 2; ++lane)
                    for (int o = 0; o < 4; ++o) {
                        const int n = first + lane * kGroup + half * 4 + o;
                        const int at = start_[size_t(n)] - base[lane] + 2 * p;
                        const uint8_t bytes[4] = {uint8_t(at), kZero, uint8_t(at + 1), kZero};
                        shuffles_.insert(shuffles_.end(), bytes, bytes + 4);
                    }
                for (int lane = 0; lane < 2; ++lane)
                    for (int o = 0; o < 4; ++o) {
                        const size_t n = size_t(first + lane * kGroup + half * 4 + o);
                        pairWeights_.push_back(int16_t(weights_[n * taps_ + 2 * p]));
                        pairWeights_.push_back(int16_t(weights_[n * taps_ + 2 * p + 1]));
                    }
            }
    }
    usable_ = __builtin_cpu_supports("avx2");
}

uint8_t WidthScaler::Pixel(const uint8_t* srcRow, int x) const {
    const uint8_t* from = srcRow + start_[size_t(x)];
    const int* w = &weights_[size_t(x) * taps_];
    int sum = 0;
    for (int t = 0; t < taps_; ++t)
        sum += w[t] * from[t];
    return uint8_t(std::clamp((sum + kOne / 2) >> kFractionBits, 0, 255));
}

void WidthScaler::Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows) const {
    if (usable_) {
        ScaleRowsAvx2(src, srcStride, dst, dstStride, rows);
        return;
    }
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < toWidth_; ++x)
            dst[y * dstStride + x] = Pixel(src + y * srcStride, x);
}

__attribute__((target("avx2"))) void WidthScaler::ScaleRowsAvx2(const uint8_t* src, int srcStride,
                                                                uint8_t* dst, int dstStride, int rows) const {
    const int tapPairs = taps_ / 2;
    const size_t pairs = pairOutput_.size();
    const __m256i half = _mm256_set1_epi32(kOne / 2);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = src + ptrdiff_t(y) * srcStride;
        uint8_t* out = dst + ptrdiff_t(y) * dstStride;
        const auto* shuffle = reinterpret_cast<const __m256i*>(shuffles_.data());
        const auto* weight = reinterpret_cast<const __m256i*>(pairWeights_.data());
        for (size_t q = 0; q < pairs; ++q) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + groupStart_[2 * q]));
            const __m128i second =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + groupStart_[2 * q + 1]));
            const __m256i pixels = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
            __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
            for (int p = 0; p < tapPairs; ++p, shuffle += 2, weight += 2) {
                const __m256i a = _mm256_shuffle_epi8(pixels, _mm256_loadu_si256(shuffle));
                const __m256i b = _mm256_shuffle_epi8(pixels, _mm256_loadu_si256(shuffle + 1));
                low = _mm256_add_epi32(low, _mm256_madd_epi16(a, _mm256_loadu_si256(weight)));
                high = _mm256_add_epi32(high, _mm256_madd_epi16(b, _mm256_loadu_si256(weight + 1)));
            }
            low = _mm256_srai_epi32(_mm256_add_epi32(low, half), kFractionBits);
            high = _mm256_srai_epi32(_mm256_add_epi32(high, half), kFractionBits);
            // Per lane: the group's eight pixels as words, then as bytes; the two lanes' bytes
            // side by side make the sixteen output pixels.
            const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(low, high), _mm256_setzero_si256());
            const __m256i joined = _mm256_permute4x64_epi64(bytes, 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pairOutput_[q]),
                             _mm256_castsi256_si128(joined));
        }
    }
}

} // namespace kvc::encoder
