/*
 * Exposes one process-wide disc through C entry points, and wraps those entry points back into a
 * DiscStructure. Each entry point hands a lambda to WithDisc, which takes the single mutex,
 * creates the libdvdread-backed disc on the first call of any entry point, and returns the
 * lambda's result. Text answers are copied into the shared text field and returned as its c_str.
 * Such a pointer stays good only until the next text-returning call replaces that string.
 */
#include "DiscDecoderApi.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace kvc::discinfo {
namespace {

struct ProcessDisc {
    std::mutex lock; // serialises every entry point; guards all fields below
    DiscLogFunction log;
    std::unique_ptr<DiscStructure> disc;
    std::string text; // the last text handed out
};

ProcessDisc& Process() {
    // A function-local static is built on the first call, and that initialisation is thread-safe,
    // so the mutex exists before any entry point locks it.
    static ProcessDisc process;
    return process;
}

// Runs one entry point under the lock, creating the disc on first use.
template <typename Call> auto WithDisc(Call call) {
    ProcessDisc& process = Process();
    std::lock_guard guard(process.lock);
    if (!process.disc) {
        // The lambda reads process.log on every line instead of copying it, so a function set
        // later by SetDecoderLogFunction still reaches a disc created earlier; an empty function
        // drops the line.
        process.disc = CreateDvdReadDisc([&process](int level, const std::string& line) {
            if (process.log)
                process.log(level, line);
        });
    }
    // The text field is passed in so that entry points returning const char* keep their string
    // alive after the lambda returns.
    return call(*process.disc, process.text);
}

// Works the other way round: each method calls the matching C entry point, so code written against
// DiscStructure shares the process-wide disc with callers of the C interface.
class DecoderApiDisc final : public DiscStructure {
public:
    bool Connect(const std::string& path) override { return DVD_DECODER_ConnectDVD(path.c_str()) != 0; }
    void Disconnect() override { DVD_DECODER_DisconnectDVD(); }
    int TitleCount() override {
        int count = 0;
        DVD_DECODER_GetTitleNumber2(&count);
        return count;
    }
    int PlayMovie(int titleNumber) override { return DVD_DECODER_PLayMovie(titleNumber); }
    double TitleLength(int titleIndex) override {
        double seconds = 0.0;
        DVD_DECODER_GetTitleInfo(titleIndex, &seconds);
        return seconds;
    }
    int ChapterCount(int titleNumber) override {
        int chapters = 0;
        DVD_DECODER_GetChapterNumber(titleNumber, &chapters);
        return chapters;
    }
    std::vector<double> ChapterStarts(int titleNumber) override {
        // Two calls: the first, with no buffer, only counts, and the second fills a vector of that
        // size; std::max keeps a negative count from turning into a huge size.
        const int count = DVD_DECODER_GetChapterStarts(titleNumber, nullptr, 0);
        std::vector<double> starts(static_cast<size_t>(std::max(count, 0)));
        DVD_DECODER_GetChapterStarts(titleNumber, starts.data(), count);
        return starts;
    }
    uint8_t Aspect() override { return DVD_DECODER_GetAspect(); }
    void PictureSize(int* width, int* height) override { DVD_DECODER_GetPictureSize(width, height); }
    void Angles(int* current, int* count) override { DVD_DECODER_GetAngles(current, count); }
    int AudioTracks() override {
        int tracks = 0;
        DVD_DECODER_GetAudioTracks(&tracks);
        return tracks;
    }
    int Subtitles() override {
        int subtitles = 0;
        DVD_DECODER_GetSubtitles(&subtitles);
        return subtitles;
    }
    int8_t AudioStream(int stream) override { return DVD_DECODER_GetAudioStreams(stream); }
    int8_t SubtitleStream(int stream) override { return DVD_DECODER_GetStreams(stream); }
    std::string AudioStreamText(int stream) override { return DVD_DECODER_GetAudioStream(stream); }
    std::string SubtitleStreamText(int stream) override { return DVD_DECODER_GetStream(stream); }
    std::string VolumeIdentifier() override { return DVD_DECODER_GetVolumeLabel(); }
};

} // namespace

// Takes the same lock as the entry points, so the function is never swapped while an entry point
// holds the disc.
void SetDecoderLogFunction(DiscLogFunction log) {
    ProcessDisc& process = Process();
    std::lock_guard guard(process.lock);
    process.log = std::move(log);
}

std::unique_ptr<DiscStructure> CreateDecoderApiDisc() {
    return std::make_unique<DecoderApiDisc>();
}

} // namespace kvc::discinfo

