#pragma once
// The naming, text and estimate rules of the title list, free of any list.
#include "ProfileFacts.h"

#include <QString>
#include <cstdint>

namespace kvc::disc {

// Turns a path at which a file or folder exists into a free one by a numeric "_N" suffix on the
// file's base name: Movie[1].mp4 -> Movie[1]_0.mp4 -> Movie[1]_1.mp4; Movie[1]_9.mp4 ->
// Movie[1]_10.mp4. A free path comes back unchanged.
QString MakeUniqueName(const QString& path);

// Replaces each of ? " \ / * : < > | by an underscore.
QString CleanDiscName(const QString& name);

// The file name form of a name the user typed: "/" and NUL, which no file name can hold, become
// underscores; everything else stays as typed.
QString FileNameSafe(const QString& name);

// The disc name for output file names: the disc's volume identifier when there is one, otherwise
// for a folder source the name of the folder that holds VIDEO_TS; "unknow" when that is empty;
// then cleaned by CleanDiscName.
QString DiscNameFor(const QString& sourcePath, const QString& volumeIdentifier);

// "4:3" for aspect code 0, "16:9" for 3, "unknow aspect" otherwise; and the matching ratio.
QString AspectName(int aspectCode);
float AspectRatioFor(int aspectCode);

// "Title%.2d(%dChapters) %s".
QString SourceText(int titleNumber, int chapters, const QString& aspectName);

// "%02d:%02d:%02d" of whole seconds (the fraction is cut off).
QString FormatHms(double seconds);

// The leading decimal number of a text ("128", " 1500.5kbps"); 0 when there is none.
double ParseDecimal(const QString& text);

// The video rate in kbit/s a profile's video bitrate value stands for. A constant quality
// ("CRF 23") has no rate of its own: it counts the codec's typical rate at that quality and frame
// size ("Original" counts a DVD's 720x480), so the estimate is neither 0 nor a guess at random.
double VideoRateFor(const QString& videoBitrate, const QString& videoCodec, const QString& videoSize);

// The profile's output rate in kbit/s for the size estimate of an edited or refreshed row.
double EstimateRate(const ProfileFacts& profile);

// Megabytes for seconds of output at the profile's rate; 0 with no profile.
double SizeEstimate(double seconds, const std::optional<ProfileFacts>& profile);

// The first estimate at load: audio plus video value, each cut to whole kbit/s, whatever the
// value-list counts say.
double LoadSizeEstimate(double seconds, const std::optional<ProfileFacts>& profile);

// Whether the batch estimate is doubled for this profile's format (finishing writes a second file).
bool DoublesBatchEstimate(const ProfileFacts& profile);

} // namespace kvc::disc
