#pragma once
// AMR-NB speech encoding through libopencore-amrnb: 8 kHz mono 16-bit input in frames of 160
// samples, each encoded into one storage-format frame (table-of-contents byte plus speech bits),
// which is also the packet layout the 3GP and raw AMR muxers expect.
#include <cstdint>
#include <vector>

namespace kvc::encoder {

class AmrNbEncoder {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kFrameSamples = 160;

    AmrNbEncoder() = default;
    ~AmrNbEncoder();
    AmrNbEncoder(const AmrNbEncoder&) = delete;
    AmrNbEncoder& operator=(const AmrNbEncoder&) = delete;

    // Picks the highest mode not above the requested rate (bits per second); false when the
    // library cannot create its state.
    bool Open(int64_t bitRate);
    // Encodes exactly kFrameSamples samples; returns the frame bytes (empty on failure).
    std::vector<uint8_t> EncodeFrame(const int16_t* samples);
    // The rate of the chosen mode in bits per second.
    int ModeBitRate() const;

private:
    void* state_ = nullptr;
    int mode_ = 7;
};

} // namespace kvc::encoder
