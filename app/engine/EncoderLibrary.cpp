/*
 * Keeps a load state for an encoder whose entry points are linked into the program, and runs one
 * encode per RunEncoder call. The handle, the resolved entry points and the replaceable loader
 * share g_libraryLock. The failure text has its own lock because the encoder's callback writes it
 * during the encode. RunEncoder clears the failure, forces a fresh unload and load, and copies the
 * entry points under the lock. It then builds EncodeParams, calls init and then convert, and
 * unloads again. Callers read the failure afterwards with TakeEncodeFailure, which also empties
 * it.
 */
#include "EncoderLibrary.h"

#include "FileNames.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "EncoderVocabulary.h"
#include "LogChannel.h"
#include "ProfileCatalogue.h"
#include "TextConvert.h"

#include <mutex>
#include <utility>

namespace kvc::engine {
namespace {

// Loader, entry points and handle change together under this lock, so no reader sees a handle of 1
// with empty entry points.
std::mutex g_libraryLock; // guards everything below
EncoderLoader g_loader;
EncoderEntryPoints g_entries;
// Only 0 or 1 is ever stored. 1 means g_entries holds the entry points of the last successful
// load.
intptr_t g_handle = 0; // non-zero while "loaded"

std::mutex g_failureLock; // guards g_failure
QString g_failure;

// Overwrites unconditionally, unlike ReportEncodeFailure. A reason from the encoder's own callback
// therefore replaces an earlier outside report.
void SetEncodeFailure(const QString& reason) {
    std::lock_guard lock(g_failureLock);
    g_failure = reason;
}

int CheckRealFileUnused() {
    return 0;
}

// The default loader. It fills init and convert from the linked encoder, leaves the error code
// untouched and cannot fail.
bool LinkedLoader(EncoderEntryPoints& entries, int&) {
    entries.init = &encoder::Video_to_X_init;
    entries.convert = &encoder::Video_to_X_do_Convert;
    entries.checkRealFile = &CheckRealFileUnused;
    entries.doCheckRealFile = &CheckRealFileUnused;
    return true;
}

// Takes the text by value and returns the changed copy, e.g. Replace("16:9", ':', '/') gives
// "16/9".
std::string Replace(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

// The highest numeric rate among the profile's choices: what the device plays at most.
std::string HighestFrameRate(const ValueListParam& rates) {
    double highest = 0.0;
    QString text;
    for (const struValueListItem& choice : rates.choices) {
        bool ok = false;
        const double rate = choice.value.toDouble(&ok);
        if (ok && rate > highest) {
            highest = rate;
            text = choice.value;
        }
    }
    return ToUtf8(text);
}

} // namespace

QString EncoderLibraryPath() {
    return ExecutableFolder() + "ZEDedar.dll";
}

void SetEncoderLoader(EncoderLoader loader) {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    g_loader = std::move(loader);
}

int LoadEncoderLibrary() {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    const std::string path = ToUtf8(EncoderLibraryPath());
    WriteLog(0, "\n encoder path  = %s hMencoderLib = %d\n", path.c_str(), static_cast<int>(g_handle));
    // An existing load returns 1 without calling any loader. RunEncoder unloads first so this path
    // does not read as a failed load.
    if (g_handle != 0)
        return 1;
    EncoderEntryPoints entries;
    int error = 0;
    // A loader installed through SetEncoderLoader takes precedence. An empty one falls back to the
    // linked loader.
    bool loaded = g_loader ? g_loader(entries, error) : LinkedLoader(entries, error);
    if (loaded) {
        // Entry points are committed only on success. A failed load leaves whatever the last
        // unload cleared.
        g_entries = entries;
        g_handle = 1;
    }
    WriteLog(0, "\n encoder path  = %s hMencoderLib = %d\n", path.c_str(), static_cast<int>(g_handle));
    if (!loaded) {
        WriteLog(0, "\n GetLastError  = %d\n", error);
        return 1;
    }
    return 0;
}

void UnloadEncoderLibrary() {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    g_handle = 0;
    g_entries = EncoderEntryPoints{};
}

bool EncoderLibraryLoaded() {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    return g_handle != 0;
}

// Dereferences job.profile without a check, so a job without a profile must not reach here.
encoder::EncodeParams BuildEncodeParams(const ConversionJob& job, const EncoderRunInput& in) {
    const AVOutputProfile& profile = *job.profile;
    encoder::EncodeParams p;
    p.workFile = FileNameBytes(in.workFile);
    p.outputFile = FileNameBytes(in.outputFile);
    p.format = ToUtf8(profile.format);
    p.videoCodec = ToUtf8(profile.videoCodec.curValue);
    p.videoBitrate = ToUtf8(profile.videoBitrate.curValue);
    p.aspectRatio = Replace(ToUtf8(profile.aspect.curValue), ':', '/');
    // Turns "720x480" into "720:480"; "Original" contains no 'x' and passes unchanged.
    p.pictureSize = Replace(in.pictureSize, 'x', ':');
    p.frameSize = Replace(in.frameSize, 'x', ':');
    p.cropRect = in.cropText;
    p.frameRate = ToUtf8(profile.frameRate.curValue);
    // frameRateLimit is filled only when the chosen rate is the encoder's original-rate marker. It
    // then caps the output at the profile's highest listed rate.
    if (p.frameRate == encoder::kOriginalFrameRate)
        p.frameRateLimit = HighestFrameRate(profile.frameRate);
    p.audioCodec = ToUtf8(profile.audioCodec.curValue);
    // The overrides replace the profile's audio settings outright; they go with the temporary MP3
    // target.
    if (in.audioFormatOverrides) {
        p.audioBitrate = "128";
        p.sampleRate = "44100";
        p.channels = "2";
    } else {
        p.audioBitrate = ToUtf8(profile.audioBitrate.curValue);
        p.sampleRate = ToUtf8(profile.sampleRate.curValue);
        // Only the first character of the channels value is sent, e.g. a value starting "2" sends
        // "2".
        p.channels = ToUtf8(profile.channels.curValue.left(1));
    }
    p.extraFile.clear();
    p.threadCount = job.encoderThreads;
    p.x264Preset = ToUtf8(job.x264Preset);
    p.deinterlace = job.deinterlace;
    p.tvMode = profile.tvMode.curIndex;
    // 100 maps to 0, 150 to 5 and 80 to -2.
    p.volumeGain = (profile.volume - 100.0f) / 10.0f;
    p.outputWidth = in.outputWidth;
    p.outputHeight = in.outputHeight;
    p.rangeStart = 0.0;
    p.rangeLength = 0.0;
    p.tagTitle.clear();
    p.tagAuthor = ToUtf8(g_settings.id3Author);
    p.tagAlbum = ToUtf8(g_settings.id3Album);
    p.tagGenre = ToUtf8(g_settings.id3Genre);
    p.tagYear = ToUtf8(g_settings.id3Year);
    p.tagTrack = ToUtf8(g_settings.id3Track);
    p.tagComment = ToUtf8(g_settings.id3Comment);
    p.chapters = in.chapters;
    p.fetchMediaInfo = in.fetchMediaInfo;
    p.getVideoFrame = in.getVideoFrame;
    p.getAudioSamples = in.getAudioSamples;
    p.checkStop = in.checkStop;
    p.owner = in.owner;
    // The library's lines are 8-bit text; the log channel takes them as UTF-8.
    p.logLine = [](const char* line) { WriteLog(0, "%s", line ? line : ""); };
    p.failed = [](const char* reason) { SetEncodeFailure(QString::fromUtf8(reason ? reason : "")); };
    return p;
}

void ReportEncodeFailure(const QString& reason) {
    std::lock_guard lock(g_failureLock);
    // Keeps the first outside reason; later reports are dropped until the failure is taken or
    // cleared.
    if (g_failure.isEmpty())
        g_failure = reason;
}

QString TakeEncodeFailure() {
    std::lock_guard lock(g_failureLock);
    // Reading and emptying happen in one locked step, so a reason written concurrently is either
    // returned now or kept for the next read.
    return std::exchange(g_failure, QString());
}

int RunEncoder(const ConversionJob& job, const EncoderRunInput& input) {
    // Clearing first means TakeEncodeFailure after this call reports only this run.
    SetEncodeFailure({});
    if (EncoderLibraryLoaded())
        UnloadEncoderLibrary();
    if (LoadEncoderLibrary() != 0)
        return -1;
    // Entry points are copied under the lock and called without it, so EncoderLibraryLoaded and
    // others do not block for the whole encode.
    EncoderEntryPoints entries;
    {
        std::lock_guard<std::mutex> lock(g_libraryLock);
        entries = g_entries;
    }
    // The record and its texts live until the encode has returned.
    const encoder::EncodeParams params = BuildEncodeParams(job, input);
    int result = -1;
    // init's return value is not checked. result stays -1 when either entry point is missing.
    if (entries.init && entries.convert) {
        entries.init(&params);
        result = entries.convert();
    } else {
        WriteLog(1, "The encoder library has no conversion entry point\n");
    }
    // Unloads whatever convert returned, so the next RunEncoder starts from an unloaded state.
    UnloadEncoderLibrary();
    return result;
}

} // namespace kvc::engine
