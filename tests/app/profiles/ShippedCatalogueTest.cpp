// The catalogue the program ships: every file loads, the IDs other modules act on name the
// profiles they expect, and every value is one the encoder knows and the named codec can take.
#include "EncoderVocabulary.h"
#include "LogChannel.h"
#include "ProfileCatalogue.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QStringList>
#include <set>

using namespace kvc;
namespace enc = kvc::encoder;

// Lets Google Test print a QString as quoted text in failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The folder comes from the build's KVC_SOURCE_DIR and ends in '/', as the loader expects.
const QString kProgramFolder = QStringLiteral(KVC_SOURCE_DIR "/");

class ShippedCatalogue : public ::testing::Test {
protected:
    // Loads the shipped catalogue once for every test in the suite and collects each LogError line
    // raised while loading. The observer is removed right after, so lines logged by later tests
    // are not counted against the load.
    static void SetUpTestSuite() {
        catalogue = new ProfileCatalogue;
        SetLogObserver([](int level, const QString& line) {
            if (level == LogError) {
                errors.append(line);
            }
        });
        catalogue->LoadProfileCatalogue(kProgramFolder);
        SetLogObserver({});
    }
    // Runs after the last test, so every pointer Find returned is dead from here on.
    static void TearDownTestSuite() {
        delete catalogue;
        catalogue = nullptr;
    }
    // Searches linearly by ID and returns a pointer into the catalogue's own profiles, or nullptr;
    // the pointer lives as long as the catalogue.
    static const AVOutputProfile* Find(int id) {
        for (const AVOutputProfile& p : catalogue->Profiles()) {
            if (p.ID == id) {
                return &p;
            }
        }
        return nullptr;
    }
    // Both members are static so all tests share the single loaded catalogue and its load errors.
    static inline ProfileCatalogue* catalogue = nullptr;
    static inline QStringList errors;
};

// Labels a profile as its ID and short description in failure messages.
std::string Name(const AVOutputProfile& p) {
    return std::to_string(p.ID) + " " + p.desc_s.toStdString();
}

// Splits a '|'-separated list into a set, so "a|b" gives {a, b} and "a|" gives {a, ""}. An empty
// list gives an empty set, which the checks below treat as no restriction.
std::set<std::string> Split(std::string_view list) {
    std::set<std::string> out;
    size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        const size_t bar = list.find('|', start);
        out.insert(std::string(
            list.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos) {
            break;
        }
        start = bar + 1;
    }
    return out;
}

// Every value a parameter can take: its current value and its choices.
QStringList Values(const ValueListParam& param) {
    // The current value comes first, so mid(1) leaves only the choices in their order; a value may
    // appear twice.
    QStringList values{param.curValue};
    for (const auto& c : param.choices) {
        values.append(c.value);
    }
    return values;
}

