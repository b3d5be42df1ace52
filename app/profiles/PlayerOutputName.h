#pragma once
// The player screen's output file: the name the user gave (or "Unknow") and the path made from it
// in the output folder with the current profile's extension. The name never holds a "/", so the
// path always names a file directly inside the output folder.
#include <QString>

struct AppSettings;

namespace kvc {

struct AVOutputProfile;

// The output folder, the name, "." and the extension; a "/" is put between folder and name when
// the folder (typed by the user) lacks one, so the file cannot land beside the folder.
QString JoinOutputPath(const QString& outputFolder, const QString& name, const QString& ext);

// The name a typed file-name text stands for. A text with a dot keeps what comes before its first
// dot (the typed extension is dropped; the profile's is used) and "Unknow" when the dot comes
// first; a text without a dot is trimmed and each of ? " \ / * : < > | becomes "_". Either way
// no "/" (nor NUL) survives.
QString OutputNameFromTyped(const QString& typed);

// playerOutputName becomes the name ("/" and NUL replaced, cut to 259 characters) and
// playerOutputPath is formed again from outputFolder, the name and the profile's ext (no ext
// without a profile).
void SetPlayerOutputName(AppSettings& settings, const AVOutputProfile* profile, const QString& name);
// The same on g_settings and the current profile of g_profileCatalogue.
void SetPlayerOutputName(const QString& name);

// Forms playerOutputPath again from the stored name, or from "Unknow" when force is set or no name
// is stored yet (the name is then stored too).
void RefreshPlayerOutputPath(AppSettings& settings, const AVOutputProfile* profile, bool force);
// The same on g_settings and the current profile of g_profileCatalogue.
void RefreshPlayerOutputPath(bool force);

} // namespace kvc
