#pragma once
// The structure of one DVD (titles, lengths, chapters, aspect, angles, audio and subtitle
// streams) read from its IFO files. A source is a block device, a mount point, a VIDEO_TS folder,
// the folder that holds VIDEO_TS, or an ISO image file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvc::discinfo {

// Receives the library's own log lines (level 0 information, 1 error).
using DiscLogFunction = std::function<void(int level, const std::string& line)>;

// The questions the title list asks of a disc. Title questions other than the length and the
// chapter count are about the current title, the one the last successful PlayMovie chose.
// Not safe for concurrent use: one caller at a time.
class DiscStructure {
public:
    virtual ~DiscStructure() = default;

    // Opens a source; true when it holds a readable video manager. Closes any open source first.
    virtual bool Connect(const std::string& path) = 0;
    // Closes the source; safe when nothing is open.
    virtual void Disconnect() = 0;
    // Number of titles of the open source; 0 when nothing is open.
    virtual int TitleCount() = 0;
    // Makes the title (1-based) current. 1 when it is usable; any other value refuses it (a
    // title number outside the disc, or a title set whose IFO cannot be read).
    virtual int PlayMovie(int titleNumber) = 0;
    // Length in seconds of the title with this 0-based index; 0.0 when it cannot be read.
    virtual double TitleLength(int titleIndex) = 0;
    // Chapter count of the title (1-based); 0 when it cannot be read.
    virtual int ChapterCount(int titleNumber) = 0;
    // Start of each chapter of the title (1-based), in seconds of title time as the disc counts
    // it (the time of TitleLength: NTSC counts 30 pictures a second where 29.97 play); the first
    // is 0. Empty when the title's chapter tables cannot be read.
    virtual std::vector<double> ChapterStarts(int titleNumber) = 0;
    // Display aspect code of the current title: 0 = 4:3, 3 = 16:9.
    virtual uint8_t Aspect() = 0;
    // Coded picture size of the current title in pixels (720x576 for full PAL, 352x240 for
    // NTSC SIF); both 0 when it cannot be read.
    virtual void PictureSize(int* width, int* height) = 0;
    // Current angle (1-based) and number of angles of the current title.
    virtual void Angles(int* current, int* count) = 0;
    // Number of audio and subtitle streams of the current title set.
    virtual int AudioTracks() = 0;
    virtual int Subtitles() = 0;
    // Audio stream 0..7 and subtitle stream 0..31 of the current title: -1 when it does not exist,
    // otherwise its physical stream number (counted within its coding, as the disc numbers them).
    virtual int8_t AudioStream(int stream) = 0;
    virtual int8_t SubtitleStream(int stream) = 0;
    // Description of an existing stream, e.g. "English AC3 2ch" or "English"; empty otherwise.
    virtual std::string AudioStreamText(int stream) = 0;
    virtual std::string SubtitleStreamText(int stream) = 0;
    // The disc's own volume identifier when it is read from a device or an image (a mount point
    // whose device can be read counts); empty for a plain folder of files.
    virtual std::string VolumeIdentifier() = 0;
};

// The libdvdread implementation.
std::unique_ptr<DiscStructure> CreateDvdReadDisc(DiscLogFunction log = {});

// Length in seconds of a DVD time code: hours, minutes and seconds in BCD, and frames in BCD in
// the low six bits of frameByte whose two high bits give the frame rate (1 = 25 fps,
// 3 = 29.97 fps; other values count no frames).
double PlaybackTimeSeconds(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameByte);

} // namespace kvc::discinfo
