// Large-page memory: a buffer starts on a large-page boundary and covers whole large pages, and an
// area of slices hands out each slice once, keeps its memory while any slice is in use, and gives
// each large page back (it reads as zeros again) only when every slice on it has been let go.
#include "LargePages.h"
#include "SliceArea.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

using kvc::encoder::LargePageBuffer;
using kvc::encoder::SliceArea;

namespace {

constexpr size_t kPage = LargePageBuffer::kLargePage;

TEST(LargePageBuffer, CoversWholeAlignedLargePagesAndMovesOwnership) {
    for (size_t bytes : {size_t(1), kPage - 1, kPage, kPage + 1, 5 * kPage / 2}) {
        LargePageBuffer buffer(bytes);
        ASSERT_TRUE(buffer) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % kPage, 0u) << bytes;
        EXPECT_EQ(buffer.size(), (bytes + kPage - 1) / kPage * kPage) << bytes;
        std::memset(buffer.data(), 0x5A, buffer.size()); // all of it is writable
        uint8_t* const data = buffer.data();
        LargePageBuffer moved(std::move(buffer));
        EXPECT_FALSE(buffer);
        EXPECT_EQ(moved.data(), data);
    }
    EXPECT_FALSE(LargePageBuffer(0));
}

// A slice of 0.75 large pages: slices 0 and 1 share page 0, slices 1 and 2 share page 1.
TEST(SliceArea, GivesEachSliceOnceAndFreesAPageWhenAllItsSlicesAreLetGo) {
    const size_t slice = kPage / 4 * 3;
    std::shared_ptr<SliceArea> area = SliceArea::Make(slice, 4);
    ASSERT_TRUE(area);
    uint8_t* const memory = area->Memory();
    std::vector<AVBufferRef*> taken;
    for (int i = 0; i < 4; ++i) {
        AVBufferRef* b = area->Take();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->data, memory + i * slice);
        EXPECT_EQ(b->size, slice);
        std::memset(b->data, 0x11 * (i + 1), slice);
        taken.push_back(b);
    }
    EXPECT_EQ(area->Take(), nullptr) << "all four are out";
    std::weak_ptr<SliceArea> watch = area;
    area.reset();
    ASSERT_FALSE(watch.expired()) << "the slices keep the area";
    std::shared_ptr<SliceArea> keep = watch.lock(); // so the test may still read the memory

    av_buffer_unref(&taken[0]);
    EXPECT_EQ(memory[0], 0x11) << "page 0 still holds slice 1";
    av_buffer_unref(&taken[1]);
    EXPECT_EQ(memory[0], 0) << "page 0 is given back once slices 0 and 1 are let go";
    EXPECT_EQ(memory[kPage], 0x22) << "page 1 still holds slice 2";
    EXPECT_EQ(taken[2]->data[0], 0x33);
    av_buffer_unref(&taken[2]);
    EXPECT_EQ(memory[kPage], 0) << "page 1 is given back";
    EXPECT_EQ(taken[3]->data[slice - 1], 0x44) << "the last slice is untouched by the others going";
    av_buffer_unref(&taken[3]);
    keep.reset();
    EXPECT_TRUE(watch.expired()) << "the area goes with its last slice";
}

TEST(SliceArea, RefusesAnEmptyArea) {
    EXPECT_FALSE(SliceArea::Make(0, 4));
    EXPECT_FALSE(SliceArea::Make(4096, 0));
}

} // namespace
