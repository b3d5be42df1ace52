// Every profile of the shipped catalogue, through the engine's own path: encode target, the
// record RunEncoder fills from the profile, the encoder pulling synthetic frames and beeps
// through the four callbacks, then the finishing steps. Each final file must read back with the
// container, codecs, frame size, frame rate and sample rate the profile names, last as long as
// the input, and keep picture and sound within 40 ms.
#include "ConversionRun.h"
#include "EncoderLibrary.h"
#include "EncoderVocabulary.h"
#include "FinishingSteps.h"
#include "OutputGeometry.h"
#include "OutputProbe.h"
#include "ProfileCatalogue.h"
#include "SyntheticSource.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using namespace kvc;
using namespace kvc::engine;
using namespace kvc::testing;

namespace {

// Maps an encoder muxer name to a text expected inside the container name the probe reports. For
// example, "ipod" reads back through the mp4 demuxer, "adts" through aac, and "vob" through mpeg.
// An unknown muxer gives "?", which fails the container check.
std::string DemuxerOf(std::string_view muxer) {
    static const std::pair<std::string_view, std::string_view> kMap[] = {
        {"mp4", "mp4"}, {"ipod", "mp4"},          {"psp", "mp4"},  {"3gp", "mp4"}, {"3g2", "mp4"},
        {"mov", "mp4"}, {"matroska", "matroska"}, {"avi", "avi"},  {"asf", "asf"}, {"flv", "flv"},
        {"swf", "swf"}, {"mpeg", "mpeg"},         {"vob", "mpeg"}, {"mp3", "mp3"}, {"adts", "aac"},
        {"ac3", "ac3"}, {"mp2", "mp3"},           {"ogg", "ogg"},  {"au", "au"},   {"amr", "amr"},
        {"wav", "wav"}, {"webm", "webm"},
    };
    for (auto [m, d] : kMap)
        if (m == muxer)
            return std::string(d);
    return "?";
}

// The codec name libavcodec reports for an encoder name.
std::string CodecOf(std::string_view encoderName) {
    // Looks up a libavcodec encoder by name and returns its codec id's name, so encoder and
    // decoder names compare alike. An unknown encoder gives "?".
    const AVCodec* c = avcodec_find_encoder_by_name(std::string(encoderName).c_str());
    return c ? avcodec_get_name(c->id) : "?";
}

// Each parameter is an index into the shipped catalogue.
class ProfileEncodeTest : public ::testing::TestWithParam<int> {
protected:
    // QCoreApplication keeps references to argc and argv, hence the static storage. Only one
    // instance is created for the process. Raising the libav log level to errors keeps encode
    // chatter out of the output.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "EncodingProfilesTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        av_log_set_level(AV_LOG_ERROR);
    }
};

// Loaded once from the source tree on first use and never freed. It must be ready at test
// registration, because the parameter list is built from it.
ProfileCatalogue& Catalogue() {
    static ProfileCatalogue* catalogue = [] {
        auto* c = new ProfileCatalogue;
        c->LoadProfileCatalogue(QString(KVC_SOURCE_DIR) + "/");
        return c;
    }();
    return *catalogue;
}

std::vector<int> AllProfileIndexes() {
    std::vector<int> v;
    for (size_t i = 0; i < Catalogue().Profiles().size(); ++i)
        v.push_back(static_cast<int>(i));
    return v;
}

// Guards against an empty or truncated catalogue, which would otherwise just yield zero
// parameterized tests.
TEST(ShippedCatalogue, IsThere) {
    EXPECT_GE(Catalogue().Profiles().size(), 60u);
}

