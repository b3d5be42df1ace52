/*
 * Holds one opencore AMR-NB encoder state: Open turns a bit rate into a mode index and creates the
 * library state, replacing any earlier one, and EncodeFrame encodes one 160-sample frame at that
 * mode. Open must succeed before EncodeFrame is called; the destructor releases the state.
 */
#include "AmrNbEncoder.h"

#include <cstddef>

#include <opencore-amrnb/interf_enc.h>

namespace kvc::encoder {
namespace {
// Rates in bits per second, ascending, indexed by mode number; the index is what EncodeFrame casts
// to the library's Mode.
constexpr int kModeRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
}

AmrNbEncoder::~AmrNbEncoder() {
    if (state_)
        Encoder_Interface_exit(state_);
}

bool AmrNbEncoder::Open(int64_t bitRate) {
    mode_ = 0;
    // The last match wins because the table ascends: Open(10000) picks mode 5 (7950); any rate
    // below 4750 leaves mode 0.
    for (int m = 0; m < 8; ++m)
        if (kModeRates[m] <= bitRate)
            mode_ = m;
    // Reopening releases the previous state first so it is not leaked.
    if (state_)
        Encoder_Interface_exit(state_);
    state_ = Encoder_Interface_init(0);
    return state_ != nullptr;
}

std::vector<uint8_t> AmrNbEncoder::EncodeFrame(const int16_t* samples) {
    // 32 bytes hold the largest (12.2 kbit/s) frame with its header byte.
    std::vector<uint8_t> out(64);
    int n = Encoder_Interface_Encode(state_, static_cast<Mode>(mode_), samples, out.data(), 0);
    if (n <= 0)
        return {};
    // n is the number of bytes written; the vector is shrunk to exactly that.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int AmrNbEncoder::ModeBitRate() const {
    return kModeRates[mode_];
}

} // namespace kvc::encoder
