/*
 * Holds the naming and sizing rules of the title list. Output names are made unique by adding or
 * raising a numeric "_n" suffix until no file exists. Disc names are cleaned, and aspect codes,
 * title text and durations are formatted for display. Size estimates turn a profile's bitrates in
 * kbps into megabytes as seconds × kbps / 1024 / 8.
 */
#include "TitleListRules.h"

#include "EncoderVocabulary.h"
#include "FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace kvc::disc {
namespace {

bool Exists(const QString& path) {
    // A dangling link counts: writing to it would create its target somewhere else.
    return PathExists(path);
}

// Empty text counts as all digits, so NextName turns "x_.mp4" into "x_1.mp4".
bool AllDigits(const QString& text) {
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Decimal text plus one, on the text itself so that no length of digits overflows.
QString Increment(const QString& digits) {
    // Leading zeros are dropped first: "007" gives "8", "099" gives "100", and "9" carries into
    // the prepended "1" to give "10"; empty text counts as "0".
    QString value = digits;
    while (value.size() > 1 && value.front() == u'0')
        value.remove(0, 1);
    if (value.isEmpty())
        value = QStringLiteral("0");
    int i = value.size() - 1;
    while (i >= 0) {
        if (value[i] != u'9') {
            value[i] = QChar(value[i].unicode() + 1);
            return value;
        }
        value[i] = u'0';
        --i;
    }
    return QStringLiteral("1") + value;
}

// The dot is searched only in the file name, not the folder. Examples: "/out/a.mp4" gives
// "/out/a_0.mp4", "a_0.mp4" gives "a_1.mp4", "a_09" gives "a_10", "a_x.mp4" gives "a_x_0.mp4", and
// a lone "_" gives "__0".
QString NextName(const QString& path) {
    const int slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);

    QString newBase;
    const int underscore = base.lastIndexOf(u'_');
    if (base.size() > 1 && underscore >= 0) {
        const QString tail = base.mid(underscore + 1);
        if (AllDigits(tail))
            newBase = base.left(underscore + 1) + Increment(tail);
        else
            newBase = base + QStringLiteral("_0");
    } else {
        newBase = base + QStringLiteral("_0");
    }
    return folder + newBase + extension;
}

} // namespace

// One existence check per candidate, until a free name turns up.
QString MakeUniqueName(const QString& path) {
    QString candidate = path;
    while (Exists(candidate))
        candidate = NextName(candidate);
    return candidate;
}

// Each of these nine characters becomes '_'; every other character is kept.
QString CleanDiscName(const QString& name) {
    QString cleaned = name;
    for (QChar& c : cleaned) {
        switch (c.unicode()) {
        case u'?':
        case u'"':
        case u'\\':
        case u'/':
        case u'*':
        case u':':
        case u'<':
        case u'>':
        case u'|':
            c = u'_';
            break;
        default:
            break;
        }
    }
    return cleaned;
}

// Only '/' and NUL are replaced, so a typed title keeps characters such as ':'.
QString FileNameSafe(const QString& name) {
    QString safe = name;
    for (QChar& c : safe) {
        if (c == u'/' || c.unicode() == 0)
            c = u'_';
    }
    return safe;
}

// A trimmed volume identifier comes first. For a folder source without one, a VIDEO_TS folder in
// any case stands for its parent: "/media/MOVIE/video_ts/" gives "MOVIE". With no name at all, a
// fixed name is used.
QString DiscNameFor(const QString& sourcePath, const QString& volumeIdentifier) {
    QString name = volumeIdentifier.trimmed();
    if (name.isEmpty() && IsFolder(sourcePath)) {
        QString folder = QDir::cleanPath(sourcePath);
        if (QFileInfo(folder).fileName().compare(QStringLiteral("VIDEO_TS"), Qt::CaseInsensitive) == 0)
            folder = QFileInfo(folder).path();
        folder = AbsoluteFileName(folder);
        name = QFileInfo(folder).fileName();
    }
    if (name.isEmpty())
        name = QStringLiteral("unknow");
    return CleanDiscName(name);
}

QString AspectName(int aspectCode) {
    if (aspectCode == 0)
        return QStringLiteral("4:3");
    if (aspectCode == 3)
        return QStringLiteral("16:9");
    return QStringLiteral("unknow aspect");
}

