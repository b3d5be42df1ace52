#include "EncoderVocabulary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kvc::encoder;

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
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.audioCodec);
        const FormatEntry* f = FindFormat(c.format);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(FinishingFor(c.format, c.audioCodec), c.step);
    }
    EXPECT_EQ(FindFormat("MP4"), nullptr) << "identifiers are case-sensitive";
    EXPECT_EQ(FinishingFor("nonsense", "amr_nb"), FinishingStep::None);
    const AudioCodecEntry* amr = FindAudioCodec("amr_nb");
    ASSERT_NE(amr, nullptr);
    EXPECT_TRUE(amr->viaOpencoreAmrNb);
    EXPECT_EQ(amr->allowedSampleRates, "8000");
    EXPECT_EQ(amr->maxChannels, 1);
}

// A step that replaces the encoder's output must say what the encoder writes instead, or the
// engine would encode straight into the final container and the step would read a wrong file.
TEST(EncoderVocabulary, TableIsConsistent) {
    std::set<std::string_view> ids;
    for (const FormatEntry& f : AllFormats()) {
        SCOPED_TRACE(std::string(f.id));
        EXPECT_TRUE(ids.insert(f.id).second) << "duplicate format";
        EXPECT_FALSE(f.muxer.empty());
        EXPECT_FALSE(f.extension.empty());
        const bool replacesOutput = f.finishing == FinishingStep::Remux3gp ||
                                    f.finishing == FinishingStep::ConvertAudio ||
                                    f.finishing == FinishingStep::RemuxSwf;
        EXPECT_EQ(replacesOutput, !f.encoderMuxer.empty());
        EXPECT_EQ(replacesOutput, !f.encoderExtension.empty());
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
        EXPECT_EQ(a.ffmpegName.empty(), a.viaOpencoreAmrNb) << a.value;
        EXPECT_GE(a.maxChannels, 1) << a.value;
    }
}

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
