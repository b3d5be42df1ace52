// The title load against a scripted disc, and the edits of the title list model.
#include "AppMessages.h"
#include "LogChannel.h"
#include "Mp4ProfileFacts.h"
#include "TitleListLoader.h"
#include "TitleListModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using kvc::discinfo::DiscStructure;
using namespace kvc::disc;

namespace {

// Creates an empty file at path and fails the running test if it cannot be opened for writing; the
// assertion only returns from this helper, so callers keep running after a failure.
void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Scripted facts for one title. The defaults are a 120 s title with one chapter starting at 0,
// accepted by PlayMovie, with one audio stream in slot 0 and no subtitles.
struct FakeTitle {
    double seconds = 120.0;
    int chapters = 1;
    std::vector<double> chapterStarts{0.0};
    uint8_t aspect = 0;
    int play = 1;
    int angle = 1;
    int angles = 1;
    std::map<int, std::string> audio{{0, "English AC3 2ch"}};
    std::map<int, std::string> subtitles;
};

// A disc whose answers are scripted and whose calls are recorded.
class FakeDisc : public DiscStructure {
public:
    // What Connect returns; false makes the load treat the source as one that does not open.
    bool opens = true;
    std::string label;
    std::vector<FakeTitle> titles;
    // Name of each recorded call, with its argument where it takes one. The text lookups and
    // VolumeIdentifier are not recorded, so they never appear in the expected call order.
    std::vector<std::string> calls;
    std::string connectedPath;

    bool Connect(const std::string& path) override {
        calls.push_back("Connect");
        connectedPath = path;
        return opens;
    }
    void Disconnect() override { calls.push_back("Disconnect"); }
    int TitleCount() override {
        calls.push_back("TitleCount");
        return static_cast<int>(titles.size());
    }
    // Takes a one-based title number and makes it the current title for the queries that take no
    // title. A result other than 1 is treated as a refused title (see
    // SixtySecondRuleAndRefusedTitles).
    int PlayMovie(int t) override {
        calls.push_back("PlayMovie " + std::to_string(t));
        current_ = t;
        return titles[t - 1].play;
    }
    // Unlike the other per-title calls, this takes a zero-based index, so the order test expects
    // "PlayMovie 1" followed by "TitleLength 0".
    double TitleLength(int index) override {
        calls.push_back("TitleLength " + std::to_string(index));
        return titles[index].seconds;
    }
    int ChapterCount(int t) override {
        calls.push_back("ChapterCount " + std::to_string(t));
        return titles[t - 1].chapters;
    }
    std::vector<double> ChapterStarts(int t) override {
        calls.push_back("ChapterStarts " + std::to_string(t));
        return titles[t - 1].chapterStarts;
    }
    // Reads the title chosen by the last PlayMovie; before any PlayMovie, Current() throws because
    // current_ is 0.
    uint8_t Aspect() override {
        calls.push_back("Aspect");
        return Current().aspect;
    }
    // A fixed frame size for every title.
    void PictureSize(int* width, int* height) override {
        calls.push_back("PictureSize");
        *width = 720;
        *height = 576;
    }
    void Angles(int* current, int* count) override {
        calls.push_back("Angles");
        *current = Current().angle;
        *count = Current().angles;
    }
    int AudioTracks() override {
        calls.push_back("AudioTracks");
        return static_cast<int>(Current().audio.size());
    }
    int Subtitles() override {
        calls.push_back("Subtitles");
        return static_cast<int>(Current().subtitles.size());
    }
    // The keys of the title's audio map act as the stream slots: a slot that has a key returns its
    // own number, and an empty slot returns -1. The order test shows that the loader asks about 8
    // slots whatever AudioTracks reports.
    int8_t AudioStream(int i) override {
        calls.push_back("AudioStream");
        return Current().audio.count(i) ? static_cast<int8_t>(i) : -1;
    }
    // The subtitle map works the same way; the loader asks about 32 slots, so slot 31 is the last
    // one it can find.
    int8_t SubtitleStream(int i) override {
        calls.push_back("SubtitleStream");
        return Current().subtitles.count(i) ? static_cast<int8_t>(i) : -1;
    }
    // Uses at(), so asking for the text of a slot with no entry throws instead of returning an
    // empty name.
    std::string AudioStreamText(int i) override { return Current().audio.at(i); }
    std::string SubtitleStreamText(int i) override { return Current().subtitles.at(i); }
    std::string VolumeIdentifier() override { return label; }

private:
    // current_ is one-based and starts at 0, which means no title has been played yet.
    const FakeTitle& Current() const { return titles.at(current_ - 1); }
    int current_ = 0;
};

class TitleListTest : public ::testing::Test {
protected:
    // The profile is reset for every test, because tests change its fields and the model reads it
    // only when it needs it. The log observer stores each line as "level text" so tests can
    // compare the whole log.
    void SetUp() override {
        ASSERT_TRUE(outDir.isValid());
        profile = Mp4ProfileFacts();
        kvc::SetLogObserver([this](int level, const QString& line) {
            logLines.push_back(std::to_string(level) + " " + line.toStdString());
        });
    }
    // Removes the observer so that log lines written after the test cannot reach the destroyed
    // logLines.
    void TearDown() override { kvc::SetLogObserver({}); }

