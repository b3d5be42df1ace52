// The finishing calls on files the encoder wrote from the synthetic source: the final files read
// back with the right container and streams, picture and sound stay together, progress advances,
// a cancel or a failure leaves no destination file.
#include "EncodeHelpers.h"
#include "ScratchFolder.h"
#include "Finishing.h"
#include "OutputProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using namespace kvc::testing;
namespace fin = kvc::finishing;

namespace {

// The folder name ends in the process id, and the folder and everything in it are removed when all
// tests end, so encoded files are shared between the tests of one run but never between runs.
const ScratchFolder kScratch("kvc_finishing_test_");

// Encodes the synthetic source once per name and keeps the file for the following tests.
std::string Encoded(const std::string& name, const EncodeCase& c, double seconds = 4.0) {
    // Path() creates the folder on first use. The cache key is the name alone: a later call with
    // the same name but other settings or seconds gets the file first written, so each test that
    // asks for "temp.mp3" or "temp.swf" must pass identical settings.
    fs::path out = kScratch.Path() / name;
    // Whichever test asks first does the encode, so each test still works when run alone under a
    // filter.
    if (!fs::exists(out)) {
        std::vector<std::string> log;
        kvc::encoder::EncodeParams p = MakeParams(c, out.string(), &log);
        SyntheticSource source;
        // The source makes seconds * 30000 / 1001 frames, truncated, so the default 4.0 gives 119
        // frames, with flashes and beeps at 1, 2 and 3 seconds.
        source.seconds = seconds;
        // The log gathered for these parameters is printed only when the encode does not return 0.
        EXPECT_EQ(RunEncode(p, source), 0) << JoinLog(log);
    }
    return out.string();
}

struct ProgressLog {
    std::vector<float> values;
    float cancelAt = 1000; // answer 1 once a value reaches this
    // The owner pointer must be the ProgressLog passed beside this callback. Returning 1 asks the
    // call to cancel; with the default of 1000 that never happens.
    static int Callback(float percent, void* owner) {
        auto* self = static_cast<ProgressLog*>(owner);
        self->values.push_back(percent);
        return percent >= self->cancelAt ? 1 : 0;
    }
    // Equal neighbours count as rising, and an empty or one-value list is rising.
    bool Rising() const {
        for (size_t i = 1; i < values.size(); ++i)
            if (values[i] < values[i - 1])
                return false;
        return true;
    }
};

class Finishing : public ::testing::Test {
protected:
    // libav's log level is process-wide; it is lowered before each test so only errors are
    // printed.
    void SetUp() override { av_log_set_level(AV_LOG_ERROR); }
};

TEST_F(Finishing, Recreate3gpMakesAmrNbSoundAndKeepsTheVideo) {
    struct Case {
        const char* format;
        const char* ext;
        const char* videoCodec;
    } cases[] = {{"3ggp", "3gp", "h263"}, {"3ggp2", "3g2", "mpeg4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // The temporary file asks for amr_nb, yet its sound reads back as AAC; the AMR-NB track is
        // made only by Recreate3gp.
        std::string temp = Encoded(std::string("temp.") + c.ext, {c.format, c.videoCodec, "200", "176:144",
                                                                  "", "15", "amr_nb", "12.2", "8000", "1"});
        ProbeResult before = ProbeFile(temp, false);
        ASSERT_EQ(before.audioCodec, "aac");
        fs::path out = kScratch.Path() / (std::string("final.") + c.ext);
        ProgressLog progress;
        // The finishing call takes bitrates with a "k" suffix, unlike the plain numbers in the
        // encode case.
        ASSERT_EQ(fin::Recreate3gp(temp.c_str(), out.c_str(), c.ext, c.videoCodec, "200k", "amr_nb", "12.2",
                                   &ProgressLog::Callback, &progress),
                  fin::Done);
        ProbeResult r = ProbeFile(out.string());
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.videoCodec, before.videoCodec);
        EXPECT_EQ(r.videoFrames, before.videoFrames);
        EXPECT_EQ(r.audioCodec, "amr_nb");
        EXPECT_EQ(r.sampleRate, 8000);
        EXPECT_EQ(r.channels, 1);
        EXPECT_NEAR(r.audioKbps, 12.2 + 1.6, 1.0); // 12.2 kbit/s speech plus the frame headers
        // The new sound track must span the video's length to within 0.2 s.
        EXPECT_NEAR(r.audioSeconds, before.videoSeconds, 0.2);
        // Flash and beep start together at the source, so the mean gap between them must stay
        // under 40 ms after the sound is replaced.
        EXPECT_LT(std::fabs(MeanAvOffset(r)), 0.040);
        EXPECT_TRUE(progress.Rising());
        ASSERT_FALSE(progress.values.empty());
        // Progress must start at exactly 0 and end at exactly 100, not just rise.
        EXPECT_EQ(progress.values.front(), 0.0f);
        EXPECT_EQ(progress.values.back(), 100.0f);
    }
    // The brand tells 3GPP from 3GPP2 players.
    AVFormatContext* raw = nullptr;
    // This reads the 3g2 file written by the second loop pass; an ASSERT failure in the loop has
    // already ended the test.
    ASSERT_EQ(avformat_open_input(&raw, (kScratch.Path() / "final.3g2").c_str(), nullptr, nullptr), 0);
    AVDictionaryEntry* brand = av_dict_get(raw->metadata, "major_brand", nullptr, 0);
    ASSERT_NE(brand, nullptr);
    // Only the first three characters of the major brand are compared.
    EXPECT_EQ(std::string(brand->value).substr(0, 3), "3g2");
    avformat_close_input(&raw);
}

TEST_F(Finishing, ConvertAudioFileWritesEachAudioFormat) {
    // CancelAndFailureLeaveNoDestination asks for the same "temp.mp3", so both lists of settings
    // must stay identical.
    std::string mp3 =
        Encoded("temp.mp3", {"au", "h264", "600", "Original", "", "29.97", "mp3", "128", "44100", "2"});
    struct Case {
        const char* format;
        const char* codec;
        const char* bitrate;
        const char* rate;
        const char* channels;
        const char* container;
        const char* expectCodec;
        int expectRate, expectChannels;
    } cases[] = {
        {"au", "pcm_mulaw", "64k", "8000", "1", "au", "pcm_mulaw", 8000, 1},
        {"amr", "amr_nb", "12.2k", "8000", "1", "amr", "amr_nb", 8000, 1},
        {"m4a", "aac", "128k", "44100", "2", "mp4", "aac", 44100, 2},
        {"wav", "pcm_s16le", "1411k", "44100", "2", "wav", "pcm_s16le", 44100, 2},
        // An AMR request with stereo at 44.1 kHz still gives what AMR-NB is: 8 kHz mono.
        {"amr", "amr_nb", "7.95k", "44100", "2", "amr", "amr_nb", 8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.bitrate);
        // The bitrate is part of the name, so the two AMR cases write different files.
        fs::path out = kScratch.Path() / (std::string("converted_") + c.bitrate + "." + c.format);
        ProgressLog progress;
        ASSERT_EQ(fin::ConvertAudioFile(mp3.c_str(), out.c_str(), c.format, c.codec, c.bitrate, c.rate,
                                        c.channels, &ProgressLog::Callback, &progress),
                  fin::Done);
        ProbeResult r = ProbeFile(out.string());
        ASSERT_TRUE(r.opened);
        // A substring match, because libav's demuxer names list several names separated by commas,
        // as the MP4 demuxer does.
        EXPECT_NE(r.container.find(c.container), std::string::npos) << r.container;
        EXPECT_FALSE(r.hasVideo);
        EXPECT_EQ(r.audioCodec, c.expectCodec);
        EXPECT_EQ(r.sampleRate, c.expectRate);
        EXPECT_EQ(r.channels, c.expectChannels);
        // 4.0 s is the default length in Encoded; the converted sound must keep it to within 0.15
        // s.
        EXPECT_NEAR(r.audioSeconds, 4.0, 0.15);
        // The 4-second source beeps at 1, 2 and 3 s, so at least three onsets must survive the
        // conversion.
        EXPECT_GE(r.beepOnsets.size(), 3u);
        EXPECT_TRUE(progress.Rising());
        EXPECT_FALSE(progress.values.empty());
    }
}

TEST_F(Finishing, RemuxSwfKeepsFlashVideoAndSound) {
    std::string temp =
        Encoded("temp.swf", {"swf", "flv1", "400", "320:240", "", "25", "mp3", "64", "22050", "2"});
    fs::path out = kScratch.Path() / "movie.swf";
    ProgressLog progress;
    ASSERT_EQ(fin::RemuxSWFFile(temp.c_str(), out.c_str(), "400k", "64k", &ProgressLog::Callback, &progress),
              fin::Done);
    ProbeResult r = ProbeFile(out.string());
    ASSERT_TRUE(r.opened);
    // Here the container name must match exactly, not as a substring.
    EXPECT_EQ(r.container, "swf");
    EXPECT_EQ(r.videoCodec, "flv1");
    EXPECT_EQ(r.audioCodec, "mp3");
    EXPECT_EQ(r.width, 320);
    EXPECT_LT(std::fabs(MeanAvOffset(r)), 0.040);
}

TEST_F(Finishing, CancelAndFailureLeaveNoDestination) {
    std::string mp3 =
        Encoded("temp.mp3", {"au", "h264", "600", "Original", "", "29.97", "mp3", "128", "44100", "2"});
    std::string swf =
        Encoded("temp.swf", {"swf", "flv1", "400", "320:240", "", "25", "mp3", "64", "22050", "2"});
    std::string mp4 =
        Encoded("video.mp4", {"mp4", "h264", "400", "320:240", "", "25", "aac", "64", "44100", "2"});
    fs::path out = kScratch.Path() / "cancelled.wav";
    ProgressLog progress;
    // The callback returns 1 at the first value of 30 or more, so the conversion is stopped
    // partway through.
    progress.cancelAt = 30;
    EXPECT_EQ(fin::ConvertAudioFile(mp3.c_str(), out.c_str(), "wav", "pcm_s16le", "1411k", "44100", "2",
                                    &ProgressLog::Callback, &progress),
              fin::Cancelled);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".part"));
    // The last value recorded is the one that asked for the cancel, so a value under 40 shows the
    // call stopped soon after that answer.
    EXPECT_LT(progress.values.back(), 40.0f);

    // Each call gets the same destination path; the missing-folder case ignores it and names a
    // path of its own, so the checks after it only show that nothing appeared at the usual path.
    struct Failure {
        const char* what;
        std::function<int(const char* out)> call;
    } failures[] = {
        {"missing source",
         [](const char* o) {
             // These calls pass no progress callback and no owner.
             return fin::ConvertAudioFile("/nonexistent/x.mp3", o, "wav", "pcm_s16le", "1411k", "44100", "2",
                                          nullptr, nullptr);
         }},
        {"unknown format",
         [&](const char* o) {
             return fin::ConvertAudioFile(mp3.c_str(), o, "nonsense", "aac", "128k", "44100", "2", nullptr,
                                          nullptr);
         }},
        {"unknown codec",
         [&](const char* o) {
             return fin::ConvertAudioFile(mp3.c_str(), o, "wav", "nonsense", "128k", "44100", "2", nullptr,
                                          nullptr);
         }},
        {"H.264 cannot go into SWF",
         [&](const char* o) { return fin::RemuxSWFFile(mp4.c_str(), o, "400k", "64k", nullptr, nullptr); }},
        {"3GP from an audio-only file with an unusable AMR rate",
         [&](const char* o) {
             // "fast" is given where an AMR bitrate belongs, and the source has no video.
             return fin::Recreate3gp(mp3.c_str(), o, "3gp", "h263", "200k", "amr_nb", "fast", nullptr,
                                     nullptr);
         }},
        {"thumbnail of a file without video", [&](const char* o) { return fin::CaptureTHM(mp3.c_str(), o); }},
        {"destination folder missing",
         [&](const char*) {
             return fin::ConvertAudioFile(mp3.c_str(), "/nonexistent/dir/x.wav", "wav", "pcm_s16le", "1411k",
                                          "44100", "2", nullptr, nullptr);
         }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        fs::path o = kScratch.Path() / "failed.out";
        // Every case must report Failed rather than Cancelled or Done.
        EXPECT_EQ(f.call(o.c_str()), fin::Failed);
        EXPECT_FALSE(fs::exists(o));
        // Neither the destination nor a ".part" file beside it may be left behind.
        EXPECT_FALSE(fs::exists(o.string() + ".part"));
    }
}

