// The encoder end to end on synthetic input: every container and codec value of the vocabulary
// produces a file that reads back with the expected streams, sizes, rates and duration, with
// picture and sound together; failures leave nothing behind.
#include "EncodeHelpers.h"
#include "ScratchFolder.h"
#include "EncoderVocabulary.h"
#include "OutputProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using namespace kvc::testing;
using kvc::encoder::EncodeParams;

namespace {

// Every test in this file writes under this one folder; the vocabulary cases name their output
// after the case, while the ending tests reuse fixed names such as failed.mp4, preset.mp4 and
// quality0/quality1, which each later iteration overwrites.
const ScratchFolder kScratch("kvc_encoder_test_");

// What the written file is to hold.
struct Expected {
    // Matched with find against the probed demuxer name, so "mpeg" or "asf" need only appear
    // somewhere in it, not equal it.
    const char* container;  // substring of the demuxer name
    // The test reads this as *videoCodec: an empty string skips every video check and the
    // picture-sound offset, and requires that no video stream be found.
    const char* videoCodec; // "" = no video stream expected
    int width, height;
    double fps;
    const char* audioCodec;
    int sampleRate, channels;
};

// The video fields are zeroed because no check reads them once videoCodec is empty.
Expected AudioOnly(const char* container, const char* audioCodec, int sampleRate, int channels) {
    return {container, "", 0, 0, 0, audioCodec, sampleRate, channels};
}

// The request and the expectation can differ: the 3gp case asks for amr_nb but expects aac, and
// the m4a and au cases expect an mp3 file.
struct RunCase {
    const char* name;
    EncodeCase params;
    Expected expected;
    // When true, videoBitrate is parsed with std::stod, so it must be a plain number; every "CRF"
    // case leaves this false, because stod would throw on "CRF 28".
    bool checkVideoRate; // rate-controlled video: within 10 % of the request
};

// Small frames keep this fast; the source is the DVD's 720x480 at 29.97 fps in every case.
// clang-format off
const RunCase kCases[] = {
    {"mp4_h264_aac",            {"mp4", "h264_main_30", "600", "320:240", "", "29.97", "aac", "128", "44100", "2"},            {"mp4", "h264", 320, 240, 29.97, "aac", 44100, 2},         true},
    {"mp4_h264_width_only",     {"mp4", "h264_main_30", "1500", "640:480", "", "29.97", "aac", "128", "48000", "2"},          {"mp4", "h264", 640, 480, 29.97, "aac", 48000, 2},         true},
    {"ipod_baseline",           {"m4v", "h264_baseline_30", "500", "320:240", "320:180", "29.97", "aac", "128", "48000", "2"}, {"mp4", "h264", 320, 240, 29.97, "aac", 48000, 2},         true},
    {"psp_mpeg4",               {"psp-mp4", "mpeg4", "500", "320:240", "", "29.97", "aac", "96", "24000", "2"},                {"mp4", "mpeg4", 320, 240, 29.97, "aac", 24000, 2},        true},
    {"3gp_h263_amr",            {"3ggp", "h263", "200", "176:144", "", "15", "amr_nb", "12.2", "8000", "1"},                   {"3gp", "h263", 176, 144, 15, "aac", 8000, 1},             true},
    {"3g2_mpeg4_aac",           {"3ggp2", "mpeg4", "200", "176:144", "", "15", "aac", "32", "22050", "1"},                     {"3g2", "mpeg4", 176, 144, 15, "aac", 22050, 1},           true},
    {"flv",                     {"flv", "flv1", "400", "320:240", "", "25", "mp3", "64", "22050", "2"},                        {"flv", "flv1", 320, 240, 25, "mp3", 22050, 2},            true},
    {"swf_intermediate",        {"swf", "flv1", "400", "320:240", "", "25", "mp3", "64", "22050", "2"},                        {"swf", "flv1", 320, 240, 25, "mp3", 22050, 2},            false},
    {"wmv",                     {"wmv", "wmv2", "500", "320:240", "", "25", "wmav2", "64", "44100", "2"},                      {"asf", "wmv2", 320, 240, 25, "wmav2", 44100, 2},          true},
    {"wmv1",                    {"wmv", "wmv1", "500", "320:240", "", "25", "wmav2", "64", "44100", "2"},                      {"asf", "wmv1", 320, 240, 25, "wmav2", 44100, 2},          true},
    {"mpeg1",                   {"mpg", "mpeg1video", "1150", "352:240", "", "29.97", "mp2", "224", "44100", "2"},             {"mpeg", "mpeg1video", 352, 240, 29.97, "mp2", 44100, 2},  true},
    {"vob_mpeg2_ac3",           {"vob", "mpeg2video", "1000", "352:240", "", "29.97", "ac3", "192", "48000", "2"},             {"mpeg", "mpeg2video", 352, 240, 29.97, "ac3", 48000, 2},  true},
    {"avi_mjpeg_pcm",           {"avi", "mjpeg", "3000", "320:240", "", "15", "pcm_s16le", "1411", "22050", "2"},              {"avi", "mjpeg", 320, 240, 15, "pcm_s16le", 22050, 2},     false},
    {"avi_xvid_mp3",            {"avi", "xvid", "600", "320:240", "", "23.976", "mp3", "128", "44100", "2"},                   {"avi", "mpeg4", 320, 240, 23.976, "mp3", 44100, 2},       true},
    {"mov_mulaw",               {"mov", "mpeg4", "600", "320:240", "", "29.97", "pcm_mulaw", "64", "8000", "1"},               {"mov", "mpeg4", 320, 240, 29.97, "pcm_mulaw", 8000, 1},   true},
    {"mkv_vorbis",              {"mkv", "h264", "600", "320:240", "", "29.97", "vorbis", "128", "44100", "2"},                 {"matroska", "h264", 320, 240, 29.97, "vorbis", 44100, 2}, true},
    // x265 and VP9 spend 15-30 % less than asked on the plain synthetic picture in 8 s (their
    // one-pass rate control does not pad); the rate check would test the picture, not the plan.
    {"mp4_h265",                {"mp4", "h265", "600", "320:240", "", "29.97", "aac", "128", "48000", "2"},                    {"mp4", "hevc", 320, 240, 29.97, "aac", 48000, 2},         false},
    {"mp4_h265_crf",            {"mp4", "h265", "CRF 28", "320:240", "", "29.97", "aac", "128", "48000", "2"},                 {"mp4", "hevc", 320, 240, 29.97, "aac", 48000, 2},         false},
    {"mp4_av1",                 {"mp4", "av1", "600", "320:240", "", "25", "aac", "128", "48000", "2"},                        {"mp4", "av1", 320, 240, 25, "aac", 48000, 2},             true},
    {"mkv_av1_crf_opus",        {"mkv", "av1", "CRF 35", "320:240", "", "29.97", "opus", "96", "44100", "2"},                  {"matroska", "av1", 320, 240, 29.97, "opus", 48000, 2},    false},
    {"webm_vp9_opus",           {"webm", "vp9", "600", "320:240", "", "29.97", "opus", "96", "48000", "2"},                    {"matroska", "vp9", 320, 240, 29.97, "opus", 48000, 2},    false},
    {"webm_vp9_crf_opus",       {"webm", "vp9", "CRF 32", "320:240", "", "23.976", "opus", "64", "48000", "1"},                {"matroska", "vp9", 320, 240, 23.976, "opus", 48000, 1},   false},
    {"mkv_h264_crf",            {"mkv", "h264", "CRF 23", "320:240", "", "29.97", "aac", "128", "48000", "2"},                 {"matroska", "h264", 320, 240, 29.97, "aac", 48000, 2},    false},
    {"mp3_audio",               {"mp3", "h264", "600", "Original", "", "29.97", "mp3", "128", "44100", "2"},                   AudioOnly("mp3", "mp3", 44100, 2),                         false},
    {"mp3_vbr",                 {"mp3", "h264", "600", "Original", "", "29.97", "mp3_vbr", "190", "44100", "2"},               AudioOnly("mp3", "mp3", 44100, 2),                         false},
    {"m4a_intermediate_is_mp3", {"m4a", "h264", "600", "Original", "", "29.97", "aac", "128", "44100", "2"},                   AudioOnly("mp3", "mp3", 44100, 2),                         false},
    {"ac3_audio",               {"ac3", "h264", "600", "Original", "", "29.97", "ac3", "192", "48000", "2"},                   AudioOnly("ac3", "ac3", 48000, 2),                         false},
    {"mp2_audio",               {"mp2", "h264", "600", "Original", "", "29.97", "mp2", "192", "44100", "2"},                   AudioOnly("mp3", "mp2", 44100, 2),                         false},
    {"aac_adts",                {"aac", "h264", "600", "Original", "", "29.97", "aac", "128", "44100", "2"},                   AudioOnly("aac", "aac", 44100, 2),                         false},
    {"ogg",                     {"ogg", "h264", "600", "Original", "", "29.97", "vorbis", "128", "44100", "2"},                AudioOnly("ogg", "vorbis", 44100, 2),                      false},
    {"wma",                     {"wma", "h264", "600", "Original", "", "29.97", "wmav2", "128", "44100", "2"},                 AudioOnly("asf", "wmav2", 44100, 2),                       false},
    {"pcm_be_au_intermediate",  {"au", "h264", "600", "Original", "", "29.97", "pcm_s16be", "1411", "44100", "2"},             AudioOnly("mp3", "mp3", 44100, 2),                         false},
};
// clang-format on

class EncoderRun : public ::testing::TestWithParam<RunCase> {
protected:
    // Runs before each parameterized case, so only FFmpeg errors reach the test output.
    void SetUp() override { av_log_set_level(AV_LOG_ERROR); }
};

// Each case encodes eight seconds of synthetic source, probes the file and checks container,
// streams, sizes, rates, durations and picture-sound alignment against its Expected.
TEST_P(EncoderRun, OutputReadsBackAsRequested) {
    const RunCase& run = GetParam();
    const Expected& c = run.expected;
    fs::path out = kScratch.Path() / (std::string(run.name) + ".out");
    // An output left by an earlier run is removed so the checks below see only this run's file.
    fs::remove(out);
    std::vector<std::string> log;
    EncodeParams p = MakeParams(run.params, out.string(), &log);
    SyntheticSource source;
    // Long enough for one-pass rate control to settle near its target.
    source.seconds = 8.0;
    ASSERT_EQ(RunEncode(p, source), 0) << JoinLog(log);
    // The source records whether a frame was requested before the stream description; it must not
    // have been.
    EXPECT_FALSE(source.framesBeforeInfo);
    // A successful run leaves only the final file, with no ".part" file beside it.
    EXPECT_FALSE(fs::exists(out.string() + ".part"));

    ProbeResult r = ProbeFile(out.string());
    ASSERT_TRUE(r.opened) << out;
    EXPECT_NE(r.container.find(c.container), std::string::npos) << r.container;
    // The source's length in seconds at 1001/30000 s per frame, the source's 29.97 fps; for
    // example 240 frames give 8.008 s.
    const double input = source.FrameCount() * 1001.0 / 30000.0;
    if (*c.videoCodec) {
        ASSERT_TRUE(r.hasVideo);
        EXPECT_EQ(r.videoCodec, c.videoCodec);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        // Checked as a number to within 0.01, so 29.97 and 23.976 pass without their exact
        // fractions.
        EXPECT_NEAR(r.frameRate, c.fps, 0.01);
        // Allowed off by one output frame plus 1 ms: at 15 fps that is about 0.068 s, at 29.97 fps
        // about 0.034 s.
        EXPECT_NEAR(r.videoSeconds, input, 1.0 / c.fps + 1e-3) << "video duration";
        if (run.checkVideoRate) {
            // The measured rate must lie within 10 % of the request: a request of 600 kbit/s
            // accepts 540 to 660.
            EXPECT_NEAR(r.videoKbps, std::stod(run.params.videoBitrate),
                        0.1 * std::stod(run.params.videoBitrate))
                << "video kbit/s";
        }
        // At least three flashes must be found in the picture, so that there are enough to match
        // against beeps when the offset is measured.
        ASSERT_GE(r.flashOnsets.size(), 3u);
    } else {
        EXPECT_FALSE(r.hasVideo);
    }
    ASSERT_TRUE(r.hasAudio);
    EXPECT_EQ(r.audioCodec, c.audioCodec);
    EXPECT_EQ(r.sampleRate, c.sampleRate);
    EXPECT_EQ(r.channels, c.channels);
    // Encoders prime and pad in whole frames; the sound may run two audio frames past the picture.
    EXPECT_NEAR(r.audioSeconds, input, 0.03 + 2 * 1152.0 / c.sampleRate) << "audio duration";
    // At least three beeps must be found in the sound, for audio-only cases too.
    ASSERT_GE(r.beepOnsets.size(), 3u);
    if (*c.videoCodec) {
        // NaN means no flash could be paired with a beep; otherwise the mean offset must stay
        // under 40 ms.
        double offset = MeanAvOffset(r);
        ASSERT_FALSE(std::isnan(offset));
        EXPECT_LT(std::fabs(offset), 0.040) << "picture-sound offset " << offset;
    }
}

// Each case's name becomes the test's name, so names must stay unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Vocabulary, EncoderRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(EncoderEnds, StoppedByCheckStopKeepsAUsableFile) {
    av_log_set_level(AV_LOG_ERROR);
    fs::path out = kScratch.Path() / "stopped.mp4";
    std::vector<std::string> log;
    EncodeParams p = MakeParams({"mp4", "mpeg4", "600", "320:240", "", "29.97", "aac", "128", "44100", "2"},
                                out.string(), &log);
    SyntheticSource source;
    source.seconds = 6.0;
    // The source stops after 75 of its about 180 frames; the run must still report success and
    // write a file that opens.
    source.stopAfterFrames = 75;
    ASSERT_EQ(RunEncode(p, source), 0) << JoinLog(log);
    EXPECT_EQ(source.framesGiven, 75);
    ProbeResult r = ProbeFile(out.string(), false);
    ASSERT_TRUE(r.opened);
    // 75 frames at 1001/30000 s is 2.5025 s, allowed off by one frame plus 1 ms.
    EXPECT_NEAR(r.videoSeconds, 75 * 1001.0 / 30000.0, 1001.0 / 30000.0 + 1e-3);
    // The log must hold this exact line, newline included.
    EXPECT_NE(JoinLog(log).find("Encoder: stop requested\n"), std::string::npos);
}

