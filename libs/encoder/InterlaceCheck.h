#pragma once
// Tells, picture by picture, whether a picture's two fields were taken at different moments
// (interlaced video) and which of them came first, and sets the picture's interlaced and field
// order flags for the deinterlacer that follows.
//
// Each field of a picture is set against the same field of the pictures before and after it:
// if one field matches its neighbour much better than the other does, the picture was made of
// fields from two moments, and which one matches tells the order. A picture whose lines run
// smoothly into each other is progressive. The measures, thresholds and the agreement over four
// pictures that a new verdict needs are ffmpeg's idet filter's, so every picture gets the flags
// idet would give it. idet also measures repeated fields and keeps running statistics in each
// picture's metadata; a chain that only wants the flags pays for none of that here.
#include "FfmpegHandles.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kvc::encoder {

class InterlaceCheck {
public:
    // How a picture's line differences compare, summed over its three planes.
    struct Measures {
        // How badly the neighbours' lines fit between this picture's own, pairing the fields
        // that top-first order keeps furthest apart in time (prev's top field with this
        // picture's bottom one, next's bottom field with its top one). When the top field does
        // come first, this is the larger of the two gaps.
        int64_t topFirstGap = 0;
        int64_t bottomFirstGap = 0; // the same for bottom-first order
        int64_t lineContrast = 0;   // each of this picture's lines against those above and below
    };
    enum class Kind : uint8_t { TopFirst, BottomFirst, Progressive, Undecided };

    using Use = std::function<bool(AVFrame& picture)>;

    // A reference-counted YUV 4:2:0 picture, with the flags it should keep when nothing can be
    // told. Once the picture after it is here, the one before goes to use with its flags set.
    bool Push(ff::Frame picture, const Use& use);
    // The last picture, judged with itself standing in for the picture after it.
    bool Finish(const Use& use);

    // The measures of cur between prev and next, which may be cur itself.
    static Measures Measure(const AVFrame& prev, const AVFrame& cur, const AVFrame& next);
    // What one picture's measures say on their own.
    static Kind Judge(const Measures& m);

private:
    bool HandOn(const Use& use);

    ff::Frame prev_, cur_, next_;
    std::array<Kind, 4> history_{Kind::Undecided, Kind::Undecided, Kind::Undecided, Kind::Undecided};
    Kind verdict_ = Kind::Undecided;
};

} // namespace kvc::encoder
