// The engine's encoder library state: load and unload results with their log lines, the seam
// that makes a load fail, and the record RunEncoder hands to the encoder.
#include "AppSettings.h"
#include "EncoderLibrary.h"
#include "LogChannel.h"
#include "ProfileCatalogue.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kvc;
using namespace kvc::engine;

namespace {

// Installs a log observer for as long as the object lives and keeps each line's text. It ignores
// the level argument. The destructor clears the observer, so no later log line reaches a destroyed
// object.
class LogLines {
public:
    LogLines() {
        SetLogObserver([this](int, const QString& line) { lines << line; });
    }
    ~LogLines() { SetLogObserver({}); }
    QStringList lines;
};

class EncoderLibraryTest : public ::testing::Test {
protected:
    // Unloading and restoring the default loader after each test means every test starts unloaded.
    // Without this, a test's first LoadEncoderLibrary would find a library left loaded and return
    // 1 instead of 0.
    void TearDown() override {
        UnloadEncoderLibrary();
        SetEncoderLoader({});
    }
};

TEST_F(EncoderLibraryTest, LoadLogsBeforeAndAfterAndRefusesASecondLoad) {
    LogLines log;
    const QString path = EncoderLibraryPath();
    EXPECT_TRUE(path.endsWith("/ZEDedar.dll"));
    // A successful first load returns 0 and logs the path twice: first with handle 0, then with
    // handle 1.
    EXPECT_EQ(LoadEncoderLibrary(), 0);
    EXPECT_TRUE(EncoderLibraryLoaded());
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], "\n encoder path  = " + path + " hMencoderLib = 0\n");
    EXPECT_EQ(log.lines[1], "\n encoder path  = " + path + " hMencoderLib = 1\n");

    // Already loaded: nothing is done, the library stays.
    EXPECT_EQ(LoadEncoderLibrary(), 1);
    EXPECT_TRUE(EncoderLibraryLoaded());
    // The refused second load adds exactly one line, which reports the handle that is still 1.
    ASSERT_EQ(log.lines.size(), 3);
    EXPECT_EQ(log.lines[2], "\n encoder path  = " + path + " hMencoderLib = 1\n");

    UnloadEncoderLibrary();
    EXPECT_FALSE(EncoderLibraryLoaded());
    // Unloading clears the loaded state, so a fresh load succeeds again with 0.
    EXPECT_EQ(LoadEncoderLibrary(), 0);
}

TEST_F(EncoderLibraryTest, AFailedLoadLogsTheErrorAndRunEncoderEndsAtOnce) {
    // The loader seam reports failure and sets error 2, standing in for a failed library open.
    SetEncoderLoader([](EncoderEntryPoints&, int& error) {
        error = 2;
        return false;
    });
    // The log is captured only after the seam is set, so the three expected lines all come from
    // this one load.
    LogLines log;
    EXPECT_EQ(LoadEncoderLibrary(), 1);
    EXPECT_FALSE(EncoderLibraryLoaded());
    ASSERT_EQ(log.lines.size(), 3);
    EXPECT_EQ(log.lines[1], "\n encoder path  = " + EncoderLibraryPath() + " hMencoderLib = 0\n");
    EXPECT_EQ(log.lines[2], "\n GetLastError  = 2\n");

    // With no library loaded, RunEncoder returns -1 before it touches any callback. The
    // fetchMediaInfo stub also returns -1, so only the flag shows whether it was called.
    ConversionJob job;
    job.profile = AVOutputProfile{};
    EncoderRunInput input;
    bool called = false;
    input.fetchMediaInfo = [&](encoder::MediaInfo&) {
        called = true;
        return -1;
    };
    EXPECT_EQ(RunEncoder(job, input), -1);
    EXPECT_FALSE(called);
}

