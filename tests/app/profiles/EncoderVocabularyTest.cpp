/*
 * Checks the encoder vocabulary tables that turn profile identifiers into encoder settings. It
 * covers format, codec and encoder-control lookups, the finishing step picked for a format and
 * audio codec pair, and the text parsers for bitrates, constant quality and presets. Most tests
 * run a table of rows, each under SCOPED_TRACE so a failure names its row. TableIsConsistent
 * checks rules across every entry of the All* tables rather than single lookups. The tests share
 * no state and can run in any order.
 */
#include "EncoderVocabulary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kvc::encoder;

// The finishing step depends on the audio codec as well as the format: "3ggp" with amr_nb needs
// Remux3gp, while "3ggp" with aac needs no step.
TEST(EncoderVocabulary, IdentifiersOtherModulesSwitchOnAreKnown) {
    struct Case {
        const char* format;
        const char* audioCodec;
        FinishingStep step;
        MediaKind kind;
    };
    const Case cases[] = {
        {"3ggp", "amr_nb", FinishingStep::Remux3gp, MediaKind::Video},
        {"3ggp", "aac", FinishingStep::None, MediaKind::Video},
        {"3ggp2", "amr_nb", FinishingStep::Remux3gp, MediaKind::Video},
        {"psp-mp4", "aac", FinishingStep::PspThumbnail, MediaKind::Video},
        {"psp-avc", "aac", FinishingStep::PspThumbnail, MediaKind::Video},
        {"au", "pcm_mulaw", FinishingStep::ConvertAudio, MediaKind::AudioOnly},
        {"amr", "amr_nb", FinishingStep::ConvertAudio, MediaKind::AudioOnly},
        {"m4a", "aac", FinishingStep::ConvertAudio, MediaKind::AudioOnly},
        {"wav", "pcm_s16le", FinishingStep::ConvertAudio, MediaKind::AudioOnly},
        {"flv", "mp3", FinishingStep::FlashPage, MediaKind::Video},
        {"swf", "mp3", FinishingStep::RemuxSwf, MediaKind::Video},
        {"mp4", "aac", FinishingStep::None, MediaKind::Video},
        {"mp3", "mp3", FinishingStep::None, MediaKind::AudioOnly},
    };
    // ASSERT_NE returns from the whole test, so a missing format ends the test at that row and f
    // is never dereferenced as null.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.audioCodec);
        const FormatEntry* f = FindFormat(c.format);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(FinishingFor(c.format, c.audioCodec), c.step);
    }
    EXPECT_EQ(FindFormat("MP4"), nullptr) << "identifiers are case-sensitive";
    // An unknown format gets no step even with amr_nb, the codec that makes the 3gp formats remux.
    EXPECT_EQ(FinishingFor("nonsense", "amr_nb"), FinishingStep::None);
    // amr_nb is flagged to go through the opencore encoder, is limited to 8000 Hz (kept as text)
    // and allows a single channel.
    const AudioCodecEntry* amr = FindAudioCodec("amr_nb");
    ASSERT_NE(amr, nullptr);
    EXPECT_TRUE(amr->viaOpencoreAmrNb);
    EXPECT_EQ(amr->allowedSampleRates, "8000");
    EXPECT_EQ(amr->maxChannels, 1);
}

// A step that replaces the encoder's output must say what the encoder writes instead, or the
// engine would encode straight into the final container and the step would read a wrong file.
TEST(EncoderVocabulary, TableIsConsistent) {
    // set::insert returns false in .second when the id is already present, which is how a
    // duplicate is caught.
    std::set<std::string_view> ids;
    for (const FormatEntry& f : AllFormats()) {
        SCOPED_TRACE(std::string(f.id));
        EXPECT_TRUE(ids.insert(f.id).second) << "duplicate format";
        EXPECT_FALSE(f.muxer.empty());
        EXPECT_FALSE(f.extension.empty());
        // Only these three steps replace the encoder's output, so only they may carry encoderMuxer
        // and encoderExtension. Formats finished by FlashPage or PspThumbnail, or by no step, must
        // leave both empty.
        const bool replacesOutput = f.finishing == FinishingStep::Remux3gp ||
                                    f.finishing == FinishingStep::ConvertAudio ||
                                    f.finishing == FinishingStep::RemuxSwf;
        EXPECT_EQ(replacesOutput, !f.encoderMuxer.empty());
        EXPECT_EQ(replacesOutput, !f.encoderExtension.empty());
        // An audio codec named by a format, for the encoder or for the finishing step, must
        // resolve in the audio table.
        if (!f.encoderAudioCodec.empty()) {
            EXPECT_NE(FindAudioCodec(f.encoderAudioCodec), nullptr);
        }
        if (!f.finishingAudioCodec.empty()) {
            EXPECT_NE(FindAudioCodec(f.finishingAudioCodec), nullptr);
        }
    }
    std::set<std::string_view> video;
    for (const VideoCodecEntry& v : AllVideoCodecs()) {
        EXPECT_TRUE(video.insert(v.value).second) << v.value;
        EXPECT_FALSE(v.ffmpegName.empty()) << v.value;
        EXPECT_FALSE(v.pixelFormat.empty()) << v.value;
    }
    std::set<std::string_view> audio;
    for (const AudioCodecEntry& a : AllAudioCodecs()) {
        EXPECT_TRUE(audio.insert(a.value).second) << a.value;
        // An audio codec has an ffmpeg name exactly when it is not routed through opencore: either
        // the name is empty and the flag is set, or the name is present and the flag is clear.
        EXPECT_EQ(a.ffmpegName.empty(), a.viaOpencoreAmrNb) << a.value;
        EXPECT_GE(a.maxChannels, 1) << a.value;
    }
}

