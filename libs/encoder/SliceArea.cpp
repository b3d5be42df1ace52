/*
 * Carves one large-page buffer into equal slices, hands each out once as a reference-counted
 * FFmpeg buffer, and returns each 2 MiB page to the kernel once every slice touching it has been
 * let go. The constructor counts how many slices overlap each page. Take wraps the next slice with
 * an owner that keeps the area alive. LetGo and Release run when FFmpeg drops the buffer.
 */
#include "SliceArea.h"

#include <sys/mman.h>

#include <new>

extern "C" {
#include <libavutil/buffer.h>
}

namespace kvc::encoder {
namespace {

struct SliceOwner {
    std::shared_ptr<SliceArea> area;
    size_t slice;
};

} // namespace

std::shared_ptr<SliceArea> SliceArea::Make(size_t sliceBytes, size_t count) {
    if (sliceBytes == 0 || count == 0)
        return nullptr;
    LargePageBuffer memory(sliceBytes * count);
    if (!memory)
        return nullptr;
    std::shared_ptr<SliceArea> area(new (std::nothrow) SliceArea(std::move(memory), sliceBytes, count));
    // A failed page-count allocation leaves pageUsers_ null, and the half-built area is dropped
    // here rather than returned.
    return area && area->pageUsers_ ? area : nullptr;
}

SliceArea::SliceArea(LargePageBuffer memory, size_t sliceBytes, size_t count)
    : memory_(std::move(memory)), sliceBytes_(sliceBytes), count_(count),
      pageUsers_(new (std::nothrow) std::atomic<int>[memory_.size() / LargePageBuffer::kLargePage]()) {
    if (!pageUsers_)
        return;
    for (size_t slice = 0; slice < count_; ++slice) {
        const auto [first, last] = PagesOf(slice);
        for (size_t page = first; page <= last; ++page)
            ++pageUsers_[page];
    }
}

// A slice may straddle pages: with 3 MiB slices, slice 1 spans bytes 3 MiB up to 6 MiB minus one,
// so it lies on pages 1 and 2.
std::pair<size_t, size_t> SliceArea::PagesOf(size_t slice) const {
    return {slice * sliceBytes_ / LargePageBuffer::kLargePage,
            ((slice + 1) * sliceBytes_ - 1) / LargePageBuffer::kLargePage};
}

AVBufferRef* SliceArea::Take() {
    if (given_ == count_)
        return nullptr;
    auto* owner = new (std::nothrow) SliceOwner{shared_from_this(), given_};
    if (!owner)
        return nullptr;
    AVBufferRef* buffer =
        av_buffer_create(memory_.data() + given_ * sliceBytes_, sliceBytes_, LetGo, owner, 0);
    if (!buffer) {
        delete owner;
        return nullptr;
    }
    ++given_;
    return buffer;
}

void SliceArea::LetGo(void* opaque, uint8_t*) {
    auto* owner = static_cast<SliceOwner*>(opaque);
    owner->area->Release(owner->slice);
    delete owner;
}

void SliceArea::Release(size_t slice) {
    const auto [first, last] = PagesOf(slice);
    // Only the decrement that takes a page's count from 1 to 0 discards the page, so each page is
    // discarded once; the mapping itself stays until the area is destroyed.
    for (size_t page = first; page <= last; ++page)
        if (pageUsers_[page].fetch_sub(1) == 1)
            madvise(memory_.data() + page * LargePageBuffer::kLargePage, LargePageBuffer::kLargePage,
                    MADV_DONTNEED);
}

} // namespace kvc::encoder
