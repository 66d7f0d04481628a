/*
 * Gets private, zero-filled memory straight from the kernel, and turns the kernel's MAP_FAILED
 * into null for the callers.
 */
#include "platform/PageMemory.h"

#include <sys/mman.h>

namespace morvel {

void* ReservePages(std::size_t size)
{
    void* const pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void* GrowPages(void* pages, std::size_t oldSize, std::size_t newSize)
{
    // The block may move, so after success only the returned address holds; on failure the old
    // pages stay mapped and remain the caller's to release.
    void* const grown = ::mremap(pages, oldSize, newSize, MREMAP_MAYMOVE);
    return grown == MAP_FAILED ? nullptr : grown;
}

void ReleasePages(void* pages, std::size_t size)
{
    ::munmap(pages, size);
}

void AdviseLargePages([[maybe_unused]] void* pages, [[maybe_unused]] std::size_t size)
{
#ifdef MADV_HUGEPAGE
    ::madvise(pages, size, MADV_HUGEPAGE);
#endif
}

bool PrefaultPages([[maybe_unused]] void* pages, [[maybe_unused]] std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    return ::madvise(pages, size, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

} // namespace morvel
