#pragma once
// The playback library's entry points as the player core holds them. The library is linked in;
// "loading" it fills this table and "unloading" clears it, so a failed load (a test seam) and a
// replacement graph (tests without a disc) look to the core exactly like the real thing.
#include "KVPlayer.h"

namespace kvc::player {

struct PlaybackEntryPoints {
    decltype(&kvc::playback::KVOpenMedia) openMedia = nullptr;
    decltype(&kvc::playback::KVCloseMedia) closeMedia = nullptr;
    decltype(&kvc::playback::KVPlayMedia) playMedia = nullptr;
    decltype(&kvc::playback::KVStopMedia) stopMedia = nullptr;
    // Optional: a graph that never says why an open failed leaves it empty.
    decltype(&kvc::playback::KVOpenFailureText) openFailureText = nullptr;

    bool Loaded() const { return openMedia && closeMedia && playMedia && stopMedia; }
};

// Fills entries with the library's entry points (or the test replacement); false, with the
// table left empty, when the load is made to fail.
bool LoadPlaybackLibrary(PlaybackEntryPoints& entries);
// Clears the table.
void UnloadPlaybackLibrary(PlaybackEntryPoints& entries);

namespace testing {
// While set, LoadPlaybackLibrary fails.
void SetPlaybackLoadFails(bool fails);
// Entry points handed out instead of the library's; null restores the library.
void SetPlaybackEntryOverride(const PlaybackEntryPoints* entries);
} // namespace testing

} // namespace kvc::player
