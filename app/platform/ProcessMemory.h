#pragma once

namespace kvc {

// Call once at program start, before any thread. Blocks of a picture's size and up are mapped
// on their own and handed back to the system when freed. By default the C library raises that
// bound each time such a block is freed, after which pictures come from per-thread heaps that
// a batch of many titles fragments: the resident memory then creeps up title after title.
void MapLargeBlocksOnTheirOwn();

} // namespace kvc
