#pragma once
// What the encoder writes for each output format, and the steps that turn it into the final
// file after a successful encode: 3GP/3G2 with AMR-NB sound, the audio formats made from an MP3,
// the SWF remux, the HTML pages of Flash output and the PSP thumbnail.
#include <QByteArray>
#include <QString>
#include <functional>

class QObject;
namespace kvc {
struct AVOutputProfile;
}

namespace kvc::engine {

// The file the encoder writes and whether the audio-format overrides apply (bitrate "128",
// sample rate "44100", channels "2").
struct EncodeTarget {
    QString file;
    bool audioOverrides = false;
};

// outputFolder ends with "/". A temporary file is deleted before it is returned.
EncodeTarget ChooseEncodeTarget(const QString& format, const QString& audioCodec, const QString& outputFolder,
                                const QString& outputPath);

// The finishing library's entry points as one "load" finds them; a null pointer is a missing
// export.
struct FinishingExports {
    int (*recreate3gp)(const char*, const char*, const char*, const char*, const char*, const char*,
                       const char*, int (*)(float, void*), void*) = nullptr;
    int (*convertAudioFile)(const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, int (*)(float, void*), void*) = nullptr;
    int (*remuxSwfFile)(const char*, const char*, const char*, const char*, int (*)(float, void*),
                        void*) = nullptr;
    int (*captureThm)(const char*, const char*) = nullptr;
};
// A loader returns false when the library cannot be loaded. Empty restores the linked library.
using FinishingLoader = std::function<bool(FinishingExports& exports)>;
void SetFinishingLoader(FinishingLoader loader);

struct FinishingRun {
    const AVOutputProfile* profile = nullptr;
    QString outputPath;   // the run's final file
    QString outputFolder; // the output folder setting, ending with "/"
    int outputWidth = 0;
    int outputHeight = 0;
    QObject* owner = nullptr; // the screen that started the run
};

// The finishing steps for the profile's format, then the thumbnail rule.
void RunFinishingSteps(const FinishingRun& run);

// Progress from the finishing library: shows the percent on the owner screen and answers 1 once
// the user has cancelled (the active run's finishingAllowed cleared), else 0.
int OnFinishProgress(float percent, void* owner);

enum class PlayerPage { Flv, Swf };

// The page's bytes for a movie name (already 8-bit) and the output size.
QByteArray BuildPlayerPage(PlayerPage page, const QByteArray& movieName, int width, int height);
// Copies the player beside the output and writes "<base>.html" into the output folder; false
// when the page could not be written.
bool WritePlayerPage(PlayerPage page, const QString& outputPath, const QString& outputFolder, int width,
                     int height);
// The file name of outputPath without folder and extension.
QString PageBaseName(const QString& outputPath);
// outputPath with its extension replaced by "THM" (b.mp4 -> b.THM; no extension: b.THM).
QString ThumbnailPath(const QString& outputPath);

// The three addresses the pages name.
inline constexpr const char* kPluginDownloadHost = "https://kvcindermark.org";
inline constexpr const char* kPluginInfoPage = "https://kvcindermark.org/support/flash-player.html";
inline constexpr const char* kHomePage = "https://kvcindermark.org/";

} // namespace kvc::engine