// Both mappings read the text as a number. AMR modes clamp at the ends: "3" sits below the lowest
// row and gives mode 0, "175" sits above it and gives mode 7. The LAME quality is 9 for every
// small rate and falls to 0 by "250". A leading blank is accepted, while text that is not a
// number, empty text or a negative number gives nullopt from both.
TEST(EncoderVocabulary, RateMappings) {
    struct Case {
        const char* text;
        std::optional<int> amrMode;
        std::optional<int> lameQuality;
    };
    const Case cases[] = {
        {"12.2", 7, 9},
        {"7.95", 5, 9},
        {"4.75", 0, 9},
        {"3", 0, 9},
        {"10.2", 6, 9},
        {"5.9", 2, 9},
        {"175", 7, 3},
        {"250", 7, 0},
        {" 190", 7, 2},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-5", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AmrNbModeForBitrate(c.text), c.amrMode);
        EXPECT_EQ(LameVbrQualityForBitrate(c.text), c.lameQuality);
    }
}

// The values today's codecs are written with in profiles, and what each means to the encoder:
// Apple's players open H.265 in MP4 only with the "hvc1" tag, Opus only runs at 48 kHz and WebM
// takes only its own codecs.
TEST(EncoderVocabulary, TodaysCodecsAreKnown) {
    // An empty tag means the codec must carry no codec tag at all.
    struct VideoCase {
        const char* value;
        const char* ffmpegName;
        const char* tag;
    };
    const VideoCase video[] = {{"h265", "libx265", "hvc1"},
                               {"av1", "libsvtav1", ""},
                               {"vp9", "libvpx-vp9", ""},
                               {"h264", "libx264", ""}};
    for (const VideoCase& c : video) {
        SCOPED_TRACE(c.value);
        const VideoCodecEntry* v = FindVideoCodec(c.value);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->ffmpegName, c.ffmpegName);
        EXPECT_EQ(v->codecTag, c.tag);
        EXPECT_EQ(v->pixelFormat, "yuv420p");
        // The lookup goes by the ffmpeg name, not the profile value, so each encoder listed here
        // needs a controls entry.
        const EncoderControlEntry* controls = FindEncoderControls(v->ffmpegName);
        ASSERT_NE(controls, nullptr) << "every one of them has a speed and a constant quality";
        EXPECT_FALSE(controls->qualityOption.empty());
    }
    // Only a substring is searched for, so other options may stand before or after it.
    EXPECT_NE(FindVideoCodec("h265")->options.find("profile=main"), std::string_view::npos);
    EXPECT_NE(FindVideoCodec("vp9")->options.find("row-mt=1"), std::string_view::npos);

    const AudioCodecEntry* opus = FindAudioCodec("opus");
    ASSERT_NE(opus, nullptr);
    EXPECT_EQ(opus->ffmpegName, "libopus");
    EXPECT_EQ(opus->allowedSampleRates, "48000");

    const FormatEntry* webm = FindFormat("webm");
    ASSERT_NE(webm, nullptr);
    EXPECT_EQ(webm->muxer, "webm");
    EXPECT_EQ(webm->extension, "webm");
    EXPECT_EQ(webm->kind, MediaKind::Video);
    // WebM with Opus needs no finishing step.
    EXPECT_EQ(FinishingFor("webm", "opus"), FinishingStep::None);
}

