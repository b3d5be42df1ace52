/*
 * Tests for the application settings. They cover loading Settings.ini into the global g_settings
 * with its reading rules and fallbacks, and saving it back while foreign lines stay. They also
 * cover the once-a-day update-check bookkeeping, the profile catalogue hooks, where the file goes
 * when the program folder cannot be written, and reading link.ini. Every test runs in a fresh
 * temporary folder that SetUp makes both the executable folder and the XDG config and state homes,
 * so Settings.ini is dir/Settings.ini unless a writability check sends it elsewhere. Hooks,
 * observers, environment variables and the global settings are reset in both SetUp and TearDown,
 * so no test sees another's state.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "IniFile.h"
#include "LogChannel.h"
#include "Notice.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Fixture whose temporary folder stands in for the program folder and both XDG homes; its helpers
// write, read and query the settings file there.
class SettingsTest : public ::testing::Test {
protected:
    // Removed with its contents when the fixture goes away; every path the tests touch is built
    // inside it.
    QTemporaryDir dir;
    QString iniPath() const { return dir.path() + "/Settings.ini"; }

    // The XDG folders live in the temporary folder too, so no test touches the real home.
    QString xdgConfig() const { return dir.path() + "/xdg-config"; }
    QString xdgState() const { return dir.path() + "/xdg-state"; }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kvc::SetExecutableFolder(dir.path());
        // Set before any path is asked for, so every fallback location also lands inside the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", xdgConfig().toUtf8());
        qputenv("XDG_STATE_HOME", xdgState().toUtf8());
        kvc::SetSettingsCatalogueHooks({});
        g_settings.RestoreDefaults();
    }
    // Undoes each hook, observer and environment variable a test may have installed, even when a
    // failed assertion ended the test early; the settings go back to their defaults last.
    void TearDown() override {
        kvc::SetExecutableFolder({});
        kvc::SetFolderWritableCheck({});
        kvc::SetLogObserver({});
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
        kvc::SetSettingsCatalogueHooks({});
        kvc::SetNoticeHandler({});
        g_settings.RestoreDefaults();
    }
    // Root writes anywhere whatever the permission bits say: the folders' writability is decided
    // here instead. writableXdg: whether the XDG folders can take files.
    void ProgramFolderReadOnly(bool writableXdg) {
        // Cleaned so that a trailing slash or dot in the folder being asked about still matches
        // the program folder.
        const QString program = QDir::cleanPath(dir.path());
        kvc::SetFolderWritableCheck([program, writableXdg](const QString& folder) {
            const QString clean = QDir::cleanPath(folder);
            // The program folder is never writable; any other folder counts as writable only when
            // writableXdg is set and the folder already exists.
            return clean != program && writableXdg && QFileInfo(clean).isDir();
        });
    }
    // Gives an empty array when the file cannot be opened, so a missing file compares equal to
    // empty contents.
    QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces Settings.ini in the program folder with exactly these bytes, truncating what was
    // there.
    void Put(const QByteArray& bytes) {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Reads one value straight from the file, bypassing LoadSettings, so tests see the text
    // SaveSettings actually wrote; nullopt when the section or key is absent.
    std::optional<QString> Stored(const char* section, const char* key) {
        return kvc::ReadIniString(iniPath(), section, key);
    }
};

// The default output folder: KVCindermark under the home folder, with a trailing slash.
QString DefaultOutputFolder() {
    return QDir(QDir::homePath()).filePath("KVCindermark") + "/";
}

// Checks the defaults shared by construction and loading; displayVideoWhenConvert and the log path
// differ between the two, so callers check those themselves.
void ExpectDefaults(const AppSettings& s) {
    EXPECT_EQ(s.shutdownComputer, 0);
    EXPECT_EQ(s.outputFolder, DefaultOutputFolder());
    EXPECT_EQ(s.loadDvdOnStarting, 0);
    EXPECT_EQ(s.fastForwardToMainMovie, 1);
    EXPECT_EQ(s.disableScreenSaver, 1);
    EXPECT_EQ(s.startScreen, 0);
    EXPECT_EQ(s.displayOutputSetting, 1);
    EXPECT_EQ(s.profilesIndex, 0);
    EXPECT_EQ(s.splitOption, 0);
    EXPECT_EQ(s.videoAspectOption, 0);
    EXPECT_EQ(s.id3Author, "KV Software");
    EXPECT_FALSE(s.id3Album.isEmpty());
    EXPECT_EQ(s.id3Genre, "Pop");
    EXPECT_EQ(s.id3GenreIndex, 13);
    EXPECT_EQ(s.id3Year, "2009");
    EXPECT_TRUE(s.id3Comment.startsWith("From "));
    EXPECT_EQ(s.id3Track, "8");
    EXPECT_EQ(s.encoderThreads, 2);
    EXPECT_EQ(s.deinterlace, "Auto");
    EXPECT_TRUE(s.updateNotice.isEmpty());
    EXPECT_TRUE(s.updateCheckDue);
    // The default check time is stamped with the current time, so it must lie within five seconds
    // of now.
    EXPECT_LE(std::llabs(s.lastUpdateCheck - static_cast<int64_t>(std::time(nullptr))), 5);
}

TEST_F(SettingsTest, ConstructionGivesTheDefaults) {
    // A plain construction, without any load, already holds the defaults.
    const AppSettings fresh;
    ExpectDefaults(fresh);
    EXPECT_EQ(fresh.displayVideoWhenConvert, 0);
    EXPECT_TRUE(fresh.logFilePath.endsWith("/Log/ZUZuv.txt"));
    EXPECT_EQ(kvc::SettingsFilePath(), dir.path() + "/Settings.ini");
}

// After each of these loads the defaults hold, except that displayVideoWhenConvert becomes 2, the
// preview-on value, instead of the 0 a construction gives.
TEST_F(SettingsTest, MissingOrDamagedFileLoadsDefaultsWithPreviewOn) {
    // 32 KiB of random bytes, different on every run.
    QByteArray garbage(32 * 1024, '\0');
    for (char& b : garbage)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // The third input has over-long values: a 10000-digit thread count, a 10000-slash output
    // folder and a 10000-character line without any key.
    const QByteArray inputs[] = {
        {},      // no file at all
        garbage, // binary garbage
        "[General Setting]\nEncodrThreads=" + QByteArray(10000, '9') +
            "\nOutput Folder=" + QByteArray(10000, '/') + "\n" + QByteArray(10000, 'x') + "\n",
        "Shutdown Computer=1\nStart Screen=1\nAuthor=me\n", // no sections
        "[General Setting\nStart Screen=1\n",               // broken header
    };
    for (const QByteArray& input : inputs) {
        g_settings.RestoreDefaults();
        // Removed first, so that the empty input really means there is no file.
        QFile::remove(iniPath());
        if (!input.isEmpty())
            Put(input);
        LoadSettings();
        // The long-value case is found by its address in the array; its folder comes back cut to
        // 259 characters and is then set back so the shared checks below still hold.
        if (&input == &inputs[2]) {
            // The long values are read, cut, and the out-of-range thread count falls back.
            EXPECT_EQ(g_settings.outputFolder, QString(259, u'/'));
            g_settings.outputFolder = DefaultOutputFolder();
        }
        ExpectDefaults(g_settings);
        EXPECT_EQ(g_settings.displayVideoWhenConvert, 2);
    }
}

// Each case writes its lines into a fresh file and loads it; lines starting with '[' open their
// own section, and the rest go under [General Setting].
TEST_F(SettingsTest, LoadAppliesTheReadingRules) {
    struct Case {
        const char* lines; // inside [General Setting] unless they open their own section
        std::function<void(const AppSettings&)> check;
    };
    // Thread counts 9 and 0 and non-numbers fall back to 2 while 8 is kept. A number followed by
    // text is read up to the text: ' 1 thread' gives 1 and '0x5' gives 0. A too-large Start Screen
    // is clamped to 2147483647, and an empty folder or empty preview value falls back to its
    // default.
    const Case cases[] = {
        {"EncodrThreads=9", [](auto& s) { EXPECT_EQ(s.encoderThreads, 2); }},
        {"EncodrThreads=0", [](auto& s) { EXPECT_EQ(s.encoderThreads, 2); }},
        {"EncodrThreads=abc", [](auto& s) { EXPECT_EQ(s.encoderThreads, 2); }},
        {"EncodrThreads=8", [](auto& s) { EXPECT_EQ(s.encoderThreads, 8); }},
        {"EncodrThreads= 1 thread", [](auto& s) { EXPECT_EQ(s.encoderThreads, 1); }},
        {"Shutdown Computer=5", [](auto& s) { EXPECT_EQ(s.shutdownComputer, 5); }},
        {"Deinterlace=Off", [](auto& s) { EXPECT_EQ(s.deinterlace, "Off"); }},
        {"Start Screen=-7", [](auto& s) { EXPECT_EQ(s.startScreen, -7); }},
        {"Start Screen=99999999999999", [](auto& s) { EXPECT_EQ(s.startScreen, 2147483647); }},
        {"Output Folder=", [](auto& s) { EXPECT_EQ(s.outputFolder, DefaultOutputFolder()); }},
        {"Output Folder=/media/out/", [](auto& s) { EXPECT_EQ(s.outputFolder, "/media/out/"); }},
        {"DisplayVideoWhenConvert=0", [](auto& s) { EXPECT_EQ(s.displayVideoWhenConvert, 0); }},
        {"DisplayVideoWhenConvert=", [](auto& s) { EXPECT_EQ(s.displayVideoWhenConvert, 2); }},
        {"Fast Forward to Main Movie=0", [](auto& s) { EXPECT_EQ(s.fastForwardToMainMovie, 0); }},
        {"Disalbe Screen Saver=0\nDisplay_Output_Setting=0\nLoad DVD On Starting=1",
         [](auto& s) {
             EXPECT_EQ(s.disableScreenSaver, 0);
             EXPECT_EQ(s.displayOutputSetting, 0);
             EXPECT_EQ(s.loadDvdOnStarting, 1);
         }},
        {"[Output Setting]\nProfiles Index=0x5\nSplit Option=7 parts\nVideo Aspect option=1",
         [](auto& s) {
             EXPECT_EQ(s.profilesIndex, 0);
             EXPECT_EQ(s.splitOption, 7);
             EXPECT_EQ(s.videoAspectOption, 1);
         }},
        {"[ID3]\nAuthor=A\nAlbum=B\nGenre=Rock\nGenreIndex=17\nYear=2024\nComment=C\nTrack=3",
         [](auto& s) {
             EXPECT_EQ(s.id3Author, "A");
             EXPECT_EQ(s.id3Album, "B");
             EXPECT_EQ(s.id3Genre, "Rock");
             EXPECT_EQ(s.id3GenreIndex, 17);
             EXPECT_EQ(s.id3Year, "2024");
             EXPECT_EQ(s.id3Comment, "C");
             EXPECT_EQ(s.id3Track, "3");
         }},
        {"[ID3]\nComment="
         "\xC3\xA9"
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTU"
         "VWXYZ"
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTU"
         "VWXYZ"
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
         [](auto& s) {
             // Over 300 characters go in and 259 come out, with the UTF-8 é read as a single
             // character at the start.
             EXPECT_EQ(s.id3Comment.size(), 259);
             EXPECT_TRUE(s.id3Comment.startsWith(QString::fromUtf8("\xC3\xA9"
                                                                   "ABC")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        g_settings.RestoreDefaults();
        const QByteArray text(c.lines);
        // A trailing newline is added so that the last line is complete.
        Put(text.startsWith('[') ? text + "\n" : "[General Setting]\n" + text + "\n");
        LoadSettings();
        c.check(g_settings);
    }
}

// Loads a hand-written file with foreign content, saves it, and checks the stored text of each
// key.
TEST_F(SettingsTest, SaveNormalisesFlagsAndKeepsUnrelatedLines) {
    Put("; kept comment\n"
        "[General Setting]\n"
        "Shutdown Computer=5\n"
        "Start Screen=5\n"
        "Load DVD On Starting=3\n"
        "Someone Else's Key=kept\n"
        "[Output Setting]\n"
        "Profiles Index=0x5\n"
        "Split Option=7 followed by text\n"
        "[Foreign]\n"
        "x=y\n");
    LoadSettings();
    EXPECT_EQ(g_settings.shutdownComputer, 5);
    SaveSettings();
    // Flags are written as 1 whatever non-zero value was read (5 and 3 both become 1), while Start
    // Screen keeps its 5; a key the settings do not own keeps its value.
    const std::pair<const char*, const char*> keys[] = {
        {"Shutdown Computer", "1"},       {"Start Screen", "5"},
        {"Load DVD On Starting", "1"},    {"EncodrThreads", "2"},
        {"DisplayVideoWhenConvert", "2"}, {"Fast Forward to Main Movie", "1"},
        {"Disalbe Screen Saver", "1"},    {"Display_Output_Setting", "1"},
        {"Deinterlace", "Auto"},          {"Someone Else's Key", "kept"},
    };
    for (auto [key, value] : keys)
        EXPECT_EQ(Stored("General Setting", key), value) << key;
    // Numbers are stored as they were parsed, so '0x5' is saved as 0 and '7 followed by text' as
    // 7.
    EXPECT_EQ(Stored("Output Setting", "Profiles Index"), "0");
    EXPECT_EQ(Stored("Output Setting", "Split Option"), "7");
    EXPECT_EQ(Stored("Foreign", "x"), "y");
    EXPECT_EQ(Stored("ID3", "Author"), "KV Software");
    EXPECT_EQ(Stored("General Setting", "Output Folder"), DefaultOutputFolder());
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comment before the first section stays first, and the rewritten value keeps its place in
    // the file.
    EXPECT_TRUE(f.readAll().startsWith("; kept comment\n[General Setting]\nShutdown Computer=1\n"));
}

// Values with spaces, a non-ASCII letter, an equals sign and a 64-bit timestamp must survive a
// save followed by a load.
TEST_F(SettingsTest, SavedValuesLoadBackUnchanged) {
    AppSettings& s = g_settings;
    s.shutdownComputer = 1;
    s.outputFolder = QString::fromUtf8("/home/ü/Videos out/");
    s.startScreen = 1;
    s.encoderThreads = 6;
    s.deinterlace = "Always";
    s.displayVideoWhenConvert = 0;
    s.lastUpdateCheck = 1234567890123LL;
    s.profilesIndex = 302;
    s.splitOption = 2;
    s.videoAspectOption = 1;
    s.id3Author = "Someone = with equals";
    s.id3GenreIndex = 20;
    s.id3Track = "12";
    SaveSettings();
    s.RestoreDefaults();
    LoadSettings();
    EXPECT_EQ(s.shutdownComputer, 1);
    EXPECT_EQ(s.outputFolder, QString::fromUtf8("/home/ü/Videos out/"));
    EXPECT_EQ(s.startScreen, 1);
    EXPECT_EQ(s.encoderThreads, 6);
    EXPECT_EQ(s.deinterlace, "Always");
    EXPECT_EQ(s.displayVideoWhenConvert, 0);
    EXPECT_EQ(s.lastUpdateCheck, 1234567890123LL);
    EXPECT_EQ(s.profilesIndex, 302);
    EXPECT_EQ(s.splitOption, 2);
    EXPECT_EQ(s.videoAspectOption, 1);
    EXPECT_EQ(s.id3Author, "Someone = with equals");
    EXPECT_EQ(s.id3GenreIndex, 20);
    EXPECT_EQ(s.id3Track, "12");
}

// Seconds since the epoch for a local wall-clock time; tm_isdst = -1 lets mktime decide whether
// daylight saving applies.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

TEST_F(SettingsTest, UpdateCheckRunsOncePerLocalCalendarDay) {
    const time_t now = std::time(nullptr);
    tm today{};
    localtime_r(&now, &today);
    const int y = today.tm_year + 1900, m = today.tm_mon + 1, d = today.tm_mday;
    // January uses February instead, so the month always differs while the year stays the same.
    const int otherMonth = m == 1 ? 2 : m - 1;
    struct Case {
        const char* what;
        std::optional<int64_t> stored;
        bool due;
    };
    // The day is capped at 28 so the date exists in every month; yesterday is one hour before
    // today's local midnight.
    const Case cases[] = {
        {"earlier today", LocalTime(y, m, d, 0, 0, 1), false},
        {"later today", LocalTime(y, m, d, 23, 59, 58), false},
        {"same day, another month", LocalTime(y, otherMonth, std::min(d, 28), 12, 0, 0), true},
        {"same day, another year", LocalTime(y - 1, m, std::min(d, 28), 12, 0, 0), true},
        {"yesterday", LocalTime(y, m, d, 0, 0, 0) - 3600, true},
        {"key missing", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_settings.RestoreDefaults();
        // Without the key, the load keeps the time RestoreDefaults stamped, which is what the last
        // expectation compares against.
        const int64_t startTime = g_settings.lastUpdateCheck;
        if (c.stored)
            Put("[General Setting]\nAuto Update Last Check Date=" + QByteArray::number(*c.stored) + "\n");
        else
            Put("[General Setting]\nStart Screen=1\n");
        LoadSettings();
        EXPECT_EQ(g_settings.updateCheckDue, c.due);
        EXPECT_EQ(g_settings.lastUpdateCheck, c.stored.value_or(startTime));
    }
}

// The three hooks are load, select by ID and report the selected ID; here they record their calls
// and pick from a local catalogue.
TEST_F(SettingsTest, CatalogueIsLoadedFirstAndSelectsTheStoredProfile) {
    std::vector<std::string> calls;
    std::vector<int> catalogue = {10, 111, 300};
    int selected = -1;
    kvc::SetSettingsCatalogueHooks({
        [&] { calls.push_back("load"); },
        [&](int id) {
            calls.push_back("select " + std::to_string(id));
            // Picks the profile with that ID, or the first one when none has it.
            selected = 0;
            for (size_t i = 0; i < catalogue.size(); ++i)
                if (catalogue[i] == id)
                    selected = static_cast<int>(i);
        },
        [&] { return selected >= 0 && selected < int(catalogue.size()) ? catalogue[selected] : 0; },
    });
    Put("[Output Setting]\nProfiles Index=999\n");
    LoadSettings();
    // Loading runs the catalogue's load before selecting the stored ID.
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "select 999"}));
    SaveSettings(); // the missing profile was replaced by the first one, whose ID is stored
    EXPECT_EQ(Stored("Output Setting", "Profiles Index"), "10");
    // Saving also copies the reported ID back into profilesIndex.
    EXPECT_EQ(g_settings.profilesIndex, 10);

    calls.clear();
    Put("[General Setting]\nStart Screen=1\n");
    g_settings.RestoreDefaults();
    LoadSettings(); // no key: the selection still runs, with the default
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "select 0"}));

    catalogue.clear();
    SaveSettings();
    // With the catalogue empty, the reported ID is 0, and that is what gets stored.
    EXPECT_EQ(Stored("Output Setting", "Profiles Index"), "0");
}

TEST_F(SettingsTest, AReadOnlyProgramFolderSavesIntoTheConfigFolder) {
    std::vector<QString> lines;
    kvc::SetLogObserver([&](int, const QString& line) { lines.push_back(line); });
    // The program folder is not writable, while the XDG folders are.
    ProgramFolderReadOnly(true);
    const QByteArray shipped = "[General Setting]\nStart Screen=1\nEncodrThreads=4\n";
    Put(shipped);
    // The settings file moves to kvcindermark under XDG_CONFIG_HOME, and after RestoreDefaults the
    // log path moves under XDG_STATE_HOME.
    const QString saved = xdgConfig() + "/kvcindermark/Settings.ini";
    EXPECT_EQ(kvc::SettingsFilePath(), saved);
    g_settings.RestoreDefaults();
    EXPECT_EQ(g_settings.logFilePath, xdgState() + "/kvcindermark/Log/ZUZuv.txt");

    LoadSettings(); // nothing saved yet: the program folder's file gives the defaults
    EXPECT_EQ(g_settings.startScreen, 1);
    EXPECT_EQ(g_settings.encoderThreads, 4);
    g_settings.startScreen = 0;
    SaveSettings();
    // The program folder's file is left exactly as shipped.
    EXPECT_EQ(Contents(iniPath()), shipped);
    EXPECT_EQ(kvc::ReadIniString(saved, "General Setting", "Start Screen"), "0");

    g_settings.RestoreDefaults();
    LoadSettings(); // the saved file wins over the program folder's
    EXPECT_EQ(g_settings.startScreen, 0);
    // The thread count read from the shipped file was saved along with the rest, so it comes back
    // from the saved file.
    EXPECT_EQ(g_settings.encoderThreads, 4);
    // Falling back to the config folder writes nothing to the log.
    EXPECT_TRUE(lines.empty());
}

TEST_F(SettingsTest, WithoutAnyWritableFolderSettingsStayInMemoryAndTheLogSaysSoOnce) {
    std::vector<std::pair<int, QString>> lines;
    kvc::SetLogObserver([&](int level, const QString& line) { lines.emplace_back(level, line); });
    ProgramFolderReadOnly(false);
    const QByteArray shipped = "[General Setting]\nStart Screen=1\n";
    Put(shipped);
    LoadSettings();
    EXPECT_EQ(g_settings.startScreen, 1);
    g_settings.startScreen = 0;
    SaveSettings();
    // Two saves and a load together still give only one log line.
    SaveSettings();
    LoadSettings();
    EXPECT_EQ(Contents(iniPath()), shipped);
    // No settings file was written anywhere.
    EXPECT_FALSE(QFileInfo::exists(kvc::SettingsFilePath()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_EQ(lines[0].second, "Settings cannot be saved: no writable folder for Settings.ini\n");
}

TEST_F(SettingsTest, SavingIntoAReadOnlyFolderFailsSilently) {
    // The temporary folder is made readable and searchable by everyone, so the unprivileged child
    // can reach the read-only folder inside it.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.path() + "/readonly";
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    kvc::SetExecutableFolder(folder);
    g_settings.startScreen = 1;
    // Root writes anywhere: save as an unprivileged user in a child process instead.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit 3 means dropping root failed, exit 2 means the file was written, and exit 0 means
        // the save quietly did nothing.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        SaveSettings();
        _exit(QFile::exists(folder + "/Settings.ini") ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "saving crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(QFile::exists(folder + "/Settings.ini"));
    // Nor in the XDG folder, which that user cannot make inside the test's folder.
    EXPECT_FALSE(QFile::exists(xdgConfig()));
    // Made writable again so the temporary folder can be removed.
    chmod(QFile::encodeName(folder).constData(), 0755);

    // A "folder" that is a plain file fails for every user, in this process too; the file is untouched
    // and the values in memory stay.
    Put("x");
    const QString plainFile = dir.path() + "/not-a-folder";
    ASSERT_TRUE(QFile::rename(iniPath(), plainFile));
    // The executable folder now names a plain file holding 'x'.
    kvc::SetExecutableFolder(plainFile);
    SaveSettings();
    EXPECT_EQ(g_settings.startScreen, 1);
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "x");
}

TEST_F(SettingsTest, ReadLinkReadsOrShowsTheMissingFileNotice) {
    std::vector<QString> notices;
    kvc::SetNoticeHandler([&](const QString& text, const QString&, int, int) {
        notices.push_back(text);
        // Answering OK lets ReadLink carry on as if the user dismissed the notice.
        return kvc::AnswerOk;
    });
    const QString link = dir.path() + "/link.ini";
    const QString expectedNotice = "Cannot find ini file: " + link + "!";

    EXPECT_EQ(ReadLink("Version"), std::nullopt); // no file
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], expectedNotice);

    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Link]\nVersion=1.2.3\nSupport=\nHome page=" + QByteArray(300, 'h') + "\n");
    f.close();
    EXPECT_EQ(ReadLink("Version"), "1.2.3");
    // The key is matched case-insensitively, and the 300-character value is cut to 255.
    EXPECT_EQ(ReadLink("home page"), QString(255, u'h'));
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(ReadLink("Support"), std::nullopt); // empty value
    EXPECT_EQ(ReadLink("wmfsdk"), std::nullopt);  // missing key
    // An empty value and a missing key each show the same missing-file notice.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2], expectedNotice);

    // The link.ini that ships beside the executables answers every key the application asks for.
    kvc::SetExecutableFolder(KVC_RUNTIME_DIR);
    for (const char* key : {"Version", "Home page", "Support", "Title", "wmfsdk"})
        EXPECT_TRUE(ReadLink(key).has_value()) << key;
    EXPECT_EQ(notices.size(), 3u);
}

} // namespace