    // The lambdas capture this and read hasProfile and profile at each call, not when they are
    // built. Changing either later in a test therefore changes what the model sees. The output
    // folder is given with a trailing "/".
    TitleListEnvironment Environment() {
        TitleListEnvironment environment;
        environment.currentProfile = [this]() -> std::optional<ProfileFacts> {
            if (!hasProfile)
                return std::nullopt;
            return profile;
        };
        environment.outputFolder = [this] { return outDir.path() + "/"; };
        environment.showMessage = [this](const QString& text) { messages << text; };
        return environment;
    }

    // Runs LoadTitleList directly on the calling thread against the fake disc and records every
    // message sent to the screen; TitleListLoader is tested separately for the threaded path.
    void Load(const QString& source = "/media/disc/") {
        TitleListLoadContext context;
        context.disc = &disc;
        context.currentProfile = Environment().currentProfile;
        context.sendToScreen = [this](int message) { sent.push_back(message); };
        LoadTitleList(model, source, context);
    }

    std::vector<int> TitleNumbers() const {
        std::vector<int> numbers;
        for (const TitleEntry& entry : model.Rows())
            numbers.push_back(entry.TitleNumber());
        return numbers;
    }

    // Returns the title number of the one checked row, or 0 when none is checked, and fails the
    // test if a second checked row is found.
    int CheckedTitle() const {
        int checked = 0;
        for (const TitleEntry& entry : model.Rows()) {
            if (entry.checked) {
                EXPECT_EQ(checked, 0) << "more than one row checked";
                checked = entry.TitleNumber();
            }
        }
        return checked;
    }

