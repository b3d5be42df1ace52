// The library's entry points: one graph open at a time.
#include "KVPlayer.h"

#include "Graph.h"
#include "PlaybackLog.h"

#include <atomic>
#include <mutex>

namespace kvc::playback {

namespace {
// Every entry point below holds this mutex for its whole body, so opening, closing and changing
// callbacks never overlap.
std::mutex g_graphMutex;
std::shared_ptr<detail::Graph> g_graph; // guarded by g_graphMutex
// Holds the text from the last failed open until the next successful open clears it;
// KVOpenFailureText returns a copy taken under the mutex.
std::string g_openFailure;              // guarded by g_graphMutex
// Atomic rather than guarded by the mutex, so detail::PlayTitleInhibitedForTests can read it
// without taking g_graphMutex.
std::atomic<bool> g_playTitleInhibited{false};

template <typename I> void Hand(const std::shared_ptr<detail::Graph>& graph, std::shared_ptr<I>* slot) {
    if (slot != nullptr) {
        *slot = std::shared_ptr<I>(graph, static_cast<I*>(graph.get()));
    }
}
} // namespace

int KVOpenMedia(const std::string& path, std::shared_ptr<IMediaControl>* mediaControl,
                std::shared_ptr<IMediaEvents>* mediaEvents, std::shared_ptr<IVideoWindow>* videoWindow,
                std::shared_ptr<IDvdControl>* dvdControl, std::shared_ptr<IDvdInfo>* dvdInfo,
                std::shared_ptr<IGraphStats>* graphStats, std::shared_ptr<IMediaFilter>* mediaFilter,
                std::shared_ptr<IBasicVideo>* basicVideo, std::shared_ptr<IBasicAudio>* basicAudio,
                std::shared_ptr<IMixerBitmap>* mixerBitmap) {
    std::lock_guard lock(g_graphMutex);
    // Only one graph exists at a time: any open one is shut down before the new one is built, so a
    // failed open leaves no graph open.
    if (g_graph) {
        g_graph->Shutdown();
        g_graph.reset();
    }
    auto graph = std::make_shared<detail::Graph>();
    if (!graph->Open(path)) {
        g_openFailure = graph->OpenFailure();
        graph->Shutdown();
        return 0;
    }
    g_openFailure.clear();
    Hand(graph, mediaControl);
    Hand(graph, mediaEvents);
    Hand(graph, videoWindow);
    Hand(graph, dvdControl);
    Hand(graph, dvdInfo);
    Hand(graph, graphStats);
    Hand(graph, mediaFilter);
    Hand(graph, basicVideo);
    Hand(graph, basicAudio);
    Hand(graph, mixerBitmap);
    // The graph is stored only after every slot is filled, so g_graph never holds a graph whose
    // open failed.
    g_graph = std::move(graph);
    return 1;
}

std::string KVOpenFailureText() {
    std::lock_guard lock(g_graphMutex);
    return g_openFailure;
}

void KVCloseMedia() {
    std::lock_guard lock(g_graphMutex);
    if (g_graph) {
        g_graph->Shutdown();
        g_graph.reset();
    }
}

int KVPlayMedia(VideoFrameCallback videoCallback, AudioBlockCallback audioCallback, void*) {
    std::lock_guard lock(g_graphMutex);
    if (!g_graph) {
        return 0;
    }
    g_graph->SetCallbacks(std::move(videoCallback), std::move(audioCallback));
    return 1;
}

void KVStopMedia() {
    std::lock_guard lock(g_graphMutex);
    if (g_graph) {
        // Drops the callbacks but leaves the graph open; only KVCloseMedia or the next KVOpenMedia
        // shuts it down.
        g_graph->ClearCallbacks();
    }
}

namespace testing {
void SetPlayTitleInhibited(bool inhibited) {
    g_playTitleInhibited = inhibited;
}
} // namespace testing

namespace detail {
bool PlayTitleInhibitedForTests() {
    return g_playTitleInhibited;
}
} // namespace detail

} // namespace kvc::playback
