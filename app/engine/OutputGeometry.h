#pragma once
// The size of the output frame, the size of the picture inside it (for letter- or
// pillar-boxing) and the crop to apply, from the source video, the player's crop rectangle,
// the profile's size and aspect values and the "Video Aspect option" setting.
#include <cstdint>
#include <string>

namespace kvc::engine {

struct GeometryInput {
    float displayAspect = 0.0f; // m_ulAspectX / m_ulAspectY
    bool crop = false;          // any of the four crop values non-zero
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropRight = 0;   // crop x + crop width
    int32_t cropBottom = 0;  // crop y + crop height
    std::string sizeValue;   // "Original" or "<W>x<H>"
    std::string aspectValue; // "Keep original aspect rate", "16:9", "4:3", ...
    int32_t profileId = 0;
    int32_t videoAspectOption = 0;
};

struct GeometryResult {
    bool ok = false;
    std::string error;       // why the input was refused when !ok
    std::string frameSize;   // "%dx%d", or "Original"
    std::string pictureSize; // "%dx%d"
    std::string cropText;    // "%d:%d:%d:%d" or empty
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
};

inline constexpr const char* kOriginalSize = "Original";
inline constexpr const char* kKeepAspect = "Keep original aspect rate";

GeometryResult ComputeOutputGeometry(const GeometryInput& in);

} // namespace kvc::engine
