// Naming, text and estimate rules of the title list.
#include "TitleListRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::disc;

namespace {

// Creates an empty file at path and fails the running test if it cannot be opened for writing.
void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

// Each case gets a fresh folder whose name contains a dot, so the extension must be taken from the
// file name alone. An entry starting with "dir:" stands for a folder with that name instead of a
// file.
TEST(MakeUniqueName, CountsUpFromTheExistingName) {
    struct Case {
        QStringList existing; // names present in the folder
        QString wanted;
        QString expected;
    };
    // A taken name gets "_0". A name that already ends in "_" and digits counts that number up: _9
    // becomes _10, and _007 becomes _8. Twenty nines become 1 followed by twenty zeros, so the
    // count does not wrap. "Disc_" reads as "_0" and goes to "_1". "[2]" is not digits, so
    // My_Disc[2] gets a new suffix.
    const Case cases[] = {
        {{}, "Movie[1].mp4", "Movie[1].mp4"},
        {{"Movie[1].mp4"}, "Movie[1].mp4", "Movie[1]_0.mp4"},
        {{"Movie[1].mp4", "Movie[1]_0.mp4"}, "Movie[1].mp4", "Movie[1]_1.mp4"},
        {{"Movie[1].mp4", "Movie[1]_0.mp4", "Movie[1]_1.mp4"}, "Movie[1].mp4", "Movie[1]_2.mp4"},
        {{"Movie[1]_9.mp4"}, "Movie[1]_9.mp4", "Movie[1]_10.mp4"},
        {{"A.mp4"}, "A.mp4", "A_0.mp4"},
        {{"My_Disc[2].mp4"}, "My_Disc[2].mp4", "My_Disc[2]_0.mp4"},
        // An underscore at the end counts as "_0".
        {{"Disc_.mp4"}, "Disc_.mp4", "Disc_1.mp4"},
        // Leading zeros do not survive the count; long runs of digits do not overflow.
        {{"Take_007.wav"}, "Take_007.wav", "Take_8.wav"},
        {{"T_99999999999999999999.mp4"}, "T_99999999999999999999.mp4", "T_100000000000000000000.mp4"},
        // A one-character base with an underscore gets a new suffix.
        {{"_.mp4"}, "_.mp4", "__0.mp4"},
        // No extension, and a dot that belongs to the folder part, not the file.
        {{"Movie"}, "Movie", "Movie_0"},
        // A folder in the way counts as taken.
        {{"dir:Clip[3].flv"}, "Clip[3].flv", "Clip[3]_0.flv"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + "/out.d/";
        QDir().mkpath(folder);
        for (const QString& name : c.existing) {
            if (name.startsWith("dir:"))
                QDir().mkpath(folder + name.mid(4));
            else
                Touch(folder + name);
        }
        // The whole path is compared, so the folder part must come back unchanged.
        EXPECT_EQ(MakeUniqueName(folder + c.wanted), folder + c.expected)
            << c.wanted.toStdString() << " -> " << c.expected.toStdString();
    }
}

// QFile::link makes a symbolic link to a path that does not exist; the name still counts as taken
// even though the link leads nowhere.
TEST(MakeUniqueName, DanglingLinkCountsAsTaken) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Movie[1].mp4";
    ASSERT_TRUE(QFile::link(dir.path() + "/nowhere", path));
    EXPECT_EQ(MakeUniqueName(path), dir.path() + "/Movie[1]_0.mp4");
}

// Label characters that no file name may hold (?, ", \, /, *, :, <, >, |) become "_", and an empty
// or all-space label falls back to "unknow". For a folder source with no label, the name is the
// folder holding VIDEO_TS, whether the path ends in a slash or points at VIDEO_TS itself. That
// folder name is cleaned the same way. A readable label wins over the folder name.
TEST(DiscName, LabelCleaningAndFallbacks) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Holiday 2009/VIDEO_TS");
    QDir().mkpath(dir.path() + "/A:B?/VIDEO_TS");
    Touch(dir.path() + "/film.iso");
    struct Case {
        QString source;
        QString label;
        QString expected;
    };
    const Case cases[] = {
        {dir.path() + "/film.iso", "MY:MOVIE?", "MY_MOVIE_"},
        {dir.path() + "/film.iso", "a?b\"c\\d/e*f:g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {dir.path() + "/film.iso", "", "unknow"},
        {dir.path() + "/film.iso", "   ", "unknow"},
        {"/dev/sr0", "KVC_MENU", "KVC_MENU"},
        // A folder: the name of the folder that holds VIDEO_TS, however it was picked.
        {dir.path() + "/Holiday 2009/", "", "Holiday 2009"},
        {dir.path() + "/Holiday 2009", "", "Holiday 2009"},
        {dir.path() + "/Holiday 2009/VIDEO_TS/", "", "Holiday 2009"},
        {dir.path() + "/A:B?/VIDEO_TS", "", "A_B_"},
        // A mounted disc whose volume identifier could be read keeps it.
        {dir.path() + "/Holiday 2009/", "SUMMER_DISC", "SUMMER_DISC"},
        {"/", "", "unknow"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiscNameFor(c.source, c.label), c.expected) << c.source.toStdString();
}

// Only "/" and the NUL character are replaced. ":", "?", "*" and accented letters stay as typed.
TEST(DiscName, TypedNamesOnlyLoseWhatNoFileNameHolds) {
    EXPECT_EQ(FileNameSafe("AC/DC: Live?"), "AC_DC: Live?");
    EXPECT_EQ(FileNameSafe(QString("a") + QChar(0) + "b"), "a_b");
    EXPECT_EQ(FileNameSafe("Été *2*"), "Été *2*");
}

// Code 0 is 4:3 and code 3 is 16:9, and every other code gives the unknown text with ratio 1.
// Titles are padded to two digits and chapters are not. Times drop fractions, hours may grow past
// two digits, and negative times show as zero.
TEST(RowTexts, AspectSourceAndTimes) {
    struct Aspect {
        int code;
        const char* name;
        float ratio;
    };
    for (const Aspect& a :
         {Aspect{0, "4:3", 1.33333f}, Aspect{3, "16:9", 1.77778f}, Aspect{1, "unknow aspect", 1.0f},
          Aspect{2, "unknow aspect", 1.0f}, Aspect{255, "unknow aspect", 1.0f}}) {
        EXPECT_EQ(AspectName(a.code), a.name) << a.code;
        EXPECT_FLOAT_EQ(AspectRatioFor(a.code), a.ratio) << a.code;
    }
    EXPECT_EQ(SourceText(1, 3, "4:3"), "Title01(3Chapters) 4:3");
    EXPECT_EQ(SourceText(12, 28, "16:9"), "Title12(28Chapters) 16:9");
    EXPECT_EQ(SourceText(99, 0, "unknow aspect"), "Title99(0Chapters) unknow aspect");

    struct Hms {
        double seconds;
        const char* text;
    };
    for (const Hms& h :
         {Hms{0.0, "00:00:00"}, Hms{59.999, "00:00:59"}, Hms{60.0, "00:01:00"}, Hms{3599.9, "00:59:59"},
          Hms{3723.5, "01:02:03"}, Hms{360000.0, "100:00:00"}, Hms{-3.0, "00:00:00"}})
        EXPECT_EQ(FormatHms(h.seconds), h.text) << h.seconds;
}

// Leading spaces are skipped and reading stops at the first character that cannot continue the
// number, so "1.2.3" gives 1.2. Text with no number gives 0.
TEST(ParseDecimal, LeadingNumberOnly) {
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"128", 128}, Case{" 1500.5kbps", 1500.5}, Case{"", 0}, Case{"abc", 0},
                          Case{"-64", -64}, Case{"96.", 96}, Case{"1.2.3", 1.2}})
        EXPECT_DOUBLE_EQ(ParseDecimal(c.text), c.value) << c.text;
}