TEST_P(ProfileEncodeTest, FinalFileIsWhatTheProfileNames) {
    AVOutputProfile profile = Catalogue().Profiles()[GetParam()];
    SCOPED_TRACE(profile.desc_s.toStdString() + " (ID " + std::to_string(profile.ID) + ", " +
                 profile.format.toStdString() + ")");
    // The format must be known to the encoder vocabulary, and its kind decides whether picture
    // checks apply.
    const encoder::FormatEntry* format = encoder::FindFormat(profile.format.toStdString());
    ASSERT_NE(format, nullptr);
    const bool video = format->kind == encoder::MediaKind::Video;

    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QString out = folder + "movie." + profile.ext;
    // The encoder writes target.file, while the finishing steps and the probe work on out.
    EncodeTarget target = ChooseEncodeTarget(profile.format, profile.audioCodec.curValue, folder, out);

    // A small DVD-sized source keeps the encodes quick.
    SyntheticSource source;
    source.width = 352;
    source.height = 240;
    source.seconds = 2.5;
    // The output geometry the run computes for a 4:3 source without crop.
    GeometryInput gi;
    gi.displayAspect = 4.0f / 3.0f;
    gi.sourceWidth = source.width;
    gi.sourceHeight = source.height;
    // An empty size value means the original size.
    gi.sizeValue =
        profile.videoSize.curValue.isEmpty() ? kOriginalSize : profile.videoSize.curValue.toStdString();
    gi.aspectValue = profile.aspect.curValue.toStdString();
    gi.profileId = profile.ID;
    GeometryResult geometry = ComputeOutputGeometry(gi);
    ASSERT_TRUE(geometry.ok) << geometry.error;
    EncoderRunInput in;
    in.workFile = folder + "kv.drp";
    in.outputFile = target.file;
    in.audioFormatOverrides = target.audioOverrides;
    in.frameSize = geometry.frameSize;
    in.pictureSize = geometry.pictureSize;
    in.cropText = geometry.cropText;
    in.outputWidth = geometry.outputWidth;
    in.outputHeight = geometry.outputHeight;
    // This record only carries the synthetic source's four callbacks, which are then copied into
    // the run input.
    encoder::EncodeParams fake;
    source.Attach(fake);
    in.fetchMediaInfo = fake.fetchMediaInfo;
    in.getVideoFrame = fake.getVideoFrame;
    in.getAudioSamples = fake.getAudioSamples;
    in.checkStop = fake.checkStop;
    ConversionJob job;
    job.profile = profile;
    job.encoderThreads = 2;
    ASSERT_EQ(RunEncoder(job, in), 0);

    // Finishing steps run only while this flag is 1. It is reset afterwards so no later test
    // inherits it.
    ActiveRun().finishingAllowed = 1;
    const int w = geometry.outputWidth, h = geometry.outputHeight;
    RunFinishingSteps({&profile, out, folder, w, h, nullptr});
    ActiveRun().finishingAllowed = 0;

    ProbeResult r = ProbeFile(out.toStdString());
    ASSERT_TRUE(r.opened);
    EXPECT_NE(r.container.find(DemuxerOf(format->muxer)), std::string::npos) << r.container;
    // The source runs at 30000/1001 frames per second, so 75 frames would last 2.5025 s.
    const double input = source.FrameCount() * 1001.0 / 30000.0;
    if (video) {
        const encoder::VideoCodecEntry* vc =
            encoder::FindVideoCodec(profile.videoCodec.curValue.toStdString());
        ASSERT_NE(vc, nullptr);
        ASSERT_TRUE(r.hasVideo);
        EXPECT_EQ(r.videoCodec, CodecOf(vc->ffmpegName));
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        // No rate, or "Original", keeps the synthetic source's 29.97.
        const bool sourceRate = profile.frameRate.curValue.isEmpty() ||
                                profile.frameRate.curValue.toStdString() == encoder::kOriginalFrameRate;
        const double fps = sourceRate ? 29.97 : profile.frameRate.curValue.toDouble();
        EXPECT_NEAR(r.frameRate, fps, 0.01);
        // Allows one frame period plus 1 ms.
        EXPECT_NEAR(r.videoSeconds, input, 1.0 / fps + 1e-3);
        // At least two flashes are needed so the picture-sound offset can be measured.
        EXPECT_GE(r.flashOnsets.size(), 2u);
    } else {
        EXPECT_FALSE(r.hasVideo);
    }
    ASSERT_TRUE(r.hasAudio);
    // AMR-NB output is checked as 8000 Hz mono whatever the profile lists.
    const bool amr = profile.audioCodec.curValue == "amr_nb";
    const encoder::AudioCodecEntry* ac = encoder::FindAudioCodec(profile.audioCodec.curValue.toStdString());
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(r.audioCodec, amr ? std::string("amr_nb") : CodecOf(ac->ffmpegName));
    EXPECT_EQ(r.sampleRate, amr ? 8000 : profile.sampleRate.curValue.toInt());
    // Takes the first character, so "2 (Stereo)" gives 2.
    EXPECT_EQ(r.channels, amr ? 1 : profile.channels.curValue.left(1).toInt());
    // Allows 30 ms plus two 1152-sample frames. At 44100 Hz that is about 0.082 s.
    EXPECT_NEAR(r.audioSeconds, input, 0.03 + 2 * 1152.0 / r.sampleRate);
    EXPECT_GE(r.beepOnsets.size(), 2u);
    if (video) {
        double offset = MeanAvOffset(r);
        // NaN means no flash could be paired with a beep.
        ASSERT_FALSE(std::isnan(offset));
        EXPECT_LT(std::fabs(offset), 0.040) << "picture-sound offset " << offset;
    }
    if (profile.format == "psp-mp4" || profile.format == "psp-avc") {
        EXPECT_TRUE(QFile::exists(ThumbnailPath(out)));
    }
    if (profile.format == "flv" || profile.format == "swf") {
        EXPECT_TRUE(QFile::exists(folder + "movie.html"));
    }
    // Reports measured bitrates beside the profile's nominal ones for reading only. Nothing is
    // asserted on them.
    std::printf("[ profile  ] %-40s video %7.1f kbit/s of %s, audio %6.1f kbit/s of %s\n",
                profile.desc_s.toStdString().c_str(), r.videoKbps,
                profile.videoBitrate.curValue.toStdString().c_str(), r.audioKbps,
                profile.audioBitrate.curValue.toStdString().c_str());
}

// Names read ID<profile id>_<index>. The index part makes every name distinct.
INSTANTIATE_TEST_SUITE_P(Shipped, ProfileEncodeTest, ::testing::ValuesIn(AllProfileIndexes()),
                         [](const auto& info) {
                             return "ID" + std::to_string(Catalogue().Profiles()[info.param].ID) + "_" +
                                    std::to_string(info.param);
                         });

} // namespace
