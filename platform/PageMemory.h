#pragma once

#include <cstddef>

namespace morvel {

// Memory for a large buffer taken from the system in whole pages, zero-filled, that takes no memory
// until written. Sizes are multiples of the page size.

// size bytes of new pages, or null when the system has none to give.
void* ReservePages(std::size_t size);
// The pages at pages (oldSize bytes) grown to newSize, moved when they cannot grow in place; null when
// the system has none to give, and then pages is left as it was.
void* GrowPages(void* pages, std::size_t oldSize, std::size_t newSize);
void ReleasePages(void* pages, std::size_t size);
// Asks for large pages under a large buffer; only advice, which a system may ignore.
void AdviseLargePages(void* pages, std::size_t size);
// Puts pages in place ahead of the writer in one call; false when the system cannot, and then the
// pages come one fault at a time as they are written.
bool PrefaultPages(void* pages, std::size_t size);

} // namespace morvel