// Megabytes are kbit/s × seconds / 8192, so at 8192 s the result equals the rate. A rate counts
// only when its parameter count is not zero. Ids 307 and 308 use 172 kbit/s even with empty rates.
// For id 2, 496.5 kbit/s over 1024 s is 496.5 / 8 = 62.0625 MB.
TEST(SizeEstimate, RateFromTheProfile) {
    struct Case {
        int id;
        int audioCount;
        QString audio;
        int videoCount;
        QString video;
        double seconds;
        double megabytes;
    };
    const Case cases[] = {
        {1, 4, "128", 6, "1024", 8192, 1152.0},  // both rates: (128 + 1024) kbit/s
        {301, 4, "128", 0, "1024", 8192, 128.0}, // no video parameter
        {5, 0, "128", 6, "1024", 8192, 1024.0},  // no audio parameter
        {5, 0, "128", 0, "1024", 8192, 0.0},
        {307, 4, "320", 6, "2000", 3600, 3600.0 * 172 / 8192}, // 75.59 MB an hour
        {308, 0, "", 0, "", 3600, 3600.0 * 172 / 8192},
        {2, 3, "96.5", 3, "400", 1024, (96.5 + 400) / 8},
    };
    for (const Case& c : cases) {
        ProfileFacts profile;
        profile.profileId = c.id;
        profile.audioBitrateCount = c.audioCount;
        profile.audioBitrate = c.audio;
        profile.videoBitrateCount = c.videoCount;
        profile.videoBitrate = c.video;
        EXPECT_NEAR(SizeEstimate(c.seconds, profile), c.megabytes, 1e-9) << c.id;
    }
    // 172 kbit/s for an hour is 75.59 MB.
    EXPECT_NEAR(3600.0 * 172 / 8192, 75.59, 0.005);
    EXPECT_EQ(SizeEstimate(3600, std::nullopt), 0.0);
}

