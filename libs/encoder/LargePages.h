#pragma once
// Anonymous memory for big buffers that are written once and then reused (the audio ring, the
// pictures a run holds at its start), asked of the kernel in 2 MiB pages. Touching such a buffer
// then costs one page fault per 2 MiB instead of one per 4 KiB; on a virtual machine a page fault
// is an exit to the hypervisor, some ten microseconds each, so a buffer of tens of megabytes
// filled at the start of a run would otherwise hold that start up by a tenth of a second or more.
// Where the kernel has no large pages to give, the buffer works the same on small ones.
#include <cstddef>
#include <cstdint>

namespace kvc::encoder {

class LargePageBuffer {
public:
    LargePageBuffer() = default;
    // bytes rounded up to whole large pages; empty (data() == nullptr) when out of memory.
    explicit LargePageBuffer(size_t bytes);
    ~LargePageBuffer();
    LargePageBuffer(LargePageBuffer&& other) noexcept;
    LargePageBuffer& operator=(LargePageBuffer&& other) noexcept;
    LargePageBuffer(const LargePageBuffer&) = delete;
    LargePageBuffer& operator=(const LargePageBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

    static constexpr size_t kLargePage = size_t(2) << 20;

private:
    void Release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace kvc::encoder
