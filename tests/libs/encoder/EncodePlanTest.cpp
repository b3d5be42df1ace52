// The rules that turn EncodeParams texts into encoder settings: sizes and letterbox placement,
// crop, rates, and the adjustments made where an encoder or level cannot take a value.
#include "EncodePlan.h"
#include "EncodeHelpers.h"

#include <gtest/gtest.h>

using namespace kvc::encoder;

namespace {

// A size in pixels, for the table below.
struct Size {
    int w, h;
};

// The whole picture of the 720x480 source.
constexpr Rect kWholeDvd{0, 0, 720, 480};

// Probe facts of an NTSC DVD title: 5000000/166833 is about 29.9701 fps, which the plans are
// expected to turn into exactly 30000/1001, with 48 kHz stereo sound. Tests change fields of a
// copy to stand for other sources.
MediaInfo Dvd() {
    MediaInfo m;
    m.width = 720;
    m.height = 480;
    m.raten = 5000000;
    m.rated = 166833;
    m.audio_samples_per_second = 48000;
    m.nchannels = 2;
    return m;
}

// Parameters for one plan with a fixed 768 video bitrate and AAC at 128, 44100 Hz, two channels;
// the output file name stays empty because these tests only build plans and run no encode.
EncodeParams Params(const char* format, const char* vcodec, const char* frame, const char* picture,
                    const char* crop = "", const char* rate = "29.97") {
    EncodeParams p = kvc::testing::MakeParams(
        {format, vcodec, "768", frame, picture, rate, "aac", "128", "44100", "2"}, std::string());
    // Crop is set here because the shared EncodeCase row has no crop field; an empty crop keeps
    // the whole source, as the rows expecting kWholeDvd show.
    p.cropRect = crop;
    return p;
}

TEST(EncodePlan, FramePictureAndCrop) {
    // Each row pairs parameters with the crop taken from the 720x480 source, the output frame
    // size, and the rectangle the scaled picture fills inside that frame.
    struct Case {
        const char* name;
        EncodeParams p;
        // Crop texts read width:height:x:y; 705:465:7:9 is expected as 6,8,704,464, every value
        // even, and 800:600:100:100 is cut to what remains of the source, 720-100 by 480-100.
        Rect crop;
        // For level limit, 640x480 is 40x30 = 1200 macroblocks against level 1.3's 396; 364x272
        // needs 23x17 = 391, 364/16 rounding up to 23.
        Size frame;
        // Letterbox centres 180 rows in 240, so y = (240-180)/2 = 30; pillarbox gives (480-362)/2
        // = 59 but expects 58, an even column; level limit scales 640x360 by 364/640 to 204.75
        // rows, kept as 204 and centred at (272-204)/2 = 34.
        Rect picture;
    } cases[] = {
        // clang-format off
        {"letterbox",          Params("mp4", "h264", "320:240", "320:180"),                    kWholeDvd,            {320, 240}, {0, 30, 320, 180}},
        {"pillarbox",          Params("mp4", "h264", "480:272", "362:272"),                    kWholeDvd,            {480, 272}, {58, 0, 362, 272}},
        {"original",           Params("mp4", "h264", "Original", "720:480"),                   kWholeDvd,            {720, 480}, kWholeDvd},
        {"crop",               Params("mp4", "h264", "704:464", "704:464", "704:464:8:8"),     {8, 8, 704, 464},     {704, 464}, {0, 0, 704, 464}},
        // Odd crop values land on even pixels inside the source.
        {"odd crop",           Params("mp4", "h264", "640:480", "640:480", "705:465:7:9"),     {6, 8, 704, 464},     {640, 480}, {0, 0, 640, 480}},
        {"crop past the edge", Params("mp4", "h264", "640:480", "640:480", "800:600:100:100"), {100, 100, 620, 380}, {640, 480}, {0, 0, 640, 480}},
        // A picture larger than its frame is clipped to the frame.
        {"picture too big",    Params("mp4", "h264", "320:240", "400:300"),                    kWholeDvd,            {320, 240}, {0, 0, 320, 240}},
        // H.263 takes only its standard sizes; the nearest one replaces 320x240.
        {"h263 size",          Params("3ggp", "h263", "320:240", "320:240"),                   kWholeDvd,            {352, 288}, {0, 0, 352, 288}},
        // Beyond level 1.3's 396 macroblocks: scaled down keeping the shape.
        {"level limit",        Params("mp4", "h264_baseline_13", "640:480", "640:360"),        kWholeDvd,            {364, 272}, {0, 34, 364, 204}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodePlan plan;
        std::string error;
        // The error text is printed only when the plan is refused, to show the library's reason.
        ASSERT_TRUE(BuildEncodePlan(c.p, Dvd(), plan, error)) << error;
        const VideoPlan& v = plan.video;
        EXPECT_EQ(v.crop.x, c.crop.x);
        EXPECT_EQ(v.crop.y, c.crop.y);
        EXPECT_EQ(v.crop.w, c.crop.w);
        EXPECT_EQ(v.crop.h, c.crop.h);
        EXPECT_EQ(v.frameWidth, c.frame.w);
        EXPECT_EQ(v.frameHeight, c.frame.h);
        EXPECT_EQ(v.picture.x, c.picture.x);
        EXPECT_EQ(v.picture.y, c.picture.y);
        EXPECT_EQ(v.picture.w, c.picture.w);
        EXPECT_EQ(v.picture.h, c.picture.h);
        // Besides the exact values, every case must keep the picture inside the frame on both
        // axes.
        EXPECT_LE(v.picture.x + v.picture.w, v.frameWidth);
        EXPECT_LE(v.picture.y + v.picture.h, v.frameHeight);
    }
}

TEST(EncodePlan, RatesAndAudio) {
    EncodePlan plan;
    std::string error;
    // An empty rate text leaves the rate to the probe, whose 5000000/166833 is expected as
    // 30000/1001; the bitrate text counts kilobits, so 768 becomes 768000.
    EncodeParams p = Params("mp4", "h264", "320:240", "320:240", "", "");
    ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
    EXPECT_EQ(plan.video.frameRate.num, 30000); // the probe's NTSC rate, exactly
    EXPECT_EQ(plan.video.frameRate.den, 1001);
    EXPECT_EQ(plan.video.bitRate, 768000);

    // MPEG-1 takes only standard rates, so 15 is replaced and the replacement is reported in the
    // plan's notes.
    p = Params("mpg", "mpeg1video", "352:240", "352:240", "", "15");
    ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
    EXPECT_EQ(plan.video.frameRate.num, 24000); // MPEG-1 has no 15 fps; nearest standard rate
    EXPECT_EQ(plan.video.frameRate.den, 1001);
    EXPECT_FALSE(plan.notes.empty());

    p = Params("mp4", "h264_baseline_13", "320:240", "320:240");
    // 2000 kilobits is more than h264_baseline_13 allows, and the plan keeps 768000 instead.
    p.videoBitrate = "2000";
    ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
    EXPECT_EQ(plan.video.bitRate, 768000); // the level's ceiling

    // AMR-NB at 7.95 in a 3GP file: the plan itself encodes AAC into a 3gp muxer.
    p = Params("3ggp", "h263", "176:144", "176:144");
    p.audioCodec = "amr_nb";
    p.audioBitrate = "7.95";
    ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
    // The 3GP intermediate carries AAC; the finishing step makes the AMR-NB sound.
    EXPECT_EQ(plan.audio.codec->value, "aac");
    EXPECT_EQ(plan.muxer, "3gp");

    // The amr format with a 128 bitrate plans sound only: video is off and both muxer and codec
    // are mp3, per the checks below.
    p = Params("amr", "h264", "Original", "720:480");
    p.audioCodec = "amr_nb";
    p.audioBitrate = "128";
    ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
    EXPECT_FALSE(plan.video.enabled);
    EXPECT_EQ(plan.muxer, "mp3");
    EXPECT_EQ(plan.audio.codec->value, "mp3");

    // An mp3 run asking for 47000 Hz and six channels: the plan moves the rate to 48000, sets two
    // channels, and turns the -5.0 gain into a factor of 0.5.
    p = Params("mp3", "h264", "Original", "720:480");
    p.audioCodec = "mp3";
    p.sampleRate = "47000";
    p.channels = "6";
    p.volumeGain = -5.0f; // volume 50 %
    ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
    EXPECT_EQ(plan.audio.sampleRate, 48000);
    EXPECT_EQ(plan.audio.channels, 2);
    EXPECT_DOUBLE_EQ(plan.audio.gain, 0.5);
}

// The plan of a 352x288 MP4 from a DVD source at the given rate.
::testing::AssertionResult PlanAtRate(const char* vcodec, const char* rate, const char* limit, int sourceNum,
                                      int sourceDen, Deinterlace mode, EncodePlan& plan) {
    // Only the rate, its limit and the deinterlace mode vary; the source's rate is replaced by
    // sourceNum/sourceDen on a copy of Dvd().
    EncodeParams p = Params("mp4", vcodec, "352:288", "352:288", "", rate);
    p.frameRateLimit = limit;
    p.deinterlace = mode;
    MediaInfo source = Dvd();
    source.raten = sourceNum;
    source.rated = sourceDen;
    std::string error;
    // Returning an AssertionResult lets ASSERT_TRUE at the call site print the library's error
    // text on refusal.
    if (!BuildEncodePlan(p, source, plan, error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

// A "CRF <n>" bitrate value asks the encoder for constant quality and no rate; the run's preset
// reaches each encoder as its own speed setting.
TEST(EncodePlan, ConstantQualityAndSpeed) {
    struct Case {
        const char* videoCodec;
        const char* bitrate;
        const char* preset;
        // bitRate is 0 and quality a number when CRF is chosen, and bitRate in bits with quality
        // -1 when a plain bitrate is given; noted marks a run in which the plan changed a value.
        int64_t bitRate;
        const char* qualityOption;
        int quality;
        const char* speedOption;
        // Presets reach each encoder differently: h264 passes the name through, an empty one
        // staying empty; h265 with none gets veryfast; av1 turns medium into 8; vp9 uses cpu-used,
        // 5 here; mpeg4 gets neither option.
        const char* speed;
        bool noted;
    };
    const Case cases[] = {
        {"h264", "CRF 23", "", 0, "crf", 23, "preset", "", false},
        {"h264", "1500", "veryfast", 1500000, "", -1, "preset", "veryfast", false},
        {"h265", "CRF 28", "ultrafast", 0, "crf", 28, "preset", "ultrafast", false},
        {"h265", "1200", "", 1200000, "", -1, "preset", "veryfast", false},
        {"av1", " CRF 35 ", "medium", 0, "crf", 35, "preset", "8", false},
        {"vp9", "CRF 32", "", 0, "crf", 32, "cpu-used", "5", false},
        // x264 and x265 stop at 51.
        {"h265", "CRF 60", "", 0, "crf", 51, "preset", "veryfast", true},
        {"mpeg4", "900", "ultrafast", 900000, "", -1, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.videoCodec) + " " + c.bitrate + " " + c.preset);
        // Each case starts from the same mkv run at Original sizes; only the bitrate text and
        // preset change.
        EncodeParams p = Params("mkv", c.videoCodec, "Original", "Original");
        p.videoBitrate = c.bitrate;
        p.x264Preset = c.preset;
        EncodePlan plan;
        std::string error;
        ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
        EXPECT_EQ(plan.video.bitRate, c.bitRate);
        EXPECT_EQ(plan.video.qualityOption, c.qualityOption);
        EXPECT_EQ(plan.video.constantQuality, c.quality);
        EXPECT_EQ(plan.video.speedOption, c.speedOption);
        EXPECT_EQ(plan.video.speed, c.speed);
        // Only the CRF 60 case, cut to 51, should leave a note.
        EXPECT_EQ(!plan.notes.empty(), c.noted);
    }
}

// "Original" keeps the source's rate, converted only above the device's limit; a rate the
// profile names is kept whatever the source.
TEST(EncodePlan, FrameRates) {
    struct Case {
        const char* name;
        const char* vcodec;
        const char* rate;
        const char* limit;
        int sourceNum, sourceDen;
        // For example, the NTSC probe 5000000/166833 comes out as exactly 30000/1001, a 50 fps
        // source over a 29.97 limit is converted to 30000/1001 with a note, and film at 24000/1001
        // (23.976) stays under a 25 limit.
        AVRational expected;
        bool noted;
    } cases[] = {
        // clang-format off
        {"PAL source kept",            "h264",       "Original", "30",    25, 1,           {25, 1},         false},
        {"NTSC probe kept exactly",    "h264",       "Original", "29.97", 5000000, 166833, {30000, 1001},   false},
        {"no limit",                   "h264",       "Original", "",      50, 1,           {50, 1},         false},
        {"above the limit",            "h264",       "Original", "29.97", 50, 1,           {30000, 1001},   true},
        {"film below the limit",       "h264",       "Original", "25",    24000, 1001,     {24000, 1001},   false},
        {"standard-rate codec",        "mpeg1video", "Original", "29.97", 25, 1,           {25, 1},         false},
        {"picked rate over a PAL one", "h264",       "29.97",    "",      25, 1,           {30000, 1001},   false},
        {"picked rate over NTSC",      "h264",       "25",       "",      5000000, 166833, {25, 1},         false},
        // The limit belongs to "Original" only.
        {"picked rate, limit ignored", "h264",       "30",       "25",    25, 1,           {30, 1},         false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodePlan plan;
        // Deinterlace is Off, which never looks for film, so film restoring plays no part in these
        // rates.
        ASSERT_TRUE(PlanAtRate(c.vcodec, c.rate, c.limit, c.sourceNum, c.sourceDen, Deinterlace::Off, plan));
        EXPECT_EQ(plan.video.frameRate.num, c.expected.num);
        EXPECT_EQ(plan.video.frameRate.den, c.expected.den);
        EXPECT_EQ(!plan.notes.empty(), c.noted);
    }
}

// Auto may restore film to 23.976 only from a 29.97 source whose output rate is its own (within
// the device's limit) or 23.976 itself; a picked rate wins, and Off and Always never look for film.
TEST(EncodePlan, FilmRateOnlyWhereTheRateAllowsIt) {
    struct Case {
        const char* name;
        Deinterlace mode;
        const char* rate;
        const char* limit;
        int sourceNum, sourceDen;
        // A limit of 25 still allows film, since 23.976 is below it, but 15 does not; a picked
        // 29.97 wins over film, and the PAL and film sources are not 29.97 to begin with.
        bool allowed;
    } cases[] = {
        // clang-format off
        {"Original, NTSC probe",       Deinterlace::Auto,   "Original", "",      5000000, 166833, true},
        {"Original, limit 29.97",      Deinterlace::Auto,   "Original", "29.97", 30000, 1001,     true},
        {"Original, limit 25",         Deinterlace::Auto,   "Original", "25",    30000, 1001,     true},
        {"Original, limit below film", Deinterlace::Auto,   "Original", "15",    30000, 1001,     false},
        {"picked 23.976",              Deinterlace::Auto,   "23.976",   "",      30000, 1001,     true},
        {"picked 29.97 wins",          Deinterlace::Auto,   "29.97",    "",      30000, 1001,     false},
        {"PAL source",                 Deinterlace::Auto,   "Original", "",      25, 1,           false},
        {"film source",                Deinterlace::Auto,   "Original", "",      24000, 1001,     false},
        {"Always",                     Deinterlace::Always, "Original", "",      30000, 1001,     false},
        {"Off",                        Deinterlace::Off,    "Original", "",      30000, 1001,     false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodePlan plan;
        ASSERT_TRUE(PlanAtRate("h264", c.rate, c.limit, c.sourceNum, c.sourceDen, c.mode, plan));
        EXPECT_EQ(plan.video.filmRateAllowed, c.allowed);
        // The mode is carried into the plan unchanged whether or not film is allowed.
        EXPECT_EQ(plan.video.deinterlace, c.mode);
    }
}

// Film and video are told apart section by section, at a variable rate, only where the rate is the
// source's own and the encoder and the container keep each picture's time; elsewhere a run keeps
// one constant rate.
TEST(EncodePlan, FilmSectionsOnlyWherePicturesKeepTheirTimes) {
    struct Case {
        const char* format;
        const char* vcodec;
        const char* rate;
        const char* limit;
        // Sections stay on with a 29.97 limit, which the 29.97 source does not exceed, but go off
        // with a 25 limit or a picked 23.976, where the rate is no longer the source's own; mpeg4,
        // psp-avc and avi lose them too.
        bool sections;
    } cases[] = {
        // clang-format off
        {"mp4",     "h264",  "Original", "",      true},
        {"mkv",     "h264",  "Original", "",      true},
        {"m4v",     "h264",  "Original", "",      true},
        {"mp4",     "h265",  "Original", "",      true},
        {"webm",    "vp9",   "Original", "",      true},
        {"mp4",     "mpeg4", "Original", "",      false},
        {"psp-avc", "h264",  "Original", "",      false},
        {"avi",     "h264",  "Original", "",      false},
        {"mp4",     "h264",  "23.976",   "",      false},
        {"mp4",     "h264",  "Original", "25",    false},
        {"mp4",     "h264",  "Original", "29.97", true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.vcodec << " " << c.rate << " " << c.limit);
        EncodeParams p = Params(c.format, c.vcodec, "352:288", "352:288", "", c.rate);
        p.frameRateLimit = c.limit;
        // Every case uses Auto and the NTSC Dvd() probe, so only format, codec, rate and limit
        // decide.
        p.deinterlace = Deinterlace::Auto;
        EncodePlan plan;
        std::string error;
        ASSERT_TRUE(BuildEncodePlan(p, Dvd(), plan, error)) << error;
        EXPECT_EQ(plan.video.filmSections, c.sections);
    }
}

TEST(EncodePlan, UnusableValuesAreRefusedWithAReason) {
    struct Case {
        const char* what;
        // Each change spoils one value of an otherwise valid h264 MP4 plan; reason is a piece of
        // text the error must contain.
        std::function<void(EncodeParams&)> change;
        const char* reason;
    } cases[] = {
        {"format", [](EncodeParams& p) { p.format = "divx"; }, "unknown format"},
        {"video codec", [](EncodeParams& p) { p.videoCodec = "theora"; }, "unknown video codec"},
        {"audio codec", [](EncodeParams& p) { p.audioCodec = "speex"; }, "unknown audio codec"},
        {"frame size", [](EncodeParams& p) { p.frameSize = "wide"; }, "frame size"},
        {"tiny frame", [](EncodeParams& p) { p.frameSize = "8:8"; }, "frame size"},
        {"crop", [](EncodeParams& p) { p.cropRect = "1:2:3"; }, "crop"},
        {"frame rate", [](EncodeParams& p) { p.frameRate = "fast"; }, "frame rate"},
        {"frame rate limit",
         [](EncodeParams& p) {
             // The limit applies to Original rates only, so the rate is set to Original for the
             // bad limit to matter.
             p.frameRate = "Original";
             p.frameRateLimit = "max";
         },
         "frame rate limit"},
        {"video bitrate", [](EncodeParams& p) { p.videoBitrate = "lots"; }, "video bitrate"},
        {"constant quality of a codec without one",
         [](EncodeParams& p) {
             // mpeg4 accepts a plain bitrate, as ConstantQualityAndSpeed shows, but has no
             // constant-quality mode.
             p.videoCodec = "mpeg4";
             p.videoBitrate = "CRF 23";
         },
         "no constant quality"},
        {"sample rate", [](EncodeParams& p) { p.sampleRate = "0"; }, "sample rate"},
        {"channels", [](EncodeParams& p) { p.channels = "stereo"; }, "channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncodeParams p = Params("mp4", "h264", "320:240", "320:240");
        c.change(p);
        EncodePlan plan;
        std::string error;
        EXPECT_FALSE(BuildEncodePlan(p, Dvd(), plan, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A probe with zero width is refused too; only the failure is checked here, not its reason.
    MediaInfo broken = Dvd();
    broken.width = 0;
    EncodePlan plan;
    std::string error;
    EXPECT_FALSE(BuildEncodePlan(Params("mp4", "h264", "320:240", "320:240"), broken, plan, error));
}

} // namespace
