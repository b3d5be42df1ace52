#include "LargePages.h"

#include <sys/mman.h>

#include <utility>

namespace kvc::encoder {

LargePageBuffer::LargePageBuffer(size_t bytes) {
    if (bytes == 0)
        return;
    const size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    // mmap aligns to small pages only: map one large page more and cut the area down to an
    // aligned start, so that every 2 MiB of it can be one large page.
    const size_t mapped = size + kLargePage;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start)
        munmap(area, aligned - start);
    if (const size_t tail = start + mapped - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Advice only: refused (large pages switched off), the buffer stays on small pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    data_ = reinterpret_cast<uint8_t*>(aligned);
    size_ = size;
}

LargePageBuffer::~LargePageBuffer() {
    Release();
}

LargePageBuffer::LargePageBuffer(LargePageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargePageBuffer& LargePageBuffer::operator=(LargePageBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void LargePageBuffer::Release() {
    if (data_)
        munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace kvc::encoder