// Records what the library receives through the seam.
encoder::EncodeParams g_seen;
// Counts init calls. The test resets it before RunEncoder, so leftovers from other tests don't
// count.
int g_initCalls = 0;
// Copies the whole record so the test can still inspect it after RunEncoder has returned and
// unloaded.
int RecordInit(const encoder::EncodeParams* p) {
    g_seen = *p;
    ++g_initCalls;
    return 0;
}
// Returns 7 only if the library is still loaded while convert runs, so a result of 7 proves that
// ordering. Otherwise it returns -100.
int ReturnSeven() {
    return EncoderLibraryLoaded() ? 7 : -100;
}

TEST_F(EncoderLibraryTest, RunEncoderReloadsRunsAndUnloads) {
    SetEncoderLoader([](EncoderEntryPoints& e, int&) {
        e.init = &RecordInit;
        e.convert = &ReturnSeven;
        return true;
    });
    // The library is already loaded here, yet RunEncoder still calls init once and leaves the
    // library unloaded afterwards.
    ASSERT_EQ(LoadEncoderLibrary(), 0); // a load left over from the starter
    ConversionJob job;
    job.profile = AVOutputProfile{};
    job.profile->format = "mp4";
    EncoderRunInput input;
    input.outputFile = "/out/a.mp4";
    g_initCalls = 0;
    EXPECT_EQ(RunEncoder(job, input), 7); // the convert result, run while loaded
    EXPECT_EQ(g_initCalls, 1);
    EXPECT_EQ(g_seen.outputFile, "/out/a.mp4");
    EXPECT_FALSE(EncoderLibraryLoaded());
}

