#pragma once
// The one process-wide settings record, loaded from "Settings.ini" at start-up and written back at
// exit; kvc::SettingsFolder() says where the file lives. Fields are read and assigned directly by every
// module.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

struct AppSettings {
    AppSettings();
    // Sets every field back to its default (as at construction, with the current time).
    void RestoreDefaults();

    int shutdownComputer = 0;
    QString outputFolder; // ends with "/"; default "KVCindermark/" in the home folder
    int loadDvdOnStarting = 0;
    int fastForwardToMainMovie = 1;
    int disableScreenSaver = 1;
    int startScreen = 0;
    int displayOutputSetting = 1;
    int profilesIndex = 0;
    int splitOption = 0;
    int videoAspectOption = 0;
    QString id3Author;
    QString id3Album;
    QString id3Genre;
    int id3GenreIndex = 13;
    QString id3Year;
    QString id3Comment;
    QString id3Track;
    int encoderThreads = 2;
    QString deinterlace = QStringLiteral("Auto"); // "Off", "Auto" or "Always"
    // The preview a run starts with; the run's own switch is ConversionRun::preview.
    int displayVideoWhenConvert = 0;
    QString logFilePath; // kvc::LogFolder() + "ZUZuv.txt", the logger's file; never stored
    // Written by the update-check thread before it asks the GUI thread to show it; never stored.
    QString updateNotice;
    std::atomic<bool> updateCheckDue{true};
    std::atomic<int64_t> lastUpdateCheck{0}; // seconds since 1970-01-01 UTC
    // The player screen's next output: the file name without folder and extension, and the whole
    // path made from it (SetPlayerOutputName, app/profiles/PlayerOutputName.h); never stored.
    QString playerOutputName;
    QString playerOutputPath;
};

extern AppSettings g_settings;

namespace kvc {
// Loads the profile catalogue and selects the profile whose ID is given (first profile when
// none matches); returns the ID of the selected profile, or 0 when the catalogue is empty.
// Installed by the profile catalogue; until then LoadSettings skips those steps.
struct SettingsCatalogueHooks {
    std::function<void()> loadCatalogue;
    std::function<void(int profileId)> selectProfile;
    std::function<int()> currentProfileId;
};
void SetSettingsCatalogueHooks(SettingsCatalogueHooks hooks);
} // namespace kvc

namespace kvc {
// "Settings.ini" in kvc::SettingsFolder(): where the settings are saved.
QString SettingsFilePath();
} // namespace kvc

// Fills g_settings from the saved "Settings.ini", or before the first save from the one in the
// program folder; a missing or damaged file leaves the defaults. When no folder can take the file,
// logs "Settings cannot be saved: ..." once (level 1).
void LoadSettings();
// Writes g_settings to kvc::SettingsFilePath(). Without a writable folder nothing is written (and
// that is logged once); other failures are silent.
void SaveSettings();

// Reads key of section "Link" of "link.ini" beside the executable (at most 255 characters). When the
// file is missing or the value is empty, shows "Cannot find ini file: <path>!" through
// kvc::ShowNotice and returns no value; the caller skips its use.
std::optional<QString> ReadLink(const QString& key);

namespace kvc {
// "link.ini" in the executable folder.
QString LinkFilePath();
// ReadLink without the notice, for optional keys whose absence is no fault (the update addresses).
std::optional<QString> ReadLinkQuietly(const QString& key);
} // namespace kvc
