#pragma once
// The command line of kvcindermark-cli, parsed into one record. Parsing never touches the disc,
// the settings or the catalogue, so every usage error is found before anything starts.
#include "EncoderApi.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kvc::cli {

enum class Command { Help, Profiles, List, Convert };

struct CropOption {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct CliOptions {
    Command command = Command::Help;
    QString source;
    bool json = false;
    // convert
    std::vector<int> titles; // DVD title numbers in the order given, without repeats
    bool all = false;
    std::optional<int> profileId;
    QString outputFolder;
    std::optional<double> start; // seconds of title time
    std::optional<double> end;
    std::optional<int> audio;    // position in the title's audio list
    std::optional<int> subtitle; // position in the title's subtitle list, -1 = none
    std::optional<CropOption> crop;
    bool cropAuto = false; // "--crop auto": the black bars found in pictures across each title
    std::optional<int> threads;
    QString size;         // "<W>x<H>"
    QString videoBitrate; // kbit/s as decimal text
    QString audioBitrate;
    QString encoderPreset;
    std::optional<encoder::Deinterlace> deinterlace; // none = the settings' choice
};

struct ParseResult {
    CliOptions options;
    QString error; // empty when the command line is valid
    bool ok() const { return error.isEmpty(); }
};

// args without the program name.
ParseResult ParseCommandLine(const QStringList& args);

// The usage text printed by "help" and after a usage error.
QString UsageText();

// The x264 speed presets, fastest first.
const QStringList& X264Presets();

} // namespace kvc::cli