TEST(EncodeParamsTest, FieldsComeFromJobSettingsAndGeometry) {
    ConversionJob job;
    job.profile = AVOutputProfile{};
    AVOutputProfile& profile = *job.profile;
    profile.format = "psp-avc";
    profile.videoCodec.curValue = "h264_main_30";
    profile.videoBitrate.curValue = "768";
    profile.aspect.curValue = "16:9";
    profile.frameRate.curValue = "29.97";
    profile.audioCodec.curValue = "aac";
    profile.audioBitrate.curValue = "96";
    profile.sampleRate.curValue = "48000";
    profile.channels.curValue = "2 (Stereo)";
    profile.tvMode.curIndex = 1;
    profile.volume = 150.0f;
    job.encoderThreads = 3;
    job.x264Preset = "veryfast";
    // The tag fields come from the global settings, not the job. tagTitle has no source here and
    // stays empty.
    g_settings.id3Author = "Autor é";
    g_settings.id3Album = "Album";
    g_settings.id3Genre = "Genre";
    g_settings.id3Year = "2026";
    g_settings.id3Track = "7";
    g_settings.id3Comment = "Comment";
    EncoderRunInput in;
    in.workFile = "/bin/kv.drp";
    in.outputFile = "/out/Fïlm.mp4";
    in.frameSize = "480x272";
    in.pictureSize = "480x270";
    in.cropText = "704:464:8:8";
    in.outputWidth = 480;
    in.outputHeight = 272;
    // The owner pointer goes into the record unchanged, so the encoder's callbacks can find their
    // caller.
    int owner = 0;
    in.owner = &owner;

    encoder::EncodeParams p = BuildEncodeParams(job, in);
    EXPECT_EQ(p.workFile, "/bin/kv.drp");
    EXPECT_EQ(p.outputFile, "/out/F\xc3\xaflm.mp4");
    EXPECT_EQ(p.format, "psp-avc");
    EXPECT_EQ(p.videoCodec, "h264_main_30");
    EXPECT_EQ(p.videoBitrate, "768");
    // The profile's text is reshaped for the encoder: "16:9" becomes "16/9", "480x270" becomes
    // "480:270", and "2 (Stereo)" keeps only its leading "2". Non-ASCII text becomes UTF-8 bytes.
    EXPECT_EQ(p.aspectRatio, "16/9");
    EXPECT_EQ(p.pictureSize, "480:270");
    EXPECT_EQ(p.frameSize, "480:272");
    EXPECT_EQ(p.cropRect, "704:464:8:8");
    EXPECT_EQ(p.frameRate, "29.97");
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.audioBitrate, "96");
    EXPECT_EQ(p.sampleRate, "48000");
    EXPECT_EQ(p.channels, "2");
    EXPECT_EQ(p.extraFile, "");
    EXPECT_EQ(p.threadCount, 3);
    EXPECT_EQ(p.x264Preset, "veryfast");
    EXPECT_EQ(p.tvMode, 1);
    // A profile volume of 150 yields a gain of exactly 5.0.
    EXPECT_FLOAT_EQ(p.volumeGain, 5.0f);
    EXPECT_EQ(p.outputWidth, 480);
    EXPECT_EQ(p.outputHeight, 272);
    // The input sets no range, so start and length both stay 0.
    EXPECT_EQ(p.rangeStart, 0.0);
    EXPECT_EQ(p.rangeLength, 0.0);
    EXPECT_EQ(p.tagTitle, "");
    EXPECT_EQ(p.tagAuthor, "Autor \xc3\xa9");
    EXPECT_EQ(p.tagAlbum, "Album");
    EXPECT_EQ(p.tagGenre, "Genre");
    EXPECT_EQ(p.tagYear, "2026");
    EXPECT_EQ(p.tagTrack, "7");
    EXPECT_EQ(p.tagComment, "Comment");
    EXPECT_EQ(p.owner, &owner);

    // Audio formats encode their MP3 intermediate at fixed values.
    in.audioFormatOverrides = true;
    // With overrides on, the audio fields become 128, 44100 and 2, even though the profile says
    // 96, 48000 and "2 (Stereo)".
    p = BuildEncodeParams(job, in);
    EXPECT_EQ(p.audioBitrate, "128");
    EXPECT_EQ(p.sampleRate, "44100");
    EXPECT_EQ(p.channels, "2");

    // The library's lines reach the log as they are.
    QStringList lines;
    // The record's logLine forwards to the log observer, and the UTF-8 bytes come back decoded as
    // a QString.
    SetLogObserver([&](int, const QString& l) { lines << l; });
    p.logLine("Encoder: \xc3\xa9 100%\n");
    SetLogObserver({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString::fromUtf8("Encoder: \xc3\xa9 100%\n"));
}

// "Original" goes to the encoder with the highest rate the profile offers as the device's limit;
// a picked rate goes alone.
TEST(EncodeParamsTest, OriginalFrameRateCarriesTheDevicesLimit) {
    // Each case gives the profile's frame-rate choices, the chosen value and the limit the record
    // must carry.
    struct Case {
        const char* name;
        QStringList choices;
        const char* current;
        const char* limit;
    } cases[] = {
        {"highest choice", {"Original", "23.976", "25", "29.97", "30"}, "Original", "30"},
        {"unordered choices", {"Original", "29.97", "25", "14.985"}, "Original", "29.97"},
        {"nothing but Original", {"Original"}, "Original", ""},
        {"picked rate", {"Original", "25", "29.97"}, "25", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionJob job;
        job.profile = AVOutputProfile{};
        // Each choice gets its position as its id.
        for (const QString& value : c.choices)
            job.profile->frameRate.choices.push_back({int(job.profile->frameRate.choices.size()), value});
        job.profile->frameRate.curValue = c.current;
        const encoder::EncodeParams p = BuildEncodeParams(job, EncoderRunInput{});
        EXPECT_EQ(p.frameRate, c.current);
        // The limit is the numerically largest choice, and only when the current value is
        // "Original". In the unordered case, 29.97 wins even though 14.985 comes last. A lone
        // "Original" or a picked rate gives an empty limit.
        EXPECT_EQ(p.frameRateLimit, c.limit);
    }
}

} // namespace
