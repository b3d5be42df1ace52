/*
 * Keeps the process-wide settings record and moves it to and from an INI file one key at a time
 * through kvc::ReadIniString and kvc::WriteIniString. LoadSettings reads the saved file or, until
 * one exists, the copy beside the executable, while SaveSettings writes only to the saved
 * location, so the first save creates the file the next run reads. The profile catalogue joins in
 * through hooks set at run time and copied out under a mutex before use. Separate helpers read
 * single keys of the link file beside the executable.
 */
#include "AppSettings.h"
#include "AppPaths.h"
#include "IniFile.h"
#include "LogChannel.h"
#include "Notice.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <limits>
#include <mutex>

// Constructed during static initialisation, so RestoreDefaults runs before main; LoadSettings
// later overwrites only the keys the file holds.
AppSettings g_settings;

namespace {

// These section names and the key strings below are shared by LoadSettings and SaveSettings; a
// name changed in only one of them would stop the other from reading back what was written.
const QString kGeneral = QStringLiteral("General Setting");
const QString kOutput = QStringLiteral("Output Setting");
const QString kId3 = QStringLiteral("ID3");

std::mutex g_hooksMutex;
kvc::SettingsCatalogueHooks g_hooks; // guarded by g_hooksMutex

// Returns a copy so callers run the hooks without holding g_hooksMutex; a hook calling
// SetSettingsCatalogueHooks while the lock was held would deadlock on the non-recursive mutex.
kvc::SettingsCatalogueHooks Hooks() {
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

// Leading-integer parsing: optional blanks, optional sign, decimal digits up to the first other
// character; no digits give 0. Values beyond the range saturate instead of overflowing.
int64_t ParseLeadingInteger(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                     text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    uint64_t magnitude = 0;
    // The negative limit is one larger because INT64_MIN has no positive counterpart; magnitude ==
    // limit then maps straight to INT64_MIN instead of negating an out-of-range value.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const uint64_t digit = text[i].unicode() - u'0';
        // Saturates before multiplying: with limit 9223372036854775807, magnitude
        // 922337203685477580 and digit 8 give (limit-8)/10 = 922337203685477579, which is smaller,
        // so the result sticks at limit; digit 7 gives exactly limit. Once at limit it stays there
        // for any further digit.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// Clamps to the int range, e.g. 3000000000 becomes 2147483647.
int ToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

struct Reader {
    QString path;
    // Leaves field untouched when the key gives no value and reports whether it did, so callers
    // can tell a stored value from a kept default; "12px" stores 12, text without digits stores 0.
    bool Int(const QString& section, const char* key, int& field) const {
        const auto value = kvc::ReadIniString(path, section, QString::fromLatin1(key));
        if (value)
            field = ToInt(ParseLeadingInteger(*value));
        return value.has_value();
    }
    bool Text(const QString& section, const char* key, QString& field) const {
        const auto value = kvc::ReadIniString(path, section, QString::fromLatin1(key));
        if (value)
            field = *value;
        return value.has_value();
    }
};

struct Writer {
    QString path;
    void Text(const QString& section, const char* key, const QString& value) const {
        // Failures are silent: the run's changes are then lost, nothing else happens.
        kvc::WriteIniString(path, section, QString::fromLatin1(key), value);
    }
    void Int(const QString& section, const char* key, int64_t value) const {
        Text(section, key, QString::number(value));
    }
    // Any non-zero value is written as "1", e.g. 5.
    void Flag(const QString& section, const char* key, int value) const { Int(section, key, value ? 1 : 0); }
};

std::mutex g_unsavedMutex;
// Only the last folder reported is kept: unwritable folders A, B, A in turn log three lines, while
// A, A logs one.
QString g_unsavedFolderSaid; // guarded by g_unsavedMutex

// Whether "Settings.ini" can be written. When not, says so in the log once per folder, so a run
// without a writable folder goes on with its settings in memory and one line to explain it.
bool SettingsCanBeSaved() {
    const QString folder = kvc::SettingsFolder();
    if (kvc::FolderWritable(folder))
        return true;
    std::lock_guard lock(g_unsavedMutex);
    if (g_unsavedFolderSaid != folder) {
        g_unsavedFolderSaid = folder;
        WriteLog(1, "Settings cannot be saved: no writable folder for Settings.ini\n");
    }
    return false;
}

// The saved settings when there are any; before the first save, the file shipped in the program
// folder gives the defaults.
QString SettingsSourcePath() {
    const QString saved = kvc::SettingsFilePath();
    // The program folder's copy is read only until the saved file exists; SaveSettings never
    // writes there.
    if (QFileInfo::exists(saved))
        return saved;
    return kvc::ExecutableFolder() + QStringLiteral("Settings.ini");
}

// Compares calendar dates in local time; when either time cannot be converted the days count as
// different, so the update check is not suppressed.
bool SameLocalDay(int64_t a, int64_t b) {
    const time_t ta = static_cast<time_t>(a);
    const time_t tb = static_cast<time_t>(b);
    tm la{};
    tm lb{};
    if (!localtime_r(&ta, &la) || !localtime_r(&tb, &lb))
        return false;
    return la.tm_year == lb.tm_year && la.tm_mon == lb.tm_mon && la.tm_mday == lb.tm_mday;
}

} // namespace

AppSettings::AppSettings() {
    RestoreDefaults();
}

// Also resets the fields that are never stored; lastUpdateCheck becomes now while updateCheckDue
// is set true, so a reset leaves a check due.
void AppSettings::RestoreDefaults() {
    shutdownComputer = 0;
    QString home = QDir::homePath();
    if (home.endsWith(u'/'))
        home.chop(1); // a home of "/" must not give "//KVCindermark/"
    outputFolder = home + QStringLiteral("/KVCindermark/");
    loadDvdOnStarting = 0;
    fastForwardToMainMovie = 1;
    disableScreenSaver = 1;
    startScreen = 0;
    displayOutputSetting = 1;
    profilesIndex = 0;
    splitOption = 0;
    videoAspectOption = 0;
    id3Author = QStringLiteral("KV Software");
    id3Album = QStringLiteral("kvcindermark.org");
    id3Genre = QStringLiteral("Pop");
    id3GenreIndex = 13;
    id3Year = QStringLiteral("2009");
    id3Comment = QStringLiteral("From https://kvcindermark.org/");
    id3Track = QStringLiteral("8");
    encoderThreads = 2;
    deinterlace = QStringLiteral("Auto");
    displayVideoWhenConvert = 0;
    logFilePath = kvc::LogFolder() + QStringLiteral("ZUZuv.txt");
    updateNotice.clear();
    playerOutputName.clear();
    playerOutputPath.clear();
    updateCheckDue = true;
    lastUpdateCheck = static_cast<int64_t>(std::time(nullptr));
}

namespace kvc {

void SetSettingsCatalogueHooks(SettingsCatalogueHooks hooks) {
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

QString SettingsFilePath() {
    return SettingsFolder() + QStringLiteral("Settings.ini");
}

} // namespace kvc

void LoadSettings() {
    AppSettings& s = g_settings;
    // Called only for its once-per-folder log line; loading goes on whether or not the folder is
    // writable.
    SettingsCanBeSaved();
    const Reader read{SettingsSourcePath()};
    const kvc::SettingsCatalogueHooks hooks = Hooks();

    // The catalogue comes first: the profile is selected from it below.
    if (hooks.loadCatalogue)
        hooks.loadCatalogue();

    read.Int(kGeneral, "Shutdown Computer", s.shutdownComputer);
    read.Text(kGeneral, "Output Folder", s.outputFolder);
    read.Int(kGeneral, "Load DVD On Starting", s.loadDvdOnStarting);
    read.Int(kGeneral, "Fast Forward to Main Movie", s.fastForwardToMainMovie);
    read.Int(kGeneral, "Disalbe Screen Saver", s.disableScreenSaver);
    read.Int(kGeneral, "Start Screen", s.startScreen);
    read.Int(kGeneral, "Display_Output_Setting", s.displayOutputSetting);
    read.Int(kGeneral, "EncodrThreads", s.encoderThreads);
    // Out-of-range counts such as 0 or 9 fall back to 2 rather than being clamped to 1 or 8.
    if (s.encoderThreads < 1 || s.encoderThreads > 8)
        s.encoderThreads = 2;
    read.Text(kGeneral, "Deinterlace", s.deinterlace);
    // Without a stored choice the preview is on (2 counts as on) until the user picks one.
    int display = s.displayVideoWhenConvert;
    // read.Int returns false only when the key is absent; a stored "0" keeps the preview off.
    if (!read.Int(kGeneral, "DisplayVideoWhenConvert", display))
        display = 2;
    s.displayVideoWhenConvert = display;
    // When the key is absent, lastUpdateCheck and updateCheckDue keep their current values; when
    // it is from an earlier day, updateCheckDue is left as it was.
    if (const auto last =
            kvc::ReadIniString(read.path, kGeneral, QStringLiteral("Auto Update Last Check Date"))) {
        s.lastUpdateCheck = ParseLeadingInteger(*last);
        // At most one update check per local calendar day.
        if (SameLocalDay(s.lastUpdateCheck, static_cast<int64_t>(std::time(nullptr))))
            s.updateCheckDue = false;
    }

    read.Int(kOutput, "Profiles Index", s.profilesIndex);
    // Runs after the catalogue was loaded above; without a stored Profiles Index the current
    // profilesIndex, 0 by default, is passed.
    if (hooks.selectProfile)
        hooks.selectProfile(s.profilesIndex);
    read.Int(kOutput, "Split Option", s.splitOption);
    read.Int(kOutput, "Video Aspect option", s.videoAspectOption);

    read.Text(kId3, "Author", s.id3Author);
    read.Text(kId3, "Album", s.id3Album);
    read.Text(kId3, "Genre", s.id3Genre);
    read.Int(kId3, "GenreIndex", s.id3GenreIndex);
    read.Text(kId3, "Year", s.id3Year);
    read.Text(kId3, "Comment", s.id3Comment);
    read.Text(kId3, "Track", s.id3Track);
}

void SaveSettings() {
    AppSettings& s = g_settings;
    if (!SettingsCanBeSaved())
        return;
    const Writer write{kvc::SettingsFilePath()};

    write.Flag(kGeneral, "Shutdown Computer", s.shutdownComputer);
    write.Text(kGeneral, "Output Folder", s.outputFolder);
    write.Flag(kGeneral, "Load DVD On Starting", s.loadDvdOnStarting);
    write.Flag(kGeneral, "Fast Forward to Main Movie", s.fastForwardToMainMovie);
    write.Flag(kGeneral, "Disalbe Screen Saver", s.disableScreenSaver);
    write.Int(kGeneral, "Start Screen", s.startScreen);
    write.Flag(kGeneral, "Display_Output_Setting", s.displayOutputSetting);
    write.Int(kGeneral, "EncodrThreads", s.encoderThreads);
    write.Text(kGeneral, "Deinterlace", s.deinterlace);
    write.Int(kGeneral, "DisplayVideoWhenConvert", s.displayVideoWhenConvert);
    write.Int(kGeneral, "Auto Update Last Check Date", s.lastUpdateCheck.load());

    const kvc::SettingsCatalogueHooks hooks = Hooks();
    // Takes the catalogue's current profile ID so the file records the profile actually selected;
    // this updates g_settings.profilesIndex itself as well as the file.
    if (hooks.currentProfileId)
        s.profilesIndex = hooks.currentProfileId();
    write.Int(kOutput, "Profiles Index", s.profilesIndex);
    write.Int(kOutput, "Split Option", s.splitOption);
    write.Int(kOutput, "Video Aspect option", s.videoAspectOption);

    write.Text(kId3, "Author", s.id3Author);
    write.Text(kId3, "Album", s.id3Album);
    write.Text(kId3, "Genre", s.id3Genre);
    write.Int(kId3, "GenreIndex", s.id3GenreIndex);
    write.Text(kId3, "Year", s.id3Year);
    write.Text(kId3, "Comment", s.id3Comment);
    write.Text(kId3, "Track", s.id3Track);
}

namespace kvc {
std::optional<QString> ReadLinkQuietly(const QString& key) {
    const QString path = LinkFilePath();
    // Opening first makes a missing or unreadable file give no value before any key lookup; the
    // file is closed again because ReadIniString reads it by path.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    file.close();
    return ReadIniString(path, QStringLiteral("Link"), key, 255);
}

QString LinkFilePath() {
    return ExecutableFolder() + QStringLiteral("link.ini");
}
} // namespace kvc

std::optional<QString> ReadLink(const QString& key) {
    std::optional<QString> value = kvc::ReadLinkQuietly(key);
    // Shown each time a key yields no value, so several missing keys give several notices.
    if (!value)
        kvc::ShowNotice(QStringLiteral("Cannot find ini file: %1!").arg(kvc::LinkFilePath()));
    return value;
}
