/*
 * Checks how a player output name is cleaned and joined with the output folder and the current
 * profile's extension into playerOutputPath in AppSettings. Typed text passes through
 * OutputNameFromTyped and then SetPlayerOutputName. Names from elsewhere go straight to
 * SetPlayerOutputName. RefreshPlayerOutputPath rebuilds the path from the stored name. The last
 * test drives the global one-argument forms through g_profileCatalogue and g_settings, so it needs
 * the shipped catalogue under KVC_SOURCE_DIR and leaves that global state changed.
 */
#include "AppSettings.h"
#include "PlayerOutputName.h"
#include "ProfileCatalogue.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace kvc;

// Gives gtest a readable form of QString values in failure messages, printed as quoted UTF-8 text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One typed text and the name the settings are expected to hold after it is cleaned.
struct TypedNameCase {
    const char* typed;
    const char* storedName;
};

// What the output settings dialog's file-name field stores for a typed text.
const TypedNameCase kTypedNames[] = {
    {"Holiday.avi", "Holiday"},       // the typed extension is dropped
    {"Holiday.part1.mkv", "Holiday"}, // everything from the first dot goes
    {".hidden", "Unknow"},            // a leading dot names nothing
    {"..", "Unknow"},
    {"../x.mp4", "Unknow"},                       // no way up out of the folder
    {"  My Movie: Part 2  ", "My Movie_ Part 2"}, // trimmed, colon replaced
    {"a:b.mp4", "a:b"},                           // with a dot only the name before it is kept
    {"a/b.mp4", "a_b"},                           // "/" never survives
    {"x/..", "x_"},
    {"dir/../../etc/passwd", "dir_"},
    {"a?b\"c\\d/e*f:g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
    {"   ", ""},
    {"", ""},
};

class TypedNameTest : public testing::TestWithParam<TypedNameCase> {};

TEST_P(TypedNameTest, StoresTheCleanedNameAndAPathInsideTheFolder) {
    const TypedNameCase& c = GetParam();
    AppSettings settings;
    settings.outputFolder = QStringLiteral("/home/u/Videos/");
    AVOutputProfile profile;
    profile.ext = QStringLiteral("mp4");

    // Typed text is cleaned twice, first by OutputNameFromTyped and then by SetPlayerOutputName,
    // which also builds the path.
    SetPlayerOutputName(settings, &profile, OutputNameFromTyped(QString::fromUtf8(c.typed)));

    EXPECT_EQ(settings.playerOutputName, QString::fromUtf8(c.storedName));
    EXPECT_FALSE(settings.playerOutputName.contains(u'/'));
    EXPECT_EQ(settings.playerOutputPath,
              settings.outputFolder + settings.playerOutputName + QStringLiteral(".mp4"));
    // Appending "/.." and cleaning gives the folder that holds the file. For "Holiday",
    // "/home/u/Videos/Holiday.mp4/.." cleans to "/home/u/Videos", so no name can climb out of the
    // folder or land in a subfolder.
    EXPECT_EQ(QDir::cleanPath(settings.playerOutputPath + QStringLiteral("/..")),
              QStringLiteral("/home/u/Videos"));
}

INSTANTIATE_TEST_SUITE_P(Names, TypedNameTest, testing::ValuesIn(kTypedNames));

// Without the typed-text step the dots stay. Only "/" and the NUL each become "_", so "../../a",
// NUL, "b" becomes ".._.._a_b", one file name inside /out/.
TEST(PlayerOutputName, ANameGivenByAnotherScreenLosesItsSlashesAndNuls) {
    AppSettings settings;
    settings.outputFolder = QStringLiteral("/out/");
    AVOutputProfile profile;
    profile.ext = QStringLiteral("3gp");
    SetPlayerOutputName(settings, &profile, QStringLiteral("../../a") + QChar(0) + QStringLiteral("b"));
    EXPECT_EQ(settings.playerOutputName, QStringLiteral(".._.._a_b"));
    EXPECT_EQ(settings.playerOutputPath, QStringLiteral("/out/.._.._a_b.3gp"));
}

// A null profile gives no extension, so the path ends in a bare dot: 300 n's are cut to 259, then
// "/out/" + name + ".".
TEST(PlayerOutputName, IsCutTo259Characters) {
    AppSettings settings;
    settings.outputFolder = QStringLiteral("/out/");
    SetPlayerOutputName(settings, nullptr, QString(300, u'n'));
    EXPECT_EQ(settings.playerOutputName.size(), 259);
    EXPECT_EQ(settings.playerOutputPath, QStringLiteral("/out/") + QString(259, u'n') + u'.');
}

// The separator is added only when the folder lacks its trailing slash, and an empty folder leaves
// the bare file name.
TEST(PlayerOutputName, AFolderTypedWithoutItsSlashStillHoldsTheFile) {
    struct Case {
        const char* folder;
        const char* path;
    };
    const Case cases[] = {
        {"/out/", "/out/n.mp4"},
        {"/out", "/out/n.mp4"}, // not "/outn.mp4" beside the folder
        {"/my 100% folder/", "/my 100% folder/n.mp4"},
        {"", "n.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinOutputPath(QString::fromUtf8(c.folder), QStringLiteral("n"), QStringLiteral("mp4")),
                  QString::fromUtf8(c.path))
            << c.folder;
}

// Forcing drops a stored name, and an empty name becomes "Unknow"; an unforced refresh keeps
// "Film" and only rebuilds the path.
TEST(PlayerOutputName, RefreshKeepsAStoredNameUnlessForcedAndNamesAnEmptyOneUnknow) {
    struct Case {
        const char* stored;
        bool force;
        const char* name;
    };
    const Case cases[] = {
        {"", false, "Unknow"},
        {"Film", false, "Film"},
        {"Film", true, "Unknow"},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.outputFolder = QStringLiteral("/o/");
        settings.playerOutputName = QString::fromUtf8(c.stored);
        AVOutputProfile profile;
        profile.ext = QStringLiteral("wmv");
        RefreshPlayerOutputPath(settings, &profile, c.force);
        EXPECT_EQ(settings.playerOutputName, QString::fromUtf8(c.name)) << c.stored << c.force;
        EXPECT_EQ(settings.playerOutputPath, QStringLiteral("/o/%1.wmv").arg(QString::fromUtf8(c.name)));
    }
}

// The one-argument forms read the extension from g_profileCatalogue's current profile: 302 gives
// mp3 and 0 gives mp4.
TEST(PlayerOutputName, TheGlobalFormsUseTheCurrentProfilesExtension) {
    g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_SOURCE_DIR "/"));
    g_profileCatalogue.SelectProfileByID(302);
    g_settings.outputFolder = QStringLiteral("/music/");
    SetPlayerOutputName(QStringLiteral("Song"));
    EXPECT_EQ(g_settings.playerOutputPath, QStringLiteral("/music/Song.mp3"));
    g_profileCatalogue.SelectProfileByID(0);
    // The unforced refresh keeps "Song" and only swaps the extension to the newly selected
    // profile's.
    RefreshPlayerOutputPath(false);
    EXPECT_EQ(g_settings.playerOutputPath, QStringLiteral("/music/Song.mp4"));
}

} // namespace
