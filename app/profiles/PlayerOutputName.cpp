/*
 * Turns the user's typed text into the player's output name and keeps playerOutputName and
 * playerOutputPath in the settings in step with it. Each change of name goes through
 * SetPlayerOutputName, which cleans and cuts the name, stores it and joins it with the output
 * folder and the profile's extension. The overloads without settings act on g_settings and the
 * current profile of g_profileCatalogue.
 */
#include "PlayerOutputName.h"

#include "AppSettings.h"
#include "ProfileCatalogue.h"
#include "TitleListRules.h"

namespace kvc {
namespace {

// The cut is applied after FileNameSafe, so the limit counts the characters that were replaced.
constexpr qsizetype kMaxNameLength = 259;
const QString kUnknownName = QStringLiteral("Unknow");

} // namespace

QString JoinOutputPath(const QString& outputFolder, const QString& name, const QString& ext) {
    QString path = outputFolder;
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    return path + name + u'.' + ext;
}

QString OutputNameFromTyped(const QString& typed) {
    // Only the first dot counts: "a.b.mp4" gives "a", and ".mp4" gives kUnknownName because
    // nothing stands before the dot.
    const qsizetype dot = typed.indexOf(u'.');
    if (dot == 0)
        return kUnknownName;
    if (dot > 0)
        return disc::FileNameSafe(typed.left(dot));
    return disc::FileNameSafe(disc::CleanDiscName(typed.trimmed()));
}

void SetPlayerOutputName(AppSettings& settings, const AVOutputProfile* profile, const QString& name) {
    settings.playerOutputName = disc::FileNameSafe(name).left(kMaxNameLength);
    settings.playerOutputPath = JoinOutputPath(settings.outputFolder, settings.playerOutputName,
                                               profile != nullptr ? profile->ext : QString());
}

void SetPlayerOutputName(const QString& name) {
    SetPlayerOutputName(g_settings, g_profileCatalogue.GetCurrentProfile(), name);
}

void RefreshPlayerOutputPath(AppSettings& settings, const AVOutputProfile* profile, bool force) {
    const bool unnamed = force || settings.playerOutputName.isEmpty();
    // With force the stored name is overwritten with kUnknownName too, because SetPlayerOutputName
    // stores whatever name it is given.
    SetPlayerOutputName(settings, profile, unnamed ? kUnknownName : settings.playerOutputName);
}

void RefreshPlayerOutputPath(bool force) {
    RefreshPlayerOutputPath(g_settings, g_profileCatalogue.GetCurrentProfile(), force);
}

} // namespace kvc