// Each profile is one XML file under profile/, searched in subfolders, except files ending in
// ProfileConfig.xml.
TEST_F(ShippedCatalogue, EveryFileLoads) {
    int files = 0;
    QDirIterator it(kProgramFolder + QStringLiteral("profile"), {QStringLiteral("*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!it.next().endsWith(QStringLiteral("ProfileConfig.xml"))) {
            ++files;
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(static_cast<int>(catalogue->Profiles().size()), files);
    EXPECT_GE(files, 60);
    std::set<int> ids;
    for (const AVOutputProfile& p : catalogue->Profiles()) {
        // insert reports false for an ID already seen, which marks a duplicate.
        EXPECT_TRUE(ids.insert(p.ID).second) << "duplicate ID " << Name(p);
        EXPECT_NE(p.categoryId, kNoCategory) << Name(p);
    }
}

// The names are indexed by category ID.
TEST_F(ShippedCatalogue, CategoriesInOrderAndEveryOneHoldsProfiles) {
    const char* const names[] = {"Recent", "Common Video", "Common Audio", "Apple TV",     "HD Video",
                                 "iPod",   "iPad",         "iPhone",       "Mobile Phone", "Animation",
                                 "PMP",    "PS3",          "PSP",          "Wii and DS",   "Xbox",
                                 "Zune",   "User Defined", "All Profiles"};
    const auto& cats = catalogue->Categories();
    ASSERT_EQ(cats.size(), static_cast<size_t>(kCategoryCount));
    // Recent takes picker position 0, so the visible categories are counted from 1 in ID order.
    // Recent and All Profiles are skipped.
    int visiblePosition = 1;
    for (int i = 0; i < kCategoryCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(cats[i].name, QString::fromUtf8(names[i]));
        EXPECT_EQ(cats[i].id, i);
        if (i == 0 || i == kAllProfilesCategory) {
            continue;
        }
        EXPECT_EQ(cats[i].visible, 1);
        // ListProfilesOfCategory is given the visible position, not the category ID.
        EXPECT_FALSE(catalogue->ListProfilesOfCategory(visiblePosition++).empty());
    }
    EXPECT_EQ(cats[kAllProfilesCategory].visible, 0);
}

TEST_F(ShippedCatalogue, FixedIdsNameTheirProfiles) {
    const AVOutputProfile* tv = Find(kTvOutProfileId);
    ASSERT_NE(tv, nullptr);
    // The choices must read PAL then NTSC.
    ASSERT_EQ(Values(tv->tvMode).mid(1), (QStringList{QStringLiteral("PAL"), QStringLiteral("NTSC")}));
    // The customization dialog moves to these rows when the TV mode is picked.
    ASSERT_GE(tv->frameRate.choices.size(), 2u);
    ASSERT_GE(tv->videoSize.choices.size(), 2u);
    // Frame-rate rows put PAL first, while size rows put NTSC first. The dialog relies on these
    // exact row numbers.
    EXPECT_EQ(tv->frameRate.choices[0].value, QStringLiteral("25")) << "PAL picks frame-rate row 0";
    EXPECT_EQ(tv->frameRate.choices[1].value, QStringLiteral("29.97")) << "NTSC picks frame-rate row 1";
    EXPECT_TRUE(tv->videoSize.choices[0].value.endsWith(QStringLiteral("x480"))) << "NTSC picks size row 0";
    EXPECT_TRUE(tv->videoSize.choices[1].value.endsWith(QStringLiteral("x576"))) << "PAL picks size row 1";
    EXPECT_GE(tv->aspect.choices.size(), 3u) << "the TV-out dialog shows the aspect row";

    const AVOutputProfile* aspect = Find(kAspectRowProfileId);
    ASSERT_NE(aspect, nullptr);
    // The aspect profile must offer video codecs, since it is a video profile.
    EXPECT_GT(aspect->videoCodec.value_list_count, 0);
    EXPECT_TRUE(Values(aspect->aspect).contains(QStringLiteral("16:9")));

    const AVOutputProfile* tagged = Find(kTaggedAudioProfileId);
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->format, QStringLiteral("mp3")) << "the tag fields are ID3 tags";

    for (int id : {kFixedRateProfileIdA, kFixedRateProfileIdB}) {
        const AVOutputProfile* p = Find(id);
        ASSERT_NE(p, nullptr) << id;
        // Their real rate depends on the content; the estimate counts 172 kbit/s.
        const enc::AudioCodecEntry* codec = enc::FindAudioCodec(p->audioCodec.curValue.toStdString());
        ASSERT_NE(codec, nullptr);
        EXPECT_TRUE(codec->variableRate) << Name(*p);
    }

    // Audio-only profiles are exactly those at or above kFirstAudioProfileId. Their format is
    // audio-only and they have neither a video codec list nor a video bitrate list.
    for (const AVOutputProfile& p : catalogue->Profiles()) {
        const enc::FormatEntry* f = enc::FindFormat(p.format.toStdString());
        ASSERT_NE(f, nullptr) << Name(p);
        const bool audioOnly = p.ID >= kFirstAudioProfileId;
        EXPECT_EQ(f->kind == enc::MediaKind::AudioOnly, audioOnly) << Name(p);
        EXPECT_EQ(p.videoCodec.value_list_count == 0, audioOnly) << Name(p);
        EXPECT_EQ(p.videoBitrate.value_list_count == 0, audioOnly) << Name(p);
    }
}

TEST_F(ShippedCatalogue, IdentifiersOtherModulesTestAreShipped) {
    std::set<std::string> formats;
    bool amr3gp = false;
    bool amr3g2 = false;
    for (const AVOutputProfile& p : catalogue->Profiles()) {
        formats.insert(p.format.toStdString());
        // At least one 3ggp profile and one 3ggp2 profile must default to AMR-NB audio.
        amr3gp |= p.format == QStringLiteral("3ggp") && p.audioCodec.curValue == QStringLiteral("amr_nb");
        amr3g2 |= p.format == QStringLiteral("3ggp2") && p.audioCodec.curValue == QStringLiteral("amr_nb");
    }
    for (const char* f :
         {"3ggp", "3ggp2", "psp-mp4", "psp-avc", "au", "amr", "m4a", "wav", "flv", "swf", "mp3", "webm"}) {
        EXPECT_TRUE(formats.count(f)) << f;
    }
    EXPECT_TRUE(amr3gp);
    EXPECT_TRUE(amr3g2);
}

// Checks every value each profile offers against the encoder vocabulary, whether it is a current
// value or a choice.
TEST_F(ShippedCatalogue, ValuesAreInTheVocabularyAndFitTheCodecs) {
    for (const AVOutputProfile& p : catalogue->Profiles()) {
        SCOPED_TRACE(Name(p));
        const enc::FormatEntry* f = enc::FindFormat(p.format.toStdString());
        ASSERT_NE(f, nullptr);
        // The file extension must be the one the format's entry gives.
        EXPECT_EQ(p.ext.toStdString(), f->extension);
        EXPECT_GE(p.ProfileIcon, 0);
        EXPECT_LT(p.ProfileIcon, 79) << "the picker has 79 profile icons";
        EXPECT_FALSE(p.desc_s.isEmpty());
        EXPECT_FALSE(p.desc_l.isEmpty());

        // Values always holds the current value, even for an empty list, so audio-only profiles
        // are skipped here. Otherwise that value would be looked up as a codec.
        for (const QString& vc : p.videoCodec.value_list_count ? Values(p.videoCodec) : QStringList{}) {
            const enc::VideoCodecEntry* codec = enc::FindVideoCodec(vc.toStdString());
            ASSERT_NE(codec, nullptr) << vc.toStdString();
            // An empty size set means the codec takes any size.
            const std::set<std::string> sizes = Split(codec->allowedSizes);
            for (const QString& size : Values(p.videoSize)) {
                if (size == QStringLiteral("Original")) {
                    EXPECT_TRUE(sizes.empty()) << "a codec with fixed sizes needs a fixed size";
                    continue;
                }
                // Sizes read "WxH", and both sides must be positive and even.
                const QStringList wh = size.split(u'x');
                ASSERT_EQ(wh.size(), 2) << size.toStdString();
                const int w = wh[0].toInt();
                const int h = wh[1].toInt();
                EXPECT_TRUE(w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) << size.toStdString();
                if (!sizes.empty()) {
                    EXPECT_TRUE(sizes.count(size.toStdString()))
                        << vc.toStdString() << " " << size.toStdString();
                }
                if (codec->maxFrameMacroblocks > 0) {
                    // Macroblocks are 16 by 16 and rounded up. For example, 1920x1080 gives 120 ×
                    // 68 = 8160, and that must not exceed the codec's limit.
                    EXPECT_LE(((w + 15) / 16) * ((h + 15) / 16), codec->maxFrameMacroblocks)
                        << vc.toStdString() << " " << size.toStdString();
                }
            }
            for (const QString& rate : Values(p.videoBitrate)) {
                // A constant-quality value needs encoder controls for the codec's ffmpeg name and
                // must stay within their maximum. Any other rate must be a positive whole kbit/s
                // value.
                if (const std::optional<int> quality = enc::ConstantQualityOf(rate.toStdString())) {
                    const enc::EncoderControlEntry* controls = enc::FindEncoderControls(codec->ffmpegName);
                    ASSERT_NE(controls, nullptr) << vc.toStdString() << " has no constant quality";
                    EXPECT_LE(*quality, controls->maxQuality) << vc.toStdString();
                    continue;
                }
                bool ok = false;
                const int kbps = rate.toInt(&ok);
                EXPECT_TRUE(ok && kbps > 0) << rate.toStdString();
                // A maxKbps of 0 means the codec has no cap.
                if (codec->maxKbps > 0) {
                    EXPECT_LE(kbps, codec->maxKbps) << vc.toStdString();
                }
            }
            for (const QString& fps : Values(p.frameRate)) {
                if (fps ==
                    QString::fromUtf8(enc::kOriginalFrameRate.data(), enc::kOriginalFrameRate.size())) {
                    continue; // any codec takes the DVD's 25, 29.97 or 23.976
                }
                bool ok = false;
                const double v = fps.toDouble(&ok);
                // Numeric rates must lie in the range above 0 and up to 60.
                EXPECT_TRUE(ok && v > 0 && v <= 60) << fps.toStdString();
                if (codec->standardRatesOnly) {
                    // Built once and shared by every later pass.
                    static const QStringList standard{QStringLiteral("23.976"), QStringLiteral("24"),
                                                      QStringLiteral("25"),     QStringLiteral("29.97"),
                                                      QStringLiteral("30"),     QStringLiteral("50"),
                                                      QStringLiteral("59.94"),  QStringLiteral("60")};
                    EXPECT_TRUE(standard.contains(fps)) << vc.toStdString() << " " << fps.toStdString();
                }
            }
        }
        // Every audio codec value must be known. Sample rates must be positive and in the codec's
        // list when it has one, and channels must run from 1 to the codec's maximum.
        for (const QString& ac : Values(p.audioCodec)) {
            const enc::AudioCodecEntry* codec = enc::FindAudioCodec(ac.toStdString());
            ASSERT_NE(codec, nullptr) << ac.toStdString();
            const std::set<std::string> rates = Split(codec->allowedSampleRates);
            for (const QString& sr : Values(p.sampleRate)) {
                EXPECT_GT(sr.toInt(), 0) << sr.toStdString();
                if (!rates.empty()) {
                    EXPECT_TRUE(rates.count(sr.toStdString())) << ac.toStdString() << " " << sr.toStdString();
                }
            }
            for (const QString& ch : Values(p.channels)) {
                EXPECT_GE(ch.toInt(), 1);
                EXPECT_LE(ch.toInt(), codec->maxChannels) << ac.toStdString();
            }
            if (ac == QStringLiteral("amr_nb")) {
                for (const QString& rate : Values(p.audioBitrate)) {
                    // Each AMR-NB bitrate must map to one of the codec's modes.
                    EXPECT_TRUE(enc::AmrNbModeForBitrate(rate.toStdString()).has_value());
                }
            }
        }
        for (const QString& rate : Values(p.audioBitrate)) {
            EXPECT_GT(rate.toDouble(), 0) << rate.toStdString();
        }
        // The finishing step for 3GP/3G2 needs its AMR audio; other 3GP audio goes straight out.
        if (f->finishing == enc::FinishingStep::ConvertAudio) {
            // Formats that need the audio converted after encoding appear only in audio-only
            // profiles.
            EXPECT_GE(p.ID, kFirstAudioProfileId);
        }
    }
}

// A device that plays both PAL's 25 and NTSC's 29.97 keeps the source's rate by default (a PAL
// disc converted at 29.97 shows every fifth picture twice); the TV output follows its TV mode,
// and devices of one rate of their own (15 fps phones, 30 fps photo frames) keep it.
TEST_F(ShippedCatalogue, DevicesTakingBothDiscRatesKeepTheSourceRate) {
    // The string is built from the view's data and size, so no terminating zero is needed.
    const QString original =
        QString::fromUtf8(enc::kOriginalFrameRate.data(), enc::kOriginalFrameRate.size());
    // Profile 1, the H.264 MP4 profile, keeps the source's rate by default.
    const AVOutputProfile* mp4 = Find(1);
    ASSERT_NE(mp4, nullptr);
    EXPECT_EQ(mp4->desc_s, QStringLiteral("MP4 - H.264 Video"));
    EXPECT_EQ(mp4->frameRate.curValue, original);
    const AVOutputProfile* tv = Find(kTvOutProfileId);
    ASSERT_NE(tv, nullptr);
    // The TV output must not offer the keep-source value at all.
    EXPECT_FALSE(Values(tv->frameRate).contains(original));
    for (const AVOutputProfile& p : catalogue->Profiles()) {
        const QStringList rates = Values(p.frameRate);
        // Only profiles other than TV-out that offer both 25 and 29.97 are held to the rule.
        if (p.ID == kTvOutProfileId || !rates.contains(QStringLiteral("25")) ||
            !rates.contains(QStringLiteral("29.97"))) {
            continue;
        }
        // A default of one disc standard's rate converts the other's.
        EXPECT_NE(p.frameRate.curValue, QStringLiteral("25")) << Name(p);
        EXPECT_NE(p.frameRate.curValue, QStringLiteral("29.97")) << Name(p);
        if (p.frameRate.curValue == original) {
            // When keep-source is the default, its row must be row 0.
            EXPECT_EQ(p.frameRate.curIndex, 0) << Name(p) << ": the choice leads the list";
        }
    }
}

TEST_F(ShippedCatalogue, PresetsAndCurrentRowsExist) {
    for (const AVOutputProfile& p : catalogue->Profiles()) {
        SCOPED_TRACE(Name(p));
        const QuickSettingGroup& q = p.quickSettings;
        // Each profile has three or four presets, and the preset count must match the list count.
        EXPECT_GE(q.presets.size(), 3u);
        EXPECT_LE(q.presets.size(), 4u);
        EXPECT_EQ(q.value_list_count, static_cast<int>(q.presets.size()));
        std::set<QString> names;
        for (int row = 0; row < static_cast<int>(q.presets.size()); ++row) {
            const struQuickSettingItem& item = q.presets[row];
            // Each preset's ID must equal its row, and its name must not repeat another's.
            EXPECT_EQ(item.id, row) << "the dialogs select the preset row equal to its id";
            EXPECT_TRUE(names.insert(item.name).second);
            // vb and ab are row indexes into the bitrate choices; vb is checked only when there is
            // a video bitrate list.
            if (p.videoBitrate.value_list_count > 0) {
                EXPECT_GE(item.vb, 0);
                EXPECT_LT(item.vb, static_cast<int>(p.videoBitrate.choices.size()))
                    << item.name.toStdString();
            }
            EXPECT_GE(item.ab, 0);
            EXPECT_LT(item.ab, static_cast<int>(p.audioBitrate.choices.size())) << item.name.toStdString();
        }
        // The same consistency rules apply to all ten value lists of a profile.
        const ValueListParam* params[] = {&p.videoCodec, &p.videoSize,  &p.videoBitrate, &p.frameRate,
                                          &p.tvMode,     &p.audioCodec, &p.audioBitrate, &p.sampleRate,
                                          &p.channels,   &p.aspect};
        for (const ValueListParam* param : params) {
            EXPECT_EQ(param->value_list_count, static_cast<int>(param->choices.size()));
            if (param->value_list_count > 0) {
                // The current index must fall within the choices, and the choice there must equal
                // the current value.
                ASSERT_LT(param->curIndex, static_cast<int>(param->choices.size()));
                EXPECT_EQ(param->choices[param->curIndex].value, param->curValue);
                EXPECT_TRUE(param->style == 1 || param->style == 5);
            }
        }
    }
}

// Today's codecs as profiles: each where its users look for it, in the container its name says,
// keeping the source's frame rate, and with a "Constant Quality" preset beside its rate presets
// that selects a constant-quality value of its codec.
TEST_F(ShippedCatalogue, TodaysCodecsHaveProfilesWithConstantQuality) {
    struct Case {
        const char* name;
        const char* category;
        const char* format;
        const char* videoCodec;
        const char* audioCodec;
    };
    const Case cases[] = {
        {"MP4 - H.265 Video", "Common Video", "mp4", "h265", "aac"},
        {"MP4 - AV1 Video", "Common Video", "mp4", "av1", "aac"},
        {"MKV - AV1 Video", "Common Video", "mkv", "av1", "opus"},
        {"WebM - VP9 Video", "Common Video", "webm", "vp9", "opus"},
        {"MKV - H.264 Video", "Common Video", "mkv", "h264", "aac"},
        {"HD MP4 - H.265 1080p", "HD Video", "mp4", "h265", "aac"},
        {"Apple TV 4K - H.265 1080p", "Apple TV", "mp4", "h265", "aac"},
    };
    const QString original =
        QString::fromUtf8(enc::kOriginalFrameRate.data(), enc::kOriginalFrameRate.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AVOutputProfile* found = nullptr;
        // The profile is found by its short description, and exactly one must carry it.
        for (const AVOutputProfile& p : catalogue->Profiles()) {
            if (p.desc_s == QString::fromUtf8(c.name)) {
                EXPECT_EQ(found, nullptr) << "one profile of that name";
                found = &p;
            }
        }
        ASSERT_NE(found, nullptr);
        const AVOutputProfile& p = *found;
        // A negative category would index outside Categories, so it stops the case here.
        ASSERT_GE(p.categoryId, 0);
        EXPECT_EQ(catalogue->Categories()[p.categoryId].name, QString::fromUtf8(c.category));
        EXPECT_EQ(p.format, QString::fromUtf8(c.format));
        EXPECT_EQ(p.videoCodec.curValue, QString::fromUtf8(c.videoCodec));
        EXPECT_EQ(p.audioCodec.curValue, QString::fromUtf8(c.audioCodec));
        EXPECT_EQ(p.frameRate.curValue, original);
        // Every sample rate offered with Opus must be 48000.
        if (QString::fromUtf8(c.audioCodec) == QStringLiteral("opus")) {
            for (const QString& rate : Values(p.sampleRate)) {
                EXPECT_EQ(rate, QStringLiteral("48000")) << "Opus runs at 48 kHz";
            }
        }

        int constantQuality = -1;
        int ratePresets = 0;
        for (const struQuickSettingItem& preset : p.quickSettings.presets) {
            // Each preset's vb row names the video bitrate value it selects.
            const QString vb = p.videoBitrate.choices.at(preset.vb).value;
            const bool isQuality = enc::ConstantQualityOf(vb.toStdString()).has_value();
            // The preset named "Constant Quality" must select a constant-quality value, and every
            // other preset a plain rate. At least two rate presets are required.
            if (preset.name == QStringLiteral("Constant Quality")) {
                constantQuality = preset.id;
                EXPECT_TRUE(isQuality) << vb.toStdString();
            } else {
                ++ratePresets;
                EXPECT_FALSE(isQuality) << preset.name.toStdString();
            }
        }
        EXPECT_GE(constantQuality, 0) << "a \"Constant Quality\" preset";
        EXPECT_GE(ratePresets, 2) << "beside the rate presets";
    }
}

} // namespace
