#pragma once
// Plain types shared by the playback library's interfaces: result codes, DVD time codes,
// domains, command flags, rectangles and stream attributes.
#include <cstdint>

namespace kvc::playback {

// Results keep the small-integer convention of the player core: 0 is plain success, 1 is
// success with nothing done, negative values are failures (logged with %d by callers).
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFalse = 1;
constexpr Result kFail = static_cast<int32_t>(0x80004005);
constexpr Result kInvalidArg = static_cast<int32_t>(0x80070057);
constexpr Result kNotImplemented = static_cast<int32_t>(0x80004001);
constexpr Result kTimeout = static_cast<int32_t>(0x80004004);
constexpr Result kWrongState = static_cast<int32_t>(0x8004022A);
// The disc's user-operation flags or the navigator refused the operation.
constexpr Result kOperationInhibited = static_cast<int32_t>(0x80040276);
// The operation is not possible in the current domain (for example a button outside a menu).
constexpr Result kInvalidDomain = static_cast<int32_t>(0x80040277);
constexpr Result kNoButton = static_cast<int32_t>(0x80040278);
// Not possible at this moment, for example releasing a still that waits for a menu button.
constexpr Result kUnexpected = static_cast<int32_t>(0x8000FFFF);

inline bool Succeeded(Result r) {
    return r >= 0;
}

// DVD domains, numbered as the player core stores them.
enum Domain : int32_t {
    kDomainFirstPlay = 1,
    kDomainVideoManagerMenu = 2,
    kDomainVideoTitleSetMenu = 3,
    kDomainTitle = 4,
    kDomainStop = 5,
};

// Hours, minutes, seconds, frames; packed into one 32-bit value with hours in the lowest byte.
struct HmsfTimecode {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;

    // Packs the four fields, hours in the lowest byte.
    uint32_t Pack() const {
        return uint32_t(hours) | uint32_t(minutes) << 8 | uint32_t(seconds) << 16 | uint32_t(frames) << 24;
    }
    // Unpacks a value made by Pack.
    static HmsfTimecode Unpack(uint32_t v) {
        return {uint8_t(v & 0xFF), uint8_t(v >> 8 & 0xFF), uint8_t(v >> 16 & 0xFF), uint8_t(v >> 24 & 0xFF)};
    }
    // Whole seconds of the time code (frames ignored).
    uint32_t TotalSeconds() const { return hours * 3600u + minutes * 60u + seconds; }
};

// Frame rate flags of a time code, as the navigator reports them.
enum TimecodeFlags : uint32_t {
    kTimecode25fps = 0x1,
    kTimecode30fps = 0x2,
    kTimecodeDropFrame = 0x4,
    kTimecodeInterpolated = 0x8,
};

// How a navigation command is carried out. Without kCmdBlock the call returns as soon as the
// command is queued; with it the call waits until the navigator has accepted or refused it.
enum DvdCmdFlags : uint32_t {
    kCmdNone = 0x0,
    kCmdFlush = 0x1,      // discard queued packets and frames before the jump
    kCmdSendEvents = 0x2, // post command start / end events
    kCmdBlock = 0x4,      // wait for acceptance; the result is the navigator's answer
    kCmdStartWhenRendered = 0x8,
    kCmdEndAfterRendered = 0x10,
};

// Navigator menus, with the numbers the player core passes.
enum DvdMenuId : int32_t {
    kMenuTitle = 2,
    kMenuRoot = 3,
    kMenuSubpicture = 4,
    kMenuAudio = 5,
    kMenuAngle = 6,
    kMenuChapter = 7,
};

enum RelativeButton : int32_t {
    kButtonLeft = 1,
    kButtonRight = 2,
    kButtonUpper = 3,
    kButtonLower = 4,
};

enum DvdOption : int32_t {
    kOptionResetOnStop = 1, // Stop returns the navigator to the disc's start
    kOptionNotifyParentalLevelChange = 2,
    kOptionHmsfTimeCodeEvents = 3, // current time events carry HMSF time codes
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// Where playback is: title and chapter (1-based) and the title time of the presented picture.
struct PlaybackLocation {
    uint32_t title = 0;
    uint32_t chapter = 0;
    HmsfTimecode time;
    uint32_t timecodeFlags = 0;
};

struct VideoAttributes {
    uint32_t sourceWidth = 0; // coded picture size
    uint32_t sourceHeight = 0;
    uint32_t aspectX = 0; // display aspect, 4:3 or 16:9
    uint32_t aspectY = 0;
    uint32_t frameRate = 0; // 25 or 30 (29.97)
    bool letterboxed = false;
    bool lineOne = false; // unused, kept for completeness of the attribute record
};

enum AudioFormat : int32_t {
    kAudioFormatAc3 = 0,
    kAudioFormatMpeg1 = 1,
    kAudioFormatMpeg2 = 2,
    kAudioFormatLpcm = 3,
    kAudioFormatDts = 4,
    kAudioFormatSdds = 5,
    kAudioFormatOther = 6,
};

struct AudioAttributes {
    char language[3] = {0, 0, 0}; // ISO 639 two-letter code, empty when the disc gives none
    int32_t format = kAudioFormatOther;
    uint32_t frequency = 0; // samples per second of the stream on the disc
    uint32_t channels = 0;
    uint32_t languageExtension = 0;
};

struct SubpictureAttributes {
    char language[3] = {0, 0, 0}; // ISO 639 two-letter code, empty when the disc gives none
    uint32_t languageExtension = 0;
};

struct VolumeInfo {
    uint32_t volumes = 1;
    uint32_t volume = 1;
    uint32_t side = 1;
    uint32_t titles = 0;
};

// Counters of one opened graph, for tests, benchmarks and diagnostics.
struct GraphStats {
    uint64_t videoFramesDecoded = 0;
    uint64_t videoFramesDelivered = 0; // handed to the video capture callback
    uint64_t videoFramesPresented = 0; // drawn into the video sink
    uint64_t audioBlocksDelivered = 0;
    uint64_t audioBlocksPlayed = 0;
    uint64_t decodeErrors = 0;
    uint64_t readErrors = 0;
};

} // namespace kvc::playback
