#pragma once
// Everything one title's conversion needs, in one value: whoever starts a run (the batch driver
// for each row, the player screen, the command line) fills it, and the run and its steps read
// their facts from it rather than from the settings or the profile catalogue.
#include "EncoderApi.h"
#include "ProfileCatalogue.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct TitleEntry;

namespace kvc::engine {

// The picture's crop as edges in source pixels, right and bottom exclusive; all 0 = no crop.
struct JobCrop {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// The part of the title to convert, in seconds of title time; not edited = the whole title.
struct JobRange {
    bool edited = false;
    double start = 0.0;
    double end = 0.0;
};

struct ConversionJob {
    int title = 0; // DVD title number, 1-based (batch rows)
    JobRange range;
    JobCrop crop;
    int audioStream = -1;    // the disc's stream number to select; -1 leaves the player's choice
    int subtitleStream = -1; // the disc's stream number to show; -1 turns subtitles off
    // The title's chapter starts and length in clock milliseconds from its first picture; the
    // file carries the marks inside its range. No starts = no chapter marks.
    std::vector<int64_t> chapterStartsMs;
    int64_t titleLengthMs = 0;
    // A copy of the chosen profile with the run's own size and bitrates; none = nothing encodes.
    std::optional<AVOutputProfile> profile;
    QString outputFolder; // ends with "/"
    QString outputPath;   // the player screen's file; a batch row makes its own when it starts
    int encoderThreads = 0;
    QString x264Preset; // empty = the encoder's default
    // Audio-only profiles have no pictures to deinterlace and ignore it.
    encoder::Deinterlace deinterlace = encoder::Deinterlace::Auto;
    int videoAspectOption = 0;
    bool preview = true;           // the player presents the frames while recording
    bool shutdownComputer = false; // power off once the batch has completed
};

// The deinterlace choices as "Settings.ini", the general settings dialog and the command line
// name them, in the dialog's order.
inline constexpr std::array<encoder::Deinterlace, 3> kDeinterlaceChoices = {
    encoder::Deinterlace::Off, encoder::Deinterlace::Auto, encoder::Deinterlace::Always};
QString DeinterlaceName(encoder::Deinterlace mode); // "Off", "Auto", "Always"
// Any case; none for another word.
std::optional<encoder::Deinterlace> DeinterlaceFromName(const QString& name);

// A job as the screens start one: the settings and the catalogue's current profile.
ConversionJob JobFromSettings();

// The job of one title list row: the template's profile, destination and encoder choices with
// the row's title, range, crop and streams.
ConversionJob JobForRow(const ConversionJob& jobTemplate, const TitleEntry& row);

} // namespace kvc::engine
