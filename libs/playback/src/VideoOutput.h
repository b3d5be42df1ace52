#pragma once
// The video sink and the geometry of the video window, as the host set them.
#include "MediaSinks.h"
#include "PlaybackTypes.h"

#include <memory>
#include <mutex>

namespace kvc::playback::detail {

class VideoOutput {
public:
    VideoOutput();

    Result SetSink(std::shared_ptr<IVideoSink> sink);
    Result GetWindowStyle(int64_t& style);
    Result PutWindowStyle(int64_t style);
    Result PutOwner(void* owner);
    Result PutMessageDrain(void* drain);
    Result SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height);
    Result SetDefaultSourcePosition();
    Result SetSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height);
    Result SetDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height);
    Result GetSourcePosition(Rect& source);
    Result GetDestinationPosition(Rect& dest);
    Result GetVideoSize(int32_t& width, int32_t& height);
    Result SetAlphaBitmap(const AlphaBitmap& bitmap);

    // The size of the picture decoded last.
    void NoteVideoSize(int32_t width, int32_t height);
    // Draws a picture into the sink with the source and destination set (whole picture else).
    void Present(const VideoPicture& picture);
    // Empties the sink's window (the graph stopped).
    void Clear();

private:
    std::mutex m_mutex;
    // All guarded by m_mutex.
    std::shared_ptr<IVideoSink> m_sink;
    int64_t m_style = 0;
    void* m_owner = nullptr;
    void* m_drain = nullptr;
    Rect m_windowPos, m_source, m_dest;
    bool m_sourceSet = false, m_destSet = false;
    int32_t m_videoWidth = 0, m_videoHeight = 0;
    std::shared_ptr<const AlphaBitmap> m_overlay;
};

} // namespace kvc::playback::detail