    // Members are built in declaration order, so outDir, profile and messages exist before model
    // is built from Environment(), which reads them. They are destroyed in reverse, so model goes
    // first.
    QTemporaryDir outDir;
    ProfileFacts profile;
    bool hasProfile = true;
    QStringList messages;
    std::vector<std::string> logLines;
    std::vector<int> sent;
    FakeDisc disc;
    TitleListModel model{Environment()};
};

FakeTitle Title(double seconds, int chapters = 1) {
    FakeTitle title;
    title.seconds = seconds;
    title.chapters = chapters;
    return title;
}

// 60.0 s is kept because the minute limit includes 60, while 59.99 and 0.0 are dropped. PlayMovie
// results 0 and 2 both refuse their titles. That leaves disc titles 1 and 6, and rows keep the
// title's position on the disc as its number.
TEST_F(TitleListTest, SixtySecondRuleAndRefusedTitles) {
    FakeTitle refused = Title(600);
    refused.play = 0;
    FakeTitle odd = Title(600);
    odd.play = 2; // anything but 1 refuses
    disc.titles = {Title(60.0), Title(59.99), refused, Title(0.0), odd, Title(3600.5)};
    Load();
    EXPECT_EQ(TitleNumbers(), (std::vector<int>{1, 6}));
}

// The first title with the most chapters gets the check, so ties go to the earlier title: {5, 9,
// 9, 2} checks 2, not 3. A title dropped for length keeps its place in the numbering: {12, 0, 28}
// checks 3.
TEST_F(TitleListTest, FirstTitleWithMostChaptersIsChecked) {
    struct Case {
        std::vector<int> chapters; // per title; 0 marks a title under a minute
        int checked;
    };
    const Case cases[] = {
        {{12, 0, 28}, 3}, {{28, 0, 28}, 1}, {{5, 9, 9, 2}, 2}, {{1}, 1}, {{3, 30, 0, 7}, 2},
    };
    // The same model is loaded again for each case, so each load must replace the rows of the one
    // before.
    for (const Case& c : cases) {
        disc.titles.clear();
        for (int chapters : c.chapters)
            disc.titles.push_back(chapters ? Title(300, chapters) : Title(10));
        Load();
        EXPECT_EQ(CheckedTitle(), c.checked) << ::testing::PrintToString(c.chapters);
        EXPECT_EQ(model.SelectedRow(), 0);
    }
}

// Slots left empty in the maps (audio slot 1, subtitle slots 1 to 4 and 6 to 30) must be skipped,
// so the stream lists hold the slot numbers themselves. Aspect code 3 gives 16:9, code 2 gives the
// unknown text with ratio 1, and 0 angles gives an empty angle list.
TEST_F(TitleListTest, RowsCarryTheTitleFacts) {
    FakeTitle wide = Title(4000.0, 28);
    wide.aspect = 3;
    wide.audio = {{0, "English AC3 6ch"}, {2, "French AC3 2ch"}};
    wide.subtitles = {{0, "English"}, {5, "German"}, {31, "Unknown"}};
    wide.angle = 2;
    wide.angles = 3;
    wide.chapterStarts = {0.0, 95.5, 1800.25};
    FakeTitle odd = Title(75.0, 1);
    odd.aspect = 2;
    odd.audio = {};
    odd.angles = 0;
    disc.titles = {wide, odd};
    disc.label = "MY:MOVIE?";
    Load("/media/cdrom/");

    ASSERT_EQ(model.RowCount(), 2);
    const TitleEntry first = *model.Row(0);
    EXPECT_EQ(first.sourceText, "Title01(28Chapters) 16:9");
    EXPECT_EQ(first.discTitle.aspectRatio, 1.77778f);
    EXPECT_EQ(first.discTitle.audioStreams, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(first.discTitle.audioNames, (QStringList{"English AC3 6ch", "French AC3 2ch"}));
    EXPECT_EQ(first.discTitle.subtitleStreams, (std::vector<uint32_t>{0, 5, 31}));
    EXPECT_EQ(first.discTitle.subtitleNames, (QStringList{"English", "German", "Unknown"}));
    EXPECT_EQ(first.discTitle.angles, (std::vector<uint32_t>{1, 2, 3}));
    // The current angle reported by the disc becomes the chosen angle, while the angle list counts
    // 1 up to the angle count.
    EXPECT_EQ(first.discTitle.angleChoice, 2);
    EXPECT_EQ(first.discTitle.audioChoice, 0);
    // -1 means no subtitle is chosen after a load.
    EXPECT_EQ(first.discTitle.subtitleChoice, -1);
    // Each character of the label that no file name may hold, here ":" and "?", becomes "_".
    EXPECT_EQ(first.discTitle.discName, "MY_MOVIE_");
    EXPECT_EQ(first.discTitle.sourcePath, "/media/cdrom/");
    EXPECT_EQ(first.discTitle.titleIndex, 0);
    EXPECT_EQ(first.discTitle.chapterStarts, (std::vector<double>{0.0, 95.5, 1800.25}));
    EXPECT_EQ(first.titleStart, 0.0);
    EXPECT_EQ(first.titleEnd, 4000.0);
    EXPECT_EQ(first.selectedEnd, 4000.0);
    EXPECT_EQ(first.rangeEdited, 0);
    EXPECT_EQ(first.status, "Ready");
    EXPECT_EQ(first.icon, 1);
    // The base name is the cleaned disc name followed by the title number in brackets; the
    // destination adds the output folder and the profile's extension.
    EXPECT_EQ(first.outputBaseName, "MY_MOVIE_[1]");
    EXPECT_EQ(first.destinationPath, outDir.path() + "/MY_MOVIE_[1].mp4");
    // 4000 s is 1 h 6 min 40 s.
    EXPECT_EQ(first.columnTexts[0], "01:06:40");
    EXPECT_EQ(first.columnTexts[1], "00:00:00 <-> 01:06:40");
    EXPECT_EQ(first.columnTexts[2], "MY_MOVIE_[1].mp4");
    EXPECT_EQ(first.columnTexts[3], "Ready");
    // First estimate: (128 + 896) kbit/s over the whole title.
    EXPECT_NEAR(first.sizeEstimate, 4000.0 * 1024 / 8192, 1e-9);

    // The second title has no audio and 0 angles, so its lists must come out empty instead of
    // holding defaults.
    const TitleEntry second = *model.Row(1);
    EXPECT_EQ(second.sourceText, "Title02(1Chapters) unknow aspect");
    EXPECT_EQ(second.discTitle.aspectRatio, 1.0f);
    EXPECT_TRUE(second.discTitle.audioNames.isEmpty());
    EXPECT_TRUE(second.discTitle.audioStreams.empty());
    EXPECT_TRUE(second.discTitle.angles.empty());
}

// Title 1 goes through every query, while title 2 (30 s) stops after its length. Title 3 is
// refused by PlayMovie, so it never gets a length query. The disc is disconnected both before
// connecting and at the end.
TEST_F(TitleListTest, LibraryIsAskedInOrderAndClosedAgain) {
    FakeTitle shortOne = Title(30);
    FakeTitle refused = Title(600);
    refused.play = 0;
    disc.titles = {Title(120, 2), shortOne, refused};
    Load();

    std::vector<std::string> expected = {"Disconnect",    "Connect",        "TitleCount",      "PlayMovie 1",
                                         "TitleLength 0", "ChapterCount 1", "ChapterStarts 1", "Aspect",
                                         "PictureSize",   "Angles",         "AudioTracks",     "Subtitles"};
    // These counts are the fixed slot probes, not the 1 audio track and 0 subtitles that title 1
    // reports.
    expected.insert(expected.end(), 8, "AudioStream");
    expected.insert(expected.end(), 32, "SubtitleStream");
    for (const char* call : {"PlayMovie 2", "TitleLength 1", "PlayMovie 3", "Disconnect"})
        expected.push_back(call);
    EXPECT_EQ(disc.calls, expected);
    EXPECT_EQ(sent, (std::vector<int>{kvc::msg::ShowLoading, kvc::msg::CloseLoading}));
    // Pins the numeric values of the two screen messages.
    EXPECT_EQ(kvc::msg::ShowLoading, kvc::msg::WM_USER + 112);
    EXPECT_EQ(kvc::msg::CloseLoading, kvc::msg::WM_USER + 113);
}

// The first load leaves one row, so the failed load below is seen to clear it instead of leaving
// the old list in place.
TEST_F(TitleListTest, SourceThatDoesNotOpenLeavesAnEmptyList) {
    disc.titles = {Title(120)};
    Load();
    ASSERT_EQ(model.RowCount(), 1);

    disc.opens = false;
    disc.calls.clear();
    sent.clear();
    // A source that does not open must still send both loading messages, record its path, write
    // one level 0 log line ending in a newline and never ask for a title count.
    Load("/home/user/Not a disc/");
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(model.SourcePath(), "/home/user/Not a disc/");
    EXPECT_EQ(sent, (std::vector<int>{kvc::msg::ShowLoading, kvc::msg::CloseLoading}));
    EXPECT_EQ(logLines, (std::vector<std::string>{"0 Open DVD /home/user/Not a disc/ failed\n"}));
    EXPECT_EQ(std::count(disc.calls.begin(), disc.calls.end(), "TitleCount"), 0);

    // A path longer than any the system accepts is not even tried.
    disc.opens = true;
    disc.calls.clear();
    logLines.clear();
    // With opens set back to true, only the length of the path can stop Connect from being called
    // here.
    Load("/" + QString(5000, 'a'));
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(std::count(disc.calls.begin(), disc.calls.end(), "Connect"), 0);
    EXPECT_EQ(logLines.size(), 1u);
}

// With no row, there is no checked row (-1) and nothing to add to the batch estimate.
TEST_F(TitleListTest, NoTitleOfAMinuteGivesAnEmptyList) {
    disc.titles = {Title(59.99), Title(1), Title(30)};
    Load();
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(model.FirstCheckedRow(), -1);
    EXPECT_EQ(model.BatchSizeEstimate(), 0.0);
}

// Title 2 (10 s) is dropped, so rows 0, 1 and 2 hold titles 1, 3 and 4. Tests below depend on row
// index and title number being different. Title 3 has two audio streams, two subtitles and two
// angles.
class LoadedListTest : public TitleListTest {
protected:
    void SetUp() override {
        TitleListTest::SetUp();
        FakeTitle third = Title(3600.0, 2);
        third.audio = {{0, "English AC3 2ch"}, {1, "French MPEG1 2ch"}};
        third.subtitles = {{0, "English"}, {1, "Spanish"}};
        third.angles = 2;
        disc.titles = {Title(100.0, 1), Title(10.0), third, Title(200.0, 1)};
        disc.label = "Movie";
        Load();
        ASSERT_EQ(TitleNumbers(), (std::vector<int>{1, 3, 4}));
    }
};

// The cases run one after another, so whether a range counts as a change is judged against the
// range left by the previous case. Moves of 0.05 s count as no change, and moves of 0.15 s or more
// count as a change. rangeEdited shows whether the range differs from the whole title: going back
// to 0 to 3600 is a change, yet sets it to 0. The shown times drop fractions, so 0.2 still reads
// 00:00:00 and 3599.85 reads 00:59:59.
TEST_F(LoadedListTest, RangeEdits) {
    struct Case {
        double start, end;
        bool changes;
        int rangeEdited;
        const char* rangeText;
    };
    // Applied one after another to title 3 (3600 s).
    const Case cases[] = {
        {0.05, 3600.0, false, 0, "00:00:00 <-> 01:00:00"}, {0.0, 3599.95, false, 0, "00:00:00 <-> 01:00:00"},
        {0.2, 3600.0, true, 1, "00:00:00 <-> 01:00:00"},   {90.5, 1800.9, true, 1, "00:01:30 <-> 00:30:00"},
        {0.0, 3600.0, true, 0, "00:00:00 <-> 01:00:00"},   {0.0, 3599.85, true, 1, "00:00:00 <-> 00:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rangeText);
        const TitleEntry before = *model.Row(1);
        EXPECT_EQ(model.ApplyRange(1, c.start, c.end), c.changes);
        const TitleEntry after = *model.Row(1);
        if (!c.changes) {
            EXPECT_EQ(after.selectedStart, before.selectedStart);
            EXPECT_EQ(after.selectedEnd, before.selectedEnd);
        } else {
            EXPECT_EQ(after.selectedStart, c.start);
            EXPECT_EQ(after.selectedEnd, c.end);
            // The estimate follows the selected length: 1710.4 s at 1024 kbit/s is 213.8 MB.
            EXPECT_NEAR(after.sizeEstimate, (c.end - c.start) * 1024 / 8192, 1e-9);
        }
        EXPECT_EQ(after.rangeEdited, c.rangeEdited);
        EXPECT_EQ(after.columnTexts[1], c.rangeText);
        // Column 2 always shows the whole title.
        EXPECT_EQ(after.columnTexts[0], "01:00:00");
    }

    // Without a profile, a range still applies but the row's estimate becomes 0. A row that does
    // not exist returns false.
    hasProfile = false;
    EXPECT_TRUE(model.ApplyRange(1, 10.0, 20.0));
    EXPECT_EQ(model.Row(1)->sizeEstimate, 0.0);
    EXPECT_FALSE(model.ApplyRange(7, 0, 1));
}

// Each case overwrites the crop of row 0. Any non-zero value turns cropping on. Right and bottom
// are x + w and y + h, so 8 + 704 = 712 and 4 + 472 = 476, and -8 + 8 = 0 is still enabled.
TEST_F(LoadedListTest, CropRectangle) {
    struct Case {
        int x, y, w, h;
        int enabled;
        int right, bottom;
    };
    for (const Case& c :
         {Case{0, 0, 0, 0, 0, 0, 0}, Case{8, 0, 0, 0, 1, 8, 0}, Case{0, 0, 704, 480, 1, 704, 480},
          Case{8, 4, 704, 472, 1, 712, 476}, Case{-8, 0, 8, 0, 1, 0, 0}}) {
        model.ApplyCrop(0, c.x, c.y, c.w, c.h);
        const TitleEntry entry = *model.Row(0);
        EXPECT_EQ(entry.cropEnabled, c.enabled) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(entry.cropLeft, c.x);
        EXPECT_EQ(entry.cropTop, c.y);
        EXPECT_EQ(entry.cropRight, c.right);
        EXPECT_EQ(entry.cropBottom, c.bottom);
    }
}

// The subtitle box starts with "None", so a box position is one more than the stored subtitle
// choice. The angle box is zero-based while the stored angle is one-based, so position 1 stores
// angle 2.
TEST_F(LoadedListTest, StreamAndAngleChoices) {
    ChoiceList audio = model.AudioChoices(1);
    EXPECT_EQ(audio.entries, (QStringList{"English AC3 2ch", "French MPEG1 2ch"}));
    EXPECT_EQ(audio.selected, 0);
    ChoiceList subs = model.SubtitleChoices(1);
    EXPECT_EQ(subs.entries, (QStringList{"None", "English", "Spanish"}));
    EXPECT_EQ(subs.selected, 0);
    ChoiceList angles = model.AngleChoices(1);
    EXPECT_EQ(angles.entries, (QStringList{"1", "2"}));
    EXPECT_EQ(angles.selected, 0);

    model.SelectAudio(1, 1);
    model.SelectSubtitle(1, 2);
    model.SelectAngle(1, 1);
    DiscTitle title = model.Row(1)->discTitle;
    EXPECT_EQ(title.audioChoice, 1);
    EXPECT_EQ(title.subtitleChoice, 1);
    EXPECT_EQ(title.angleChoice, 2);
    EXPECT_EQ(model.SubtitleChoices(1).selected, 2);
    EXPECT_EQ(model.AngleChoices(1).selected, 1);

    model.SelectSubtitle(1, 0); // "None"
    EXPECT_EQ(model.Row(1)->discTitle.subtitleChoice, -1);

    // Positions the boxes do not have change nothing.
    model.SelectAudio(1, 2);
    model.SelectSubtitle(1, 3);
    model.SelectAngle(1, 2);
    model.SelectAudio(1, -1);
    title = model.Row(1)->discTitle;
    EXPECT_EQ(title.audioChoice, 1);
    EXPECT_EQ(title.subtitleChoice, -1);
    EXPECT_EQ(title.angleChoice, 2);
}

// After these two calls, titles 1 and 4 (rows 0 and 2) are checked and title 3 (row 1) is not.
TEST_F(LoadedListTest, RowSearchesAndStatus) {
    // Rows hold titles 1, 3 and 4; title 1 is checked at load.
    model.SetAllChecked(true);
    model.SetChecked(1, false);
    EXPECT_EQ(model.FirstCheckedRow(), 0);
    struct Case {
        int title;
        int mode;
        int row;
    };
    // In mode 0, the search returns the first checked row whose title comes after the given one.
    // From title 1 it skips unchecked title 3 and returns row 2, and after title 4 it returns -1.
    // In mode 1, it returns the row of the given title only while that title is checked, so titles
    // 3 and 2 give -1. RowOfTitle also finds only checked titles.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 2}, Case{3, 0, 2}, Case{4, 0, -1}, Case{1, 1, 0},
                          Case{3, 1, -1}, Case{4, 1, 2}, Case{2, 1, -1}})
        EXPECT_EQ(model.NextRow(c.title, c.mode), c.row) << c.title << " mode " << c.mode;
    EXPECT_EQ(model.RowOfTitle(4), 2);
    EXPECT_EQ(model.RowOfTitle(3), -1);

    // Status is set by title number: true shows "Completed", false shows "Failed", and column 3
    // mirrors the status.
    model.SetStatus(1, true);
    model.SetStatus(4, false);
    model.SetStatus(3, true); // unchecked: nothing happens
    EXPECT_EQ(model.Row(0)->columnTexts[3], "Completed");
    EXPECT_EQ(model.Row(1)->status, "Ready");
    EXPECT_EQ(model.Row(2)->status, "Failed");
    model.ResetAllStatus();
    for (const TitleEntry& entry : model.Rows()) {
        EXPECT_EQ(entry.status, "Ready");
        EXPECT_EQ(entry.columnTexts[3], "Ready");
    }

    model.SetAllChecked(false);
    EXPECT_EQ(model.FirstCheckedRow(), -1);
}

// Only checked rows count toward the batch. 8192 kbit/s is 8192 / 8192 = 1 MB a second, so 100 s +
// 200 s gives 300 MB. Each row's estimate is also worked out from the profile in use at that
// moment.
TEST_F(LoadedListTest, BatchEstimateOfCheckedRows) {
    model.SetAllChecked(false);
    model.SetChecked(0, true); // 100 s
    model.SetChecked(2, true); // 200 s
    profile.audioBitrateCount = 1;
    profile.audioBitrate = "8192";
    profile.videoBitrateCount = 0;
    // 1 MB a second at 8192 kbit/s.
    EXPECT_NEAR(model.BatchSizeEstimate(), 300.0, 1e-9);
    EXPECT_NEAR(model.Row(0)->sizeEstimate, 100.0, 1e-9);

    // Two rows of 100 MB each in "wav": the finished file is written twice.
    model.ApplyRange(2, 0.0, 100.0);
    profile.format = "wav";
    EXPECT_NEAR(model.BatchSizeEstimate(), 400.0, 1e-9);

    // Profile id 307 uses the rate of 172 kbit/s seen in TitleListRulesTest, whatever its rate
    // fields hold. Only row 0 is still checked, over 3600.5 s.
    profile = Mp4ProfileFacts();
    profile.profileId = 307;
    model.ApplyRange(0, 0.0, 3600.0 + 0.5); // beyond the title is kept as given
    model.SetChecked(2, false);
    EXPECT_NEAR(model.BatchSizeEstimate(), 3600.5 * 172 / 8192, 1e-9);

    EXPECT_TRUE(messages.isEmpty());
    // A missing profile gives 0 and shows the restart message once.
    hasProfile = false;
    EXPECT_EQ(model.BatchSizeEstimate(), 0.0);
    EXPECT_EQ(messages, QStringList{"Failed of Getting current profile, Please restart software!"});
}

// Recomputes every row's estimate from the profile in use now, here the fixed 172 kbit/s of id
// 308. The length column is left as it was.
TEST_F(LoadedListTest, RefreshAllSizesFollowsTheProfile) {
    profile.profileId = 308;
    model.RefreshAllSizes();
    EXPECT_NEAR(model.Row(0)->sizeEstimate, 100.0 * 172 / 8192, 1e-9);
    EXPECT_NEAR(model.Row(1)->sizeEstimate, 3600.0 * 172 / 8192, 1e-9);
    EXPECT_EQ(model.Row(1)->columnTexts[0], "01:00:00");
}

// Destinations are built at load time from the output folder, the cleaned disc name, the title
// number and the profile's extension.
TEST_F(LoadedListTest, DestinationsAndTypedTitles) {
    EXPECT_EQ(model.Row(0)->destinationPath, outDir.path() + "/Movie[1].mp4");
    EXPECT_EQ(model.Row(1)->destinationPath, outDir.path() + "/Movie[3].mp4");

    // Typed text stays as typed in the row; only the file name loses "/".
    model.ApplyMovieTitle(1, "AC/DC: Live?");
    TitleEntry row = *model.Row(1);
    EXPECT_EQ(row.discTitle.discName, "AC/DC: Live?");
    EXPECT_EQ(row.outputBaseName, "AC/DC: Live?[3]");
    EXPECT_EQ(row.destinationPath, outDir.path() + "/AC_DC: Live?[3].mp4");
    EXPECT_EQ(row.columnTexts[2], "AC_DC: Live?[3].mp4");

    // Another folder and format, and a file already there.
    QTemporaryDir other;
    Touch(other.path() + "/Movie[1].wav");
    profile.ext = "wav";
    TitleListEnvironment environment = Environment();
    QString folder = other.path(); // no trailing "/": one is added
    environment.outputFolder = [folder] { return folder; };
    TitleListModel moved(environment);
    TitleListLoadContext context;
    context.disc = &disc;
    context.currentProfile = environment.currentProfile;
    LoadTitleList(moved, "/media/disc/", context);
    moved.ApplyMovieTitle(1, "AC/DC");
    EXPECT_EQ(moved.Row(0)->destinationPath, other.path() + "/Movie[1]_0.wav");

    // With the new extension, Movie[1].mp3 no longer clashes, so the rebuild drops the _0 suffix.
    profile.ext = "mp3";
    moved.RebuildAllDestinations();
    EXPECT_EQ(moved.Row(0)->destinationPath, other.path() + "/Movie[1].mp3");
    EXPECT_EQ(moved.Row(1)->destinationPath, other.path() + "/AC_DC[3].mp3");
    EXPECT_EQ(moved.Row(1)->columnTexts[2], "AC_DC[3].mp3");

    // A file that appears before the conversion starts moves the row's output on.
    Touch(other.path() + "/AC_DC[3].mp3");
    EXPECT_EQ(moved.PrepareDestination(1), other.path() + "/AC_DC[3]_0.mp3");
    EXPECT_EQ(moved.Row(1)->columnTexts[2], "AC_DC[3]_0.mp3");
    EXPECT_EQ(moved.PrepareDestination(9), QString());
}

// The listener receives row ranges (first, last). Checking all rows reports 0 to 2, and status on
// title 3 reports only its row 1. The range on row 2 reports 2 to 2. A new load first reports -1,
// -1 when the old rows go, then 0 to 2 for the new ones.
TEST_F(LoadedListTest, ListenerHearsChanges) {
    std::vector<std::pair<int, int>> changes;
    model.SetChangeListener([&](int first, int last) { changes.push_back({first, last}); });
    model.SetAllChecked(true);
    model.SetStatus(3, true);
    model.ApplyRange(2, 0.0, 50.0);
    Load();
    EXPECT_EQ(changes.front(), std::make_pair(0, 2));
    EXPECT_EQ(changes[1], std::make_pair(1, 1));
    EXPECT_EQ(changes[2], std::make_pair(2, 2));
    EXPECT_EQ(changes[3], std::make_pair(-1, -1)); // the next load deletes the rows
    EXPECT_EQ(changes.back(), std::make_pair(0, 2));
}

// The screen callback blocks on ShowLoading until release is set. This keeps the first load
// running long enough for a second Start to be refused. It also records the name of the thread the
// load runs on. CloseLoading passes through without waiting.
TEST_F(TitleListTest, LoaderRunsOneLoadAtATimeOnItsThread) {
    disc.titles = {Title(120)};
    TitleListLoader loader;
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    TitleListLoadContext context;
    context.disc = &disc;
    context.currentProfile = Environment().currentProfile;
    std::string threadName;
    context.sendToScreen = [&](int message) {
        if (message == kvc::msg::ShowLoading) {
            // Linux limits thread names to 16 bytes, so 32 zeroed bytes always hold the name with
            // its terminator.
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadName = name;
            ++started;
            while (!release)
                std::this_thread::yield();
        }
    };
    ASSERT_TRUE(loader.Start(model, "/media/disc/", context));
    // Running() is only checked after the loader thread has reached ShowLoading, so it cannot race
    // with the thread's start.
    while (started == 0)
        std::this_thread::yield();
    EXPECT_TRUE(loader.Running());
    EXPECT_FALSE(loader.Start(model, "/media/other/", context));
    release = true;
    loader.Wait();
    EXPECT_FALSE(loader.Running());
    EXPECT_EQ(threadName, "DiscLoad");
    EXPECT_EQ(model.RowCount(), 1);
    EXPECT_EQ(started, 1);
    // Once finished, the next load may start.
    ASSERT_TRUE(loader.Start(model, "/media/disc/", context));
    loader.Wait();
    EXPECT_EQ(started, 2);
}

} // namespace