float AspectRatioFor(int aspectCode) {
    if (aspectCode == 0)
        return 1.33333f;
    if (aspectCode == 3)
        return 1.77778f;
    return 1.0f;
}

// (3, 12, "16:9") gives "Title03(12Chapters) 16:9".
QString SourceText(int titleNumber, int chapters, const QString& aspectName) {
    return QString::asprintf("Title%.2d(%dChapters) ", titleNumber, chapters) + aspectName;
}

QString FormatHms(double seconds) {
    // The fraction is dropped and negatives become 0; hours do not wrap: 5400.9 gives "01:30:00",
    // 90000 gives "25:00:00".
    const int64_t whole = seconds > 0.0 ? static_cast<int64_t>(seconds) : 0;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(whole / 3600),
                             static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
}

// Only the leading numeric part after spaces and tabs is read: "128k" gives 128, " 1.5.2" gives
// 1.5. Text with no number, or a sign alone, fails to convert and gives 0.
double ParseDecimal(const QString& text) {
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const int start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    bool dotSeen = false;
    while (i < text.size() && (text[i].isDigit() || (text[i] == u'.' && !dotSeen))) {
        if (text[i] == u'.')
            dotSeen = true;
        ++i;
    }
    bool ok = false;
    // The C locale: profile files always write a dot, whatever the user's locale says.
    const double value = QLocale::c().toDouble(text.mid(start, i - start), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// A bitrate that ConstantQualityOf recognizes becomes a typical rate for the codec and frame size.
// A size with a side that is not a positive "WxH" number is taken as 720x480. Any other bitrate is
// parsed as a number.
double VideoRateFor(const QString& videoBitrate, const QString& videoCodec, const QString& videoSize) {
    const std::optional<int> quality = kvc::encoder::ConstantQualityOf(videoBitrate.trimmed().toStdString());
    if (!quality)
        return ParseDecimal(videoBitrate);
    int width = 720, height = 480;
    const QStringList sides = videoSize.split(u'x');
    if (sides.size() == 2 && sides[0].toInt() > 0 && sides[1].toInt() > 0) {
        width = sides[0].toInt();
        height = sides[1].toInt();
    }
    return kvc::encoder::TypicalConstantQualityKbps(videoCodec.toStdString(), *quality, width, height);
}

// Profile ids 307 and 308 return a fixed 172 without reading any bitrate. Otherwise audio and
// video count only when their counts are positive.
double EstimateRate(const ProfileFacts& profile) {
    if (profile.profileId == 307 || profile.profileId == 308)
        return 172.0;
    const double audio = ParseDecimal(profile.audioBitrate);
    const double video = VideoRateFor(profile.videoBitrate, profile.videoCodec, profile.videoSize);
    const bool hasAudio = profile.audioBitrateCount > 0;
    const bool hasVideo = profile.videoBitrateCount > 0;
    if (hasAudio && hasVideo)
        return audio + video;
    if (hasAudio)
        return audio;
    if (hasVideo)
        return video;
    return 0.0;
}

// 5400 seconds at 1000 kbps gives 5400 × 1000 / 1024 × 0.125 ≈ 659.18 MB.
double SizeEstimate(double seconds, const std::optional<ProfileFacts>& profile) {
    if (!profile)
        return 0.0;
    return seconds * EstimateRate(*profile) * (1.0 / 1024.0) * 0.125;
}

// Unlike SizeEstimate, this ignores the counts and the fixed-rate ids and truncates each rate:
// audio "128.7" plus video 1000.9 makes 1128 kbps.
double LoadSizeEstimate(double seconds, const std::optional<ProfileFacts>& profile) {
    if (!profile)
        return 0.0;
    const double rate =
        std::trunc(ParseDecimal(profile->audioBitrate)) +
        std::trunc(VideoRateFor(profile->videoBitrate, profile->videoCodec, profile->videoSize));
    return seconds * rate * (1.0 / 1024.0) * 0.125;
}

// True for the four formats listed, and for "3ggp" and "3ggp2" only with audio codec "amr_nb".
bool DoublesBatchEstimate(const ProfileFacts& profile) {
    const QString& format = profile.format;
    if (format == u"au" || format == u"amr" || format == u"m4a" || format == u"wav")
        return true;
    return (format == u"3ggp" || format == u"3ggp2") && profile.audioCodec == u"amr_nb";
}

} // namespace kvc::disc
