#pragma once
// Equal slices of one large-page area, handed out as FFmpeg buffers: for many pictures taken at
// once and let go of one by one, such as those a run holds at its start. Each large page goes
// back to the kernel as soon as no slice on it is in use any more, so the area shrinks as its
// pictures go, as separately allocated pictures would.
#include "LargePages.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

struct AVBufferRef;

namespace kvc::encoder {

class SliceArea : public std::enable_shared_from_this<SliceArea> {
public:
    // Room for count slices of sliceBytes each; nullptr when out of memory.
    static std::shared_ptr<SliceArea> Make(size_t sliceBytes, size_t count);

    // The next slice, as a buffer that keeps the area alive while it lives; nullptr when every
    // slice has been given out or out of memory. One thread takes; any thread may let go.
    AVBufferRef* Take();

    // The area's first byte; slice n starts n slices after it.
    uint8_t* Memory() const { return memory_.data(); }

private:
    SliceArea(LargePageBuffer memory, size_t sliceBytes, size_t count);
    static void LetGo(void* opaque, uint8_t* data);
    void Release(size_t slice);
    // The first and the last large page that slice lies on.
    std::pair<size_t, size_t> PagesOf(size_t slice) const;

    LargePageBuffer memory_;
    size_t sliceBytes_;
    size_t count_;
    size_t given_ = 0;
    // Per large page, the slices on it not yet let go of (given out or still to be).
    std::unique_ptr<std::atomic<int>[]> pageUsers_;
};

} // namespace kvc::encoder