using kvc::discinfo::DiscStructure;
using kvc::discinfo::WithDisc;

extern "C" {

int DVD_DECODER_ConnectDVD(const char* path) {
    // A null path fails at once, without creating or touching the disc.
    if (!path)
        return 0;
    return WithDisc([path](DiscStructure& disc, std::string&) { return disc.Connect(path); }) ? 1 : 0;
}

void DVD_DECODER_DisconnectDVD() {
    WithDisc([](DiscStructure& disc, std::string&) { disc.Disconnect(); });
}

void DVD_DECODER_GetTitleNumber2(int* titleCount) {
    const int count = WithDisc([](DiscStructure& disc, std::string&) { return disc.TitleCount(); });
    if (titleCount)
        *titleCount = count;
}

int DVD_DECODER_PLayMovie(int titleNumber) {
    return WithDisc([titleNumber](DiscStructure& disc, std::string&) { return disc.PlayMovie(titleNumber); });
}

void DVD_DECODER_GetTitleInfo(int titleIndex, double* seconds) {
    const double length =
        WithDisc([titleIndex](DiscStructure& disc, std::string&) { return disc.TitleLength(titleIndex); });
    if (seconds)
        *seconds = length;
}

void DVD_DECODER_GetChapterNumber(int titleNumber, int* chapters) {
    const int count =
        WithDisc([titleNumber](DiscStructure& disc, std::string&) { return disc.ChapterCount(titleNumber); });
    if (chapters)
        *chapters = count;
}

int DVD_DECODER_GetChapterStarts(int titleNumber, double* starts, int capacity) {
    const std::vector<double> all = WithDisc(
        [titleNumber](DiscStructure& disc, std::string&) { return disc.ChapterStarts(titleNumber); });
    // Copies at most capacity entries but returns the full count, so a caller can tell the list
    // was cut short: capacity 3 for a title of 5 chapters writes 3 and returns 5.
    for (int i = 0; starts && i < capacity && i < static_cast<int>(all.size()); ++i)
        starts[i] = all[static_cast<size_t>(i)];
    return static_cast<int>(all.size());
}

uint8_t DVD_DECODER_GetAspect() {
    return WithDisc([](DiscStructure& disc, std::string&) { return disc.Aspect(); });
}

void DVD_DECODER_GetPictureSize(int* width, int* height) {
    WithDisc([&](DiscStructure& disc, std::string&) { disc.PictureSize(width, height); });
}

void DVD_DECODER_GetAngles(int* currentAngle, int* angleCount) {
    // The answer goes to locals first so that either pointer may be null, and a null one is simply
    // skipped.
    WithDisc([&](DiscStructure& disc, std::string&) {
        int current = 0;
        int count = 0;
        disc.Angles(&current, &count);
        if (currentAngle)
            *currentAngle = current;
        if (angleCount)
            *angleCount = count;
    });
}

void DVD_DECODER_GetAudioTracks(int* audioTracks) {
    const int count = WithDisc([](DiscStructure& disc, std::string&) { return disc.AudioTracks(); });
    if (audioTracks)
        *audioTracks = count;
}

void DVD_DECODER_GetSubtitles(int* subtitles) {
    const int count = WithDisc([](DiscStructure& disc, std::string&) { return disc.Subtitles(); });
    if (subtitles)
        *subtitles = count;
}

// GetAudioStreams returns the stream number and GetAudioStream below returns its text; GetStreams
// and GetStream do the same for subtitles.
int8_t DVD_DECODER_GetAudioStreams(int stream) {
    return WithDisc([stream](DiscStructure& disc, std::string&) { return disc.AudioStream(stream); });
}

const char* DVD_DECODER_GetAudioStream(int stream) {
    return WithDisc([stream](DiscStructure& disc, std::string& text) {
        // Assigning to the shared text replaces the previous answer, so a pointer returned earlier
        // by any of the three text entry points is stale from here on.
        text = disc.AudioStreamText(stream);
        return text.c_str();
    });
}

int8_t DVD_DECODER_GetStreams(int stream) {
    return WithDisc([stream](DiscStructure& disc, std::string&) { return disc.SubtitleStream(stream); });
}

const char* DVD_DECODER_GetStream(int stream) {
    return WithDisc([stream](DiscStructure& disc, std::string& text) {
        text = disc.SubtitleStreamText(stream);
        return text.c_str();
    });
}

const char* DVD_DECODER_GetVolumeLabel() {
    return WithDisc([](DiscStructure& disc, std::string& text) {
        text = disc.VolumeIdentifier();
        return text.c_str();
    });
}

} // extern "C"
