#include "InterlaceCheck.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

namespace kvc::encoder {
namespace {

// Per line y: how far each of three candidate lines lies from the mean of the lines above and
// below it in the picture, as sums of |above + below - 2 * candidate| over the row.
struct LineSums {
    int64_t prev = 0, cur = 0, next = 0;
};

void SumLineScalar(const uint8_t* above, const uint8_t* below, const uint8_t* prev, const uint8_t* cur,
                   const uint8_t* next, int width, LineSums& sums) {
    int p = 0, c = 0, n = 0;
    for (int x = 0; x < width; ++x) {
        const int around = above[x] + below[x];
        p += std::abs(around - 2 * prev[x]);
        c += std::abs(around - 2 * cur[x]);
        n += std::abs(around - 2 * next[x]);
    }
    sums.prev += p;
    sums.cur += c;
    sums.next += n;
}

// |around - 2 * line| for thirty-two pixels in 16-bit lanes (around is above + below, as low
// and high halves), summed in pairs into 32-bit lanes. The differences reach 510 either way,
// so two of them added stay far inside a lane.
__attribute__((target("avx2"))) inline __m256i Gap(__m256i aroundLo, __m256i aroundHi, const uint8_t* line) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    const __m256i lo = _mm256_unpacklo_epi8(l, zero);
    const __m256i hi = _mm256_unpackhi_epi8(l, zero);
    const __m256i dLo = _mm256_abs_epi16(_mm256_sub_epi16(aroundLo, _mm256_add_epi16(lo, lo)));
    const __m256i dHi = _mm256_abs_epi16(_mm256_sub_epi16(aroundHi, _mm256_add_epi16(hi, hi)));
    return _mm256_madd_epi16(_mm256_add_epi16(dLo, dHi), _mm256_set1_epi16(1));
}

// The same for sixteen pixels, in order, with the lanes that keep set to all ones.
__attribute__((target("avx2"))) inline __m256i Gap16(__m256i around, const uint8_t* line, __m256i keep) {
    const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
    const __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(around, _mm256_add_epi16(l, l)));
    return _mm256_madd_epi16(_mm256_and_si256(d, keep), _mm256_set1_epi16(1));
}

__attribute__((target("avx2"))) inline int64_t Total(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1))));
}

// Rows of at least sixteen pixels: thirty-two at a time, then the rest as sixteen that end at
// the row's end, with the pixels already counted masked off, so nothing past a row is read.
__attribute__((target("avx2"))) void SumLineAvx2(const uint8_t* above, const uint8_t* below,
                                                 const uint8_t* prev, const uint8_t* cur, const uint8_t* next,
                                                 int width, LineSums& sums) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i accPrev = zero, accCur = zero, accNext = zero;
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + x));
        const __m256i aroundLo =
            _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
        const __m256i aroundHi =
            _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
        accPrev = _mm256_add_epi32(accPrev, Gap(aroundLo, aroundHi, prev + x));
        accCur = _mm256_add_epi32(accCur, Gap(aroundLo, aroundHi, cur + x));
        accNext = _mm256_add_epi32(accNext, Gap(aroundLo, aroundHi, next + x));
    }
    while (x < width) {
        const int from = std::min(x, width - 16);
        const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m256i keep = _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(int16_t(x - from - 1)));
        const __m256i around = _mm256_add_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + from))),
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + from))));
        accPrev = _mm256_add_epi32(accPrev, Gap16(around, prev + from, keep));
        accCur = _mm256_add_epi32(accCur, Gap16(around, cur + from, keep));
        accNext = _mm256_add_epi32(accNext, Gap16(around, next + from, keep));
        x = from + 16;
    }
    sums.prev += Total(accPrev);
    sums.cur += Total(accCur);
    sums.next += Total(accNext);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

} // namespace

