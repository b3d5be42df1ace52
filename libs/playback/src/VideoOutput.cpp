/*
 * Holds the host's video sink and window settings under one mutex and forwards each change to the
 * current sink. SetSink replays the owner, message drain, style, window position and overlay onto
 * a new sink, so a swapped sink starts in the same state. Source and destination rectangles are
 * only stored here; Present applies them to each picture and uses the full picture when they are
 * unset.
 */
#include "VideoOutput.h"

namespace kvc::playback::detail {

// Starting with a NullVideoSink, and replacing a null argument in SetSink with one, keeps m_sink
// non-null for every method.
VideoOutput::VideoOutput() : m_sink(std::make_shared<NullVideoSink>()) {}

Result VideoOutput::SetSink(std::shared_ptr<IVideoSink> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = sink ? std::move(sink) : std::make_shared<NullVideoSink>();
    m_sink->SetOwner(m_owner);
    m_sink->SetMessageDrain(m_drain);
    m_sink->SetWindowStyle(m_style);
    m_sink->SetWindowPosition(m_windowPos);
    m_sink->SetOverlay(m_overlay);
    return kOk;
}

Result VideoOutput::GetWindowStyle(int64_t& style) {
    std::lock_guard lock(m_mutex);
    style = m_style;
    return kOk;
}

Result VideoOutput::PutWindowStyle(int64_t style) {
    std::lock_guard lock(m_mutex);
    m_style = style;
    m_sink->SetWindowStyle(style);
    return kOk;
}

Result VideoOutput::PutOwner(void* owner) {
    std::lock_guard lock(m_mutex);
    m_owner = owner;
    m_sink->SetOwner(owner);
    return kOk;
}

Result VideoOutput::PutMessageDrain(void* drain) {
    std::lock_guard lock(m_mutex);
    m_drain = drain;
    m_sink->SetMessageDrain(drain);
    return kOk;
}

Result VideoOutput::SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Zero sizes are accepted here, unlike the source and destination rectangles, which need
    // positive sizes.
    if (width < 0 || height < 0) {
        return kInvalidArg;
    }
    std::lock_guard lock(m_mutex);
    m_windowPos = Rect{left, top, width, height};
    m_sink->SetWindowPosition(m_windowPos);
    return kOk;
}

Result VideoOutput::SetDefaultSourcePosition() {
    std::lock_guard lock(m_mutex);
    m_sourceSet = false;
    return kOk;
}

Result VideoOutput::SetSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    // The source must also start at a non-negative corner; the destination's corner is unchecked.
    if (left < 0 || top < 0 || width <= 0 || height <= 0) {
        return kInvalidArg;
    }
    std::lock_guard lock(m_mutex);
    m_source = Rect{left, top, width, height};
    m_sourceSet = true;
    return kOk;
}

Result VideoOutput::SetDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return kInvalidArg;
    }
    std::lock_guard lock(m_mutex);
    m_dest = Rect{left, top, width, height};
    m_destSet = true;
    return kOk;
}

Result VideoOutput::GetSourcePosition(Rect& source) {
    std::lock_guard lock(m_mutex);
    // When unset, reports the whole picture noted by NoteVideoSize, which is 0x0 before any
    // picture.
    source = m_sourceSet ? m_source : Rect{0, 0, m_videoWidth, m_videoHeight};
    return kOk;
}

Result VideoOutput::GetDestinationPosition(Rect& dest) {
    std::lock_guard lock(m_mutex);
    // When unset, reports the window's size at the origin, while Present uses the picture's own
    // size instead.
    dest = m_destSet ? m_dest : Rect{0, 0, m_windowPos.width, m_windowPos.height};
    return kOk;
}

Result VideoOutput::GetVideoSize(int32_t& width, int32_t& height) {
    std::lock_guard lock(m_mutex);
    width = m_videoWidth;
    height = m_videoHeight;
    return kOk;
}

Result VideoOutput::SetAlphaBitmap(const AlphaBitmap& bitmap) {
    // An overlay with no alpha, a zero-area destination or a zero-sized bitmap counts as empty and
    // clears the overlay with nullptr.
    const bool empty = bitmap.alpha <= 0.f || bitmap.destRight <= bitmap.destLeft ||
                       bitmap.destBottom <= bitmap.destTop || bitmap.width <= 0 || bitmap.height <= 0;
    // The pixel buffer must hold width*height entries; a 100x50 bitmap needs 5000.
    if (!empty && bitmap.pixels.size() < size_t(bitmap.width) * bitmap.height) {
        return kInvalidArg;
    }
    // The copy is made before locking, and the sink receives it as a shared read-only object.
    std::shared_ptr<const AlphaBitmap> overlay = empty ? nullptr : std::make_shared<AlphaBitmap>(bitmap);
    std::lock_guard lock(m_mutex);
    m_overlay = overlay;
    m_sink->SetOverlay(m_overlay);
    return kOk;
}

void VideoOutput::NoteVideoSize(int32_t width, int32_t height) {
    std::lock_guard lock(m_mutex);
    m_videoWidth = width;
    m_videoHeight = height;
}

void VideoOutput::Present(const VideoPicture& picture) {
    // The lock is held while the sink draws, so the setters wait until the current picture is
    // presented.
    std::lock_guard lock(m_mutex);
    const Rect full{0, 0, picture.width, picture.height};
    m_sink->PresentPicture(picture, m_sourceSet ? m_source : full, m_destSet ? m_dest : full);
}

void VideoOutput::Clear() {
    std::lock_guard lock(m_mutex);
    m_sink->Clear();
}

} // namespace kvc::playback::detail