// Each case breaks one part of an otherwise valid request and checks that the encode fails, leaves
// no file and names the cause once.
TEST(EncoderEnds, FailuresLogWhyAndLeaveNoFile) {
    av_log_set_level(AV_LOG_QUIET);
    struct Case {
        const char* what;
        std::function<void(EncodeParams&, SyntheticSource&)> change;
        const char* logged;
    } cases[] = {
        {"unknown format", [](EncodeParams& p, SyntheticSource&) { p.format = "divx"; }, "unknown format"},
        {"encoder refuses",
         [](EncodeParams& p, SyntheticSource&) {
             p.videoCodec = "mpeg1video"; // MPEG-1 stops at 4095 pixels
             // Both sizes are set, so the request fails on the size itself and not on a mismatch
             // between frame and picture.
             p.frameSize = p.pictureSize = "4100:2000";
         },
         "refused"},
        {"no stream description",
         [](EncodeParams& p, SyntheticSource&) {
             // The stream description callback fails on every call, so the encoder never learns
             // what it is reading.
             p.fetchMediaInfo = [](kvc::encoder::MediaInfo&) { return -1; };
         },
         "no stream description"},
        {"no frames at all",
         [](EncodeParams& p, SyntheticSource&) {
             // Every request for a frame fails, so the source gives no picture at all.
             p.getVideoFrame = [](kvc::encoder::VideoFrameInfo&, const kvc::encoder::PictureDest&) {
                 return -1;
             };
         },
         "nothing was received"},
        {"missing callback", [](EncodeParams& p, SyntheticSource&) { p.checkStop = nullptr; }, "callback"},
        {"folder missing", [](EncodeParams& p, SyntheticSource&) { p.outputFile = "/nonexistent/dir/x.mp4"; },
         "cannot create"},
        {"unknown x264 preset",
         [](EncodeParams& p, SyntheticSource&) {
             p.videoCodec = "h264";
             // The value is not one of x264's preset names, which the encoder must reject.
             p.x264Preset = "quick";
         },
         "refused"},
        {"container refuses the codec",
         [](EncodeParams& p, SyntheticSource&) {
             p.format = "m4v";
             // A Windows Media codec in an m4v container, which the muxer does not take.
             p.videoCodec = "wmv2";
         },
         "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path out = kScratch.Path() / "failed.mp4";
        // The shared path is cleared so that the check that no file exists tests this case alone.
        fs::remove(out);
        std::vector<std::string> log;
        EncodeParams p = MakeParams(
            {"mp4", "mpeg4", "600", "320:240", "", "29.97", "aac", "128", "44100", "2"}, out.string(), &log);
        SyntheticSource source;
        source.seconds = 1.0;
        // Attach installs the source's callbacks first; the change below runs afterwards, so it
        // can replace one of them, such as fetchMediaInfo or checkStop.
        source.Attach(p);
        std::vector<std::string> reasons;
        // Set before the change, so any case could still replace it; here none does.
        p.failed = [&reasons](const char* reason) { reasons.push_back(reason); };
        c.change(p, source);
        // The encoder is set up and run directly so that the nonzero result of the failure can be
        // checked.
        kvc::encoder::Video_to_X_init(&p);
        EXPECT_NE(kvc::encoder::Video_to_X_do_Convert(), 0);
        EXPECT_FALSE(fs::exists(p.outputFile));
        // Neither the final file nor a partial ".part" file may remain.
        EXPECT_FALSE(fs::exists(p.outputFile + ".part"));
        EXPECT_NE(JoinLog(log).find(c.logged), std::string::npos) << JoinLog(log);
        // The caller hears the first reason once, for the user's report.
        ASSERT_EQ(reasons.size(), 1u) << JoinLog(log);
        // The single reason must contain the same phrase that the log holds.
        EXPECT_NE(reasons[0].find(c.logged), std::string::npos) << reasons[0];
    }
}

// x264 writes its settings into the stream; the preset shows in them (subme 0 for
// ultrafast, 7 for medium, which is also the default).
TEST(EncoderEnds, TheX264PresetReachesTheEncoder) {
    av_log_set_level(AV_LOG_ERROR);
    // An empty preset must give x264's medium settings; the other pairs give the subme value that
    // each preset sets.
    const std::pair<const char*, const char*> cases[] = {
        {"", "subme=7"}, {"medium", "subme=7"}, {"ultrafast", "subme=0"}, {"veryslow", "subme=10"}};
    for (const auto& [preset, setting] : cases) {
        SCOPED_TRACE(preset);
        fs::path out = kScratch.Path() / "preset.mp4";
        std::vector<std::string> log;
        EncodeParams p = MakeParams(
            {"mp4", "h264", "600", "320:240", "", "29.97", "aac", "128", "44100", "2"}, out.string(), &log);
        p.x264Preset = preset;
        SyntheticSource source;
        source.seconds = 0.5;
        ASSERT_EQ(RunEncode(p, source), 0) << JoinLog(log);
        // The whole output is read as bytes, because x264 writes its settings as readable text
        // inside the stream.
        std::ifstream file(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find(setting), std::string::npos);
    }
}

// A constant-quality value reaches the encoder as its quality setting, not as a rate: x264 and
// x265 write "crf=<n>" into their stream, and for every encoder a better quality is a larger file.
TEST(EncoderEnds, ConstantQualityReachesTheEncoder) {
    av_log_set_level(AV_LOG_ERROR);
    struct Case {
        const char* format;
        const char* codec;
        const char* better;
        const char* worse;
        const char* setting; // written into the stream for "better"; "" = none to look for
    };
    // The lower number is the better quality; for av1 and vp9 nothing is searched for in the
    // stream, so only the file sizes are compared.
    const Case cases[] = {
        {"mkv", "h264", "CRF 18", "CRF 40", "crf=18.0"},
        {"mp4", "h265", "CRF 18", "CRF 40", "crf=18.0"},
        {"mkv", "av1", "CRF 20", "CRF 55", ""},
        {"webm", "vp9", "CRF 20", "CRF 55", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        std::uintmax_t sizes[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            // Both qualities of a case are written side by side, named quality0 and quality1 with
            // the container's extension.
            fs::path out = kScratch.Path() / (std::string("quality") + std::to_string(k) + "." + c.format);
            std::vector<std::string> log;
            EncodeParams p =
                MakeParams({c.format, c.codec, k == 0 ? c.better : c.worse, "320:240", "", "29.97",
                            c.format == std::string("webm") ? "opus" : "aac", "96", "48000", "2"},
                           out.string(), &log);
            SyntheticSource source;
            source.seconds = 1.0;
            ASSERT_EQ(RunEncode(p, source), 0) << JoinLog(log);
            sizes[k] = fs::file_size(out);
            if (k == 0 && *c.setting) {
                std::ifstream file(out, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
                EXPECT_NE(bytes.find(c.setting), std::string::npos);
                // A constant-quality run must not write a rate setting into the stream at all.
                EXPECT_EQ(bytes.find("bitrate="), std::string::npos) << "no rate was asked for";
            }
        }
        // The better quality must give more than 1.5 times the size of the worse, using integer
        // arithmetic: a worse file of 100000 bytes requires more than 150000.
        EXPECT_GT(sizes[0], sizes[1] * 3 / 2) << "the better quality gives the larger file";
    }
}

TEST(EncoderEnds, MediaInfoComesBeforeAnyFrameAndTagsAreWritten) {
    av_log_set_level(AV_LOG_ERROR);
    fs::path out = kScratch.Path() / "tagged.mp3";
    EncodeParams p =
        MakeParams({"mp3", "h264", "600", "Original", "", "29.97", "mp3", "128", "44100", "2"}, out.string());
    p.tagAuthor = "Author";
    p.tagAlbum = "Album";
    p.tagYear = "2026";
    SyntheticSource source;
    source.seconds = 1.0;
    ASSERT_EQ(RunEncode(p, source), 0);
    // The stream description is asked for exactly once in the whole run.
    EXPECT_EQ(source.mediaInfoCalls, 1);
    EXPECT_FALSE(source.framesBeforeInfo);
    // The file is opened with libavformat directly, which reads the container's metadata tags.
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
    // A missing key gives an empty string, so an absent tag fails as a mismatch instead of
    // dereferencing null.
    auto tag = [&](const char* key) {
        AVDictionaryEntry* e = av_dict_get(raw->metadata, key, nullptr, 0);
        return e ? std::string(e->value) : std::string();
    };
    // The author tag is expected under the key "artist" and the year under "date".
    EXPECT_EQ(tag("artist"), "Author");
    EXPECT_EQ(tag("album"), "Album");
    EXPECT_EQ(tag("date"), "2026");
    // Frees the context that avformat_open_input allocated.
    avformat_close_input(&raw);
}

} // namespace
