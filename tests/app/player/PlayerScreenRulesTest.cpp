// The player screen's decisions without widgets: which commands each state allows, the status
// texts, and when the fast forward takes a title for the main movie.
#include "PlayerScreenRules.h"

#include "DvdMpcCore.h"
#include "RipSession.h"

#include <gtest/gtest.h>

using namespace kvc::player;
using kvc::engine::TimeCode;

namespace {

// Packs whole seconds into the uint32_t form the rules take, e.g. 1800 for the half-hour boundary.
uint32_t Length(int seconds) {
    return TimeCode::FromSeconds(seconds).Pack();
}

// Each row gives one command's expected answer in the five states in column order: none, menu,
// title, hurrying, recording. Only Stop stays allowed while recording, Chapter only in the title
// state, and nothing but OpenDisc, Volume and Record with no disc.
TEST(PlayerScreenRules, CommandsInEachState) {
    // The four flags are passed by position; the states differ only in which are set, e.g.
    // recording sets the first, third and fourth.
    const PlayerState none{false, false, false, false};
    const PlayerState menu{true, false, false, false};
    const PlayerState title{true, false, false, true};
    const PlayerState hurrying{true, true, false, true};
    const PlayerState recording{true, false, true, true};
    struct Case {
        PlayerCommand command;
        const char* name;
        bool none, menu, title, hurrying, recording;
    };
    const Case cases[] = {
        {PlayerCommand::OpenDisc, "open", true, true, true, true, false},
        {PlayerCommand::PlayPause, "play/pause", false, true, true, false, false},
        {PlayerCommand::Chapter, "chapter", false, false, true, false, false},
        {PlayerCommand::Mute, "mute", false, true, true, false, false},
        {PlayerCommand::Crop, "crop", false, true, true, false, false},
        {PlayerCommand::Stop, "stop", false, true, true, true, true},
        {PlayerCommand::DiscMenu, "disc menu", false, true, true, true, false},
        {PlayerCommand::Seek, "seek", false, true, true, true, false},
        {PlayerCommand::Volume, "volume", true, true, true, true, false},
        {PlayerCommand::Record, "record", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        // Puts the command's name on any failure in this pass, since the five checks otherwise
        // look alike.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandAllowed(c.command, none), c.none);
        EXPECT_EQ(CommandAllowed(c.command, menu), c.menu);
        EXPECT_EQ(CommandAllowed(c.command, title), c.title);
        EXPECT_EQ(CommandAllowed(c.command, hurrying), c.hurrying);
        EXPECT_EQ(CommandAllowed(c.command, recording), c.recording);
    }
}

// Recording wins over Playing and Paused whatever the clock, but a loaded disc reads Stopped even
// while recording. The fast-forward text appears only when playing with a fast clock and no
// recording.
TEST(PlayerScreenRules, StateWord) {
    struct Case {
        int32_t state;
        bool recording, fastClock;
        const char* word;
    };
    const Case cases[] = {
        {MLS_CLOSED, false, false, "-"},        {MLS_LOADED, true, true, "Stopped"},
        {MLS_PLAYING, false, false, "Playing"}, {MLS_PLAYING, false, true, "Fast Forward to Main Title ..."},
        {MLS_PLAYING, true, true, "Recording"}, {MLS_PAUSED, false, true, "Paused"},
        {MLS_PAUSED, true, false, "Recording"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateWord(c.state, c.recording, c.fastClock).toStdString(), c.word) << c.state;
}

TEST(PlayerScreenRules, TimeAndTitleTexts) {
    // Frames are dropped: 0:02:05 at frame 17 shows as 00:02:05.
    EXPECT_EQ(TimeText(TimeCode{0, 2, 5, 17}.Pack(), TimeCode{1, 30, 0, 0}.Pack()).toStdString(),
              "[00:02:05 / 01:30:00]");
    EXPECT_EQ(TimeText(0, 0).toStdString(), "[00:00:00 / 00:00:00]");
    // Both numbers of each pair are zero-padded to two digits.
    EXPECT_EQ(TitleChapterText(2, 12, 3, 24).toStdString(), "Title: 02/12  Chapter: 03/24");
}

// The boundary is inclusive at 30:00. At 29:59 the rules first ask for the root menu, then keep
// going once it has been tried. A decision needs fast forwarding, the fast clock and the title
// domain all at once.
TEST(PlayerScreenRules, MainMovieIsTheFirstTitleOfHalfAnHour) {
    constexpr uint32_t title = 4, menu = 2;
    struct Case {
        const char* name;
        bool fastForwarding, fastClock;
        uint32_t domain;
        int lengthSeconds;
        bool rootMenuTried;
        FastForwardStep step;
    };
    const Case cases[] = {
        {"29:59 is an introduction", true, true, title, 29 * 60 + 59, false, FastForwardStep::ShowRootMenu},
        {"the root menu only once", true, true, title, 29 * 60 + 59, true, FastForwardStep::KeepGoing},
        {"30:00 is the main movie", true, true, title, 30 * 60, false, FastForwardStep::MainMovieFound},
        {"also after the root menu", true, true, title, 30 * 60, true, FastForwardStep::MainMovieFound},
        {"two hours", true, true, title, 2 * 3600 + 5, false, FastForwardStep::MainMovieFound},
        {"in a menu nothing is decided", true, true, menu, 2 * 3600, false, FastForwardStep::KeepGoing},
        {"no fast forward", false, true, title, 2 * 3600, false, FastForwardStep::KeepGoing},
        {"normal clock", true, false, title, 60, false, FastForwardStep::KeepGoing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            MainMovieCheck(c.fastForwarding, c.fastClock, c.domain, Length(c.lengthSeconds), c.rootMenuTried),
            c.step);
    }
}

} // namespace