// A constant quality has no rate of its own: the estimate counts the codec's typical rate at that
// quality and size, never 0, larger for a larger frame or a better quality.
TEST(SizeEstimate, ConstantQualityCountsTheCodecsTypicalRate) {
    struct Case {
        QString bitrate, codec, size;
    };
    const Case dvd{"CRF 28", "h265", "Original"};
    // 1440x960 has four times the pixels of 720x480, and the test expects four times the rate. A
    // lower number after "CRF" means a better quality and a higher rate.
    auto rate = [](const Case& c) { return VideoRateFor(c.bitrate, c.codec, c.size); };
    EXPECT_GT(rate(dvd), 100.0);
    EXPECT_DOUBLE_EQ(rate(dvd), rate({"CRF 28", "h265", "720x480"})) << "Original counts a DVD's frame";
    EXPECT_NEAR(rate({"CRF 28", "h265", "1440x960"}), 4 * rate(dvd), 1e-6);
    EXPECT_GT(rate({"CRF 22", "h265", "Original"}), rate(dvd));
    for (const char* codec : {"h264", "av1", "vp9"}) {
        EXPECT_GT(rate({"CRF 30", codec, "Original"}), 100.0) << codec;
    }
    EXPECT_EQ(rate({"1500", "h265", "Original"}), 1500.0) << "a rate stays a rate";
    EXPECT_EQ(rate({"CRF 28", "mpeg4", "Original"}), 0.0) << "no constant quality, no guess";

    ProfileFacts profile;
    profile.profileId = 11;
    profile.audioBitrateCount = 3;
    profile.audioBitrate = "128";
    profile.videoBitrateCount = 4;
    profile.videoBitrate = dvd.bitrate;
    profile.videoCodec = dvd.codec;
    profile.videoSize = dvd.size;
    // The full estimate adds the typical video rate as is, while the first estimate cuts it to a
    // whole number first.
    EXPECT_NEAR(SizeEstimate(8192, profile), 128.0 + rate(dvd), 1e-6);
    EXPECT_DOUBLE_EQ(LoadSizeEstimate(8192, profile), 128.0 + std::trunc(rate(dvd)));
}

// Although SizeEstimate gives id 307 its fixed rate, the first estimate here comes from the two
// rate texts with their fractions cut: 96 + 400 = 496 MB over 8192 s.
TEST(SizeEstimate, FirstEstimateCutsRatesToWholeNumbers) {
    ProfileFacts profile;
    profile.profileId = 307;
    profile.audioBitrate = "96.9";
    profile.videoBitrate = "400.7";
    EXPECT_DOUBLE_EQ(LoadSizeEstimate(8192, profile), 496.0);
    EXPECT_EQ(LoadSizeEstimate(8192, std::nullopt), 0.0);
}

// The format comparison is case-sensitive, so "WAV" is not doubled. For amr, 3ggp and 3ggp2,
// doubling depends on the audio codec: 3ggp with aac and mp4 with amr_nb are not doubled.
TEST(SizeEstimate, FormatsWhoseBatchCountsTwice) {
    struct Case {
        QString format;
        QString audioCodec;
        bool doubled;
    };
    const Case cases[] = {
        {"wav", "", true},      {"au", "", true},         {"amr", "amr_nb", true},
        {"m4a", "aac", true},   {"3ggp", "amr_nb", true}, {"3ggp2", "amr_nb", true},
        {"3ggp", "aac", false}, {"mp4", "amr_nb", false}, {"WAV", "", false},
        {"mp3", "", false},
    };
    for (const Case& c : cases) {
        ProfileFacts profile;
        profile.format = c.format;
        profile.audioCodec = c.audioCodec;
        EXPECT_EQ(DoublesBatchEstimate(profile), c.doubled)
            << c.format.toStdString() << "/" << c.audioCodec.toStdString();
    }
}
