#include "ProcessMemory.h"

#include <malloc.h>

namespace kvc {

namespace {
// Below the smallest DVD picture the engine keeps (352x240 in 4:2:0 is 126 KB, 720x480 is 506 KB)
// and above the many small blocks whose own mapping would cost a system call each.
constexpr int kMappedBlockBytes = 256 * 1024;
} // namespace

void MapLargeBlocksOnTheirOwn() {
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
}

} // namespace kvc
