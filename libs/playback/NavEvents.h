#pragma once
// The navigator and graph events that the player core drains from IMediaEvents, with the
// meaning of their two parameters.
#include <cstdint>

namespace kvc::playback {

enum class NavEventCode : int32_t {
    kNone = 0,
    kComplete = 0x01,                // the navigator reached the end of the disc's program (domain stop)
    kErrorAbort = 0x03,              // p1: result code; the graph stopped
    kStepComplete = 0x24,            // frame step done (not produced; listed for completeness)
    kDomainChange = 0x101,           // p1: new Domain
    kTitleChange = 0x102,            // p1: new title number (1-based)
    kChapterStart = 0x103,           // p1: chapter (program) number
    kAudioStreamChange = 0x104,      // p1: logical audio stream now playing
    kSubpictureStreamChange = 0x105, // p1: logical subtitle stream; p2: 1 when displayed
    kAngleChange = 0x106,            // p1: angles available; p2: current angle
    kButtonChange = 0x107,           // p1: buttons available; p2: selected button
    kValidUopsChange = 0x108,        // p1: prohibited user operations bit field of the disc
    kStillOn = 0x109, // p1: 1 when buttons are available during the still; p2: seconds (255 = infinite)
    kStillOff = 0x10A,
    kCurrentTime = 0x10B, // p1: packed HMSF time code (old form); not produced
    kError = 0x10C,       // p1: DvdErrorCode
    kWarning = 0x10D,     // p1: DvdWarningCode; p2: detail (for read warnings the sector)
    kChapterAutoStop = 0x10E,
    kNoFirstPlayPgc = 0x10F,      // the disc has no first-play program chain
    kPlaybackRateChange = 0x110,  // p1: new rate times 10000
    kParentalLevelChange = 0x111, // p1: level the disc asks for
    kPlaybackStopped = 0x112,     // p1: reason (0 by request, 1 end of disc)
    kAnglesAvailable = 0x113,     // p1: 1 when more than one angle can be chosen now
    kPlayPeriodAutoStop = 0x114,
    kButtonAutoActivated = 0x115, // p1: button number
    kCmdStart = 0x116,            // p1: command id
    kCmdEnd = 0x117,              // p1: command id; p2: result code
    kDiscEjected = 0x118,
    kDiscInserted = 0x119,
    kCurrentHmsfTime = 0x11A, // p1: packed HMSF title time of the presented picture; p2: timecode flags
    kKaraokeMode = 0x11B,
};

// Disc errors carried in p1 of NavEventCode::kError.
enum DvdErrorCode : int32_t {
    kDvdErrorUnexpected = 1, // unreadable or incorrectly authored content
    kDvdErrorCopyProtectFail = 2,
    kDvdErrorInvalidDvd10Disc = 3,
    kDvdErrorInvalidDiscRegion = 4,
    kDvdErrorLowParentalLevel = 5,
    kDvdErrorMacrovisionFail = 6,
    kDvdErrorIncompatibleSystemAndDecoderRegions = 7,
    kDvdErrorIncompatibleDiscAndDecoderRegions = 8,
};

// Disc warnings carried in p1 of NavEventCode::kWarning.
enum DvdWarningCode : int32_t {
    kDvdWarningInvalidDvd10Disc = 1,
    kDvdWarningFormatNotSupported = 2, // a stream the decoders cannot decode
    kDvdWarningIllegalNavCommand = 3,
    kDvdWarningOpen = 4, // a file on the disc could not be opened
    kDvdWarningSeek = 5, // a seek inside a disc file failed
    kDvdWarningRead = 6, // part of a disc file could not be read or decoded
};

// One queued event. The parameters are plain values; FreeEventParams releases nothing today
// but callers still pair every GetEvent with it.
struct NavEvent {
    NavEventCode code = NavEventCode::kNone;
    int64_t param1 = 0;
    int64_t param2 = 0;
};

} // namespace kvc::playback
