/*
 * Pure functions the player screen calls to gate its commands and build its status texts. None of
 * them touches the core, so they can be checked without widgets.
 */
#include "PlayerScreenRules.h"

#include "ConversionRun.h"
#include "DvdMpcCore.h"
#include "RipSession.h"

namespace kvc::player {

bool CommandAllowed(PlayerCommand command, const PlayerState& state) {
    switch (command) {
    case PlayerCommand::OpenDisc:
    case PlayerCommand::Volume:
    case PlayerCommand::Record:
        // These three need only that no recording runs, even with no live core. Stop is the one
        // command still allowed while recording.
        return !state.recording;
    case PlayerCommand::Chapter:
        return state.inTitle && state.coreLive && !state.fastForwarding && !state.recording;
    case PlayerCommand::PlayPause:
    case PlayerCommand::Mute:
    case PlayerCommand::Crop:
        return state.coreLive && !state.fastForwarding && !state.recording;
    case PlayerCommand::Stop:
        return state.coreLive;
    case PlayerCommand::DiscMenu:
    case PlayerCommand::Seek:
        return state.coreLive && !state.recording;
    }
    // Reached only for a value outside the enum.
    return false;
}

QString StateWord(int32_t mediaState, bool recording, bool fastClock) {
    switch (mediaState) {
    case MLS_LOADED:
        return QStringLiteral("Stopped");
    // Recording wins over both play and pause, so a paused recording still reads "Recording".
    case MLS_PLAYING:
        if (recording)
            return QStringLiteral("Recording");
        return fastClock ? QStringLiteral("Fast Forward to Main Title ...") : QStringLiteral("Playing");
    case MLS_PAUSED:
        return recording ? QStringLiteral("Recording") : QStringLiteral("Paused");
    default:
        return QStringLiteral("-");
    }
}

QString TimeText(uint32_t current, uint32_t length) {
    // Frames are dropped; only hours, minutes and seconds are shown.
    const engine::TimeCode now = engine::TimeCode::Unpack(current);
    const engine::TimeCode all = engine::TimeCode::Unpack(length);
    return QString::asprintf("[%02d:%02d:%02d / %02d:%02d:%02d]", now.hours, now.minutes, now.seconds,
                             all.hours, all.minutes, all.seconds);
}

QString TitleChapterText(uint32_t title, uint32_t titles, uint32_t chapter, uint32_t chapters) {
    return QString::asprintf("Title: %02u/%02u  Chapter: %02u/%02u", title, titles, chapter, chapters);
}

FastForwardStep MainMovieCheck(bool fastForwarding, bool fastClock, uint32_t domain, uint32_t titleLength,
                               bool rootMenuTried) {
    if (!fastForwarding || !fastClock || domain != static_cast<uint32_t>(engine::kTitleDomain))
        return FastForwardStep::KeepGoing;
    // A 45-minute title (2700 s) passes the 1800 s bound. A 10-minute title gets ShowRootMenu
    // once, then KeepGoing once rootMenuTried is set.
    if (engine::TimeCode::Unpack(titleLength).TotalSeconds() >= kMainMovieSeconds)
        return FastForwardStep::MainMovieFound;
    return rootMenuTried ? FastForwardStep::KeepGoing : FastForwardStep::ShowRootMenu;
}

} // namespace kvc::player