TEST_F(Finishing, ThumbnailIsA160By120JpegOfThePictureFewSecondsIn) {
    struct Case {
        const char* name;
        double seconds;
        const char* frame;
        const char* picture;
    } cases[] = {
        {"psp_long.mp4", 7.0, "320:240", "320:240"},
        {"psp_short.mp4", 2.0, "320:240", "320:240"}, // shorter than the usual instant
        {"psp_wide.mp4", 3.0, "368:208", "368:208"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seconds field sets the movie length, so the three movies last 7, 2 and 3 seconds.
        std::string movie = Encoded(
            c.name, {"psp-mp4", "mpeg4", "600", c.frame, c.picture, "29.97", "aac", "96", "24000", "2"},
            c.seconds);
        fs::path thm = kScratch.Path() / (std::string(c.name) + ".THM");
        ASSERT_EQ(fin::CaptureTHM(movie.c_str(), thm.c_str()), fin::Done);
        ProbeResult r = ProbeFile(thm.string());
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.videoCodec, "mjpeg");
        // Both 320x240 and 368x208 movies must give a 160x120 picture.
        EXPECT_EQ(r.width, 160);
        EXPECT_EQ(r.height, 120);
        // ProbeFile must report exactly one luma sample for the JPEG before the first one is read.
        ASSERT_EQ(r.lumaSamples.size(), 1u);
        EXPECT_GT(r.lumaSamples[0], 20); // the moving pattern, not black
        // A JPEG file starts with the start-of-image marker.
        FILE* f = std::fopen(thm.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char head[2] = {};
        EXPECT_EQ(std::fread(head, 1, 2, f), 2u);
        std::fclose(f);
        EXPECT_EQ(head[0], 0xFF);
        EXPECT_EQ(head[1], 0xD8);
    }
}

} // namespace