// A constant quality is carried as the video bitrate text "CRF <n>"; anything else is a rate.
TEST(EncoderVocabulary, ConstantQualityValues) {
    // Only "CRF " in capitals with one space, followed by digits alone, is accepted. A lowercase
    // prefix, a missing number, trailing characters, a sign or an out-of-range value like 1000 all
    // give nullopt.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"CRF 23", 23},           {"CRF 0", 0},
        {"CRF 63", 63},           {"1500", std::nullopt},
        {"CRF", std::nullopt},    {"CRF ", std::nullopt},
        {"crf 23", std::nullopt}, {"CRF 2x", std::nullopt},
        {"CRF -1", std::nullopt}, {"CRF 1000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, quality] : cases) {
        EXPECT_EQ(ConstantQualityOf(text), quality) << text;
    }
}

// The run's preset uses x264's names; each encoder gets its own setting of the same rank, and its
// chosen default when the run names none.
TEST(EncoderVocabulary, PresetsMapToEachEncodersSpeed) {
    // An empty preset gives each encoder's default: nothing for x264, "veryfast" for x265, "10"
    // for SVT-AV1 and "5" for VP9. x264 and x265 take the name unchanged, while SVT-AV1 and VP9
    // map it to numbers, running from the fastest at "ultrafast" to "0" at the slowest.
    struct Case {
        const char* encoder;
        const char* preset;
        const char* speed;
    };
    const Case cases[] = {
        {"libx264", "", ""},
        {"libx264", "ultrafast", "ultrafast"},
        {"libx265", "slow", "slow"},
        {"libx265", "", "veryfast"},
        {"libsvtav1", "ultrafast", "13"},
        {"libsvtav1", "medium", "8"},
        {"libsvtav1", "placebo", "0"},
        {"libsvtav1", "", "10"},
        {"libvpx-vp9", "ultrafast", "8"},
        {"libvpx-vp9", "veryslow", "0"},
        {"libvpx-vp9", "", "5"},
        // An unknown name goes to the encoder as it is, which refuses it.
        {"libsvtav1", "quick", "quick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " / " + c.preset);
        const EncoderControlEntry* controls = FindEncoderControls(c.encoder);
        ASSERT_NE(controls, nullptr);
        EXPECT_EQ(SpeedForPreset(*controls, c.preset), c.speed);
    }
    // mpeg4 has no controls entry, so it has no speed or constant-quality setting.
    EXPECT_EQ(FindEncoderControls("mpeg4"), nullptr);
    // A preset must never map to an empty speed, and the rate model's numbers must be positive:
    // stepsPerHalving is a divisor of the quality difference.
    for (const EncoderControlEntry& e : AllEncoderControls()) {
        SCOPED_TRACE(std::string(e.ffmpegName));
        for (std::string_view speed : e.speedForPreset) {
            EXPECT_FALSE(speed.empty());
        }
        EXPECT_GT(e.maxQuality, 0);
        EXPECT_GT(e.referenceKbps, 0);
        EXPECT_GT(e.stepsPerHalving, 0);
    }
}

// The size estimate of a constant-quality value: the codec's typical rate, halving with each
// stepsPerHalving of quality and growing with the picture's area; 0 where no such mode exists.
TEST(EncoderVocabulary, TypicalConstantQualityRates) {
    // At referenceQuality and 720x480 the estimate equals referenceKbps exactly. Six quality steps
    // worse halves it, and 1440x960 has four times the area, so it quadruples.
    const EncoderControlEntry* x265 = FindEncoderControls("libx265");
    ASSERT_NE(x265, nullptr);
    const double dvd = TypicalConstantQualityKbps("h265", x265->referenceQuality, 720, 480);
    EXPECT_DOUBLE_EQ(dvd, x265->referenceKbps);
    EXPECT_NEAR(TypicalConstantQualityKbps("h265", x265->referenceQuality + 6, 720, 480), dvd / 2, 1e-9);
    EXPECT_NEAR(TypicalConstantQualityKbps("h265", x265->referenceQuality, 1440, 960), dvd * 4, 1e-9);
    // Beyond the encoder's range counts as its worst quality, not an ever smaller rate.
    EXPECT_DOUBLE_EQ(TypicalConstantQualityKbps("h265", 500, 720, 480),
                     TypicalConstantQualityKbps("h265", x265->maxQuality, 720, 480));
    // Every codec with a constant-quality mode, the h264 profile variant included, must give a
    // usable rate at quality 30.
    for (const char* codec : {"h264", "h264_main_30", "h265", "av1", "vp9"}) {
        EXPECT_GT(TypicalConstantQualityKbps(codec, 30, 720, 480), 50.0) << codec;
    }
    // Zero comes back for a codec without a constant-quality mode, for an unknown codec and for a
    // zero width.
    EXPECT_EQ(TypicalConstantQualityKbps("mpeg4", 23, 720, 480), 0.0);
    EXPECT_EQ(TypicalConstantQualityKbps("nonsense", 23, 720, 480), 0.0);
    EXPECT_EQ(TypicalConstantQualityKbps("h265", 23, 0, 480), 0.0);
}
