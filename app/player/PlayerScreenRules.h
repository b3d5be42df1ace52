#pragma once
// The player screen's decisions without any widget: which commands the present state allows,
// the status texts, and the fast forward's test for the main movie.
#include <QString>

#include <cstdint>

namespace kvc::player {

// What the screen's commands depend on.
struct PlayerState {
    bool coreLive = false;
    bool fastForwarding = false;
    bool recording = false;
    bool inTitle = false; // the title domain plays (not a menu, first play or stop)
};

enum class PlayerCommand {
    OpenDisc,  // the drive menu and the folder chooser
    PlayPause, // also Next / Previous Chapter, Mute and Crop
    Chapter,
    Mute,
    Crop,
    Stop,
    DiscMenu, // the DVD pop-up menu and the six disc menus
    Seek,
    Volume,
    Record,
};

// Whether command does anything in state. Motion and picture commands wait while the player
// hurries to the main movie or records; chapters exist only in a title (the navigator leaves a
// menu for the stop domain on a chapter jump, and a further jump there aborts libdvdnav); the
// disc's own menus and seeks are refused while recording only; Stop needs a live player.
bool CommandAllowed(PlayerCommand command, const PlayerState& state);

// The state word beside the time: "-" closed, "Stopped", "Recording", "Fast Forward to Main
// Title ...", "Playing" or "Paused". mediaState is the core's MLS_* value.
QString StateWord(int32_t mediaState, bool recording, bool fastClock);

// "[hh:mm:ss / hh:mm:ss]" of two packed DVD time codes (hours in the lowest byte).
QString TimeText(uint32_t current, uint32_t length);

// "Title: 01/03  Chapter: 02/03".
QString TitleChapterText(uint32_t title, uint32_t titles, uint32_t chapter, uint32_t chapters);

// A title this long or longer is the main movie; anything shorter is an introduction.
constexpr int kMainMovieSeconds = 30 * 60;

enum class FastForwardStep {
    KeepGoing,      // not fast forwarding, not in a title, or the root menu was tried already
    ShowRootMenu,   // an introduction plays: try the disc's root menu (once per fast forward)
    MainMovieFound, // end the fast forward: normal speed, subtitles and sound on
};

// The check made on every time change while the clock runs fast and the fast forward is on.
FastForwardStep MainMovieCheck(bool fastForwarding, bool fastClock, uint32_t domain, uint32_t titleLength,
                               bool rootMenuTried);

} // namespace kvc::player
