/*
 * Hands the core its playback entry points: the linked-in functions normally, a test replacement
 * while one is set, or nothing while a test forces failure. The table is cleared first, so a
 * failed load leaves it empty.
 */
#include "PlaybackLibrary.h"

#include <atomic>
#include <mutex>

namespace kvc::player {
namespace {
std::atomic<bool> g_loadFails{false};
std::mutex g_overrideMutex;
bool g_hasOverride = false;     // guarded by g_overrideMutex
PlaybackEntryPoints g_override; // guarded by g_overrideMutex
} // namespace

bool LoadPlaybackLibrary(PlaybackEntryPoints& entries) {
    entries = {};
    if (g_loadFails.load()) {
        return false;
    }
    {
        std::lock_guard lock(g_overrideMutex);
        // An override that lacks any of the four required entries still fills the table, but the
        // load reports failure through Loaded.
        if (g_hasOverride) {
            entries = g_override;
            return entries.Loaded();
        }
    }
    entries.openMedia = &kvc::playback::KVOpenMedia;
    entries.closeMedia = &kvc::playback::KVCloseMedia;
    entries.playMedia = &kvc::playback::KVPlayMedia;
    entries.stopMedia = &kvc::playback::KVStopMedia;
    entries.openFailureText = &kvc::playback::KVOpenFailureText;
    return true;
}

void UnloadPlaybackLibrary(PlaybackEntryPoints& entries) {
    entries = {};
}

namespace testing {
void SetPlaybackLoadFails(bool fails) {
    g_loadFails.store(fails);
}

void SetPlaybackEntryOverride(const PlaybackEntryPoints* entries) {
    std::lock_guard lock(g_overrideMutex);
    g_hasOverride = entries != nullptr;
    g_override = entries ? *entries : PlaybackEntryPoints{};
}
} // namespace testing

} // namespace kvc::player