InterlaceCheck::Measures InterlaceCheck::Measure(const AVFrame& prev, const AVFrame& cur,
                                                 const AVFrame& next) {
    Measures m;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane ? (cur.width + 1) >> 1 : cur.width;
        const int height = plane ? (cur.height + 1) >> 1 : cur.height;
        const int stride = cur.linesize[plane];
        // Two lines stay out at the top and the bottom, where a picture's edges often carry
        // half a line or a line of black that says nothing about its fields.
        for (int y = 2; y < height - 2; ++y) {
            const uint8_t* line = cur.data[plane] + ptrdiff_t(y) * stride;
            LineSums sums;
            const uint8_t* p = prev.data[plane] + ptrdiff_t(y) * prev.linesize[plane];
            const uint8_t* n = next.data[plane] + ptrdiff_t(y) * next.linesize[plane];
            if (kHasAvx2 && width >= 16)
                SumLineAvx2(line - stride, line + stride, p, line, n, width, sums);
            else
                SumLineScalar(line - stride, line + stride, p, line, n, width, sums);
            // On an even line, the previous picture's line belongs to the top field and the
            // next picture's to the bottom one; on an odd line the other way round.
            (y & 1 ? m.bottomFirstGap : m.topFirstGap) += sums.prev;
            (y & 1 ? m.topFirstGap : m.bottomFirstGap) += sums.next;
            m.lineContrast += sums.cur;
        }
    }
    return m;
}

InterlaceCheck::Kind InterlaceCheck::Judge(const Measures& m) {
    // In single precision, as idet compares them, so that the borderline pictures fall the same.
    constexpr float kInterlaced = 1.04f; // one order's gap this much over the other's
    constexpr float kProgressive = 1.5f; // the gap this much over the lines' own contrast
    const float top = float(m.topFirstGap), bottom = float(m.bottomFirstGap);
    if (top > kInterlaced * bottom)
        return Kind::TopFirst;
    if (bottom > kInterlaced * top)
        return Kind::BottomFirst;
    if (bottom > kProgressive * float(m.lineContrast))
        return Kind::Progressive;
    return Kind::Undecided;
}

bool InterlaceCheck::Push(ff::Frame picture, const Use& use) {
    prev_ = std::move(cur_);
    cur_ = std::move(next_);
    next_ = std::move(picture);
    if (!cur_) {
        // The first picture stands in for the one before it.
        cur_.reset(av_frame_clone(next_.get()));
        return cur_ != nullptr;
    }
    return HandOn(use);
}

bool InterlaceCheck::Finish(const Use& use) {
    if (!next_)
        return true;
    ff::Frame last(av_frame_clone(next_.get()));
    const bool ok = last && Push(std::move(last), use);
    prev_.reset();
    cur_.reset();
    next_.reset();
    return ok;
}

bool InterlaceCheck::HandOn(const Use& use) {
    const Kind kind = Judge(Measure(*prev_, *cur_, *next_));
    std::move_backward(history_.begin(), history_.end() - 1, history_.end());
    history_[0] = kind;
    // The decided kinds among the last four, counted only when they all agree.
    Kind newest = Kind::Undecided;
    int agreeing = 0;
    for (const Kind k : history_) {
        if (k == Kind::Undecided)
            continue;
        if (newest == Kind::Undecided)
            newest = k;
        if (k != newest) {
            agreeing = 0;
            break;
        }
        ++agreeing;
    }
    // A first verdict comes from one decided picture; changing it takes at least three, with
    // no other kind among the last four.
    if (verdict_ == Kind::Undecided ? agreeing > 0 : agreeing > 2)
        verdict_ = newest;
    if (verdict_ == Kind::TopFirst || verdict_ == Kind::BottomFirst) {
        cur_->interlaced_frame = 1;
        cur_->top_field_first = verdict_ == Kind::TopFirst;
    } else if (verdict_ == Kind::Progressive) {
        cur_->interlaced_frame = 0;
    }
    return use(*cur_);
}

} // namespace kvc::encoder
