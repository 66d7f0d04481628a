#include "platform/PageMemory.h"

#include <windows.h>

#include <cstring>

namespace morvel {

void* ReservePages(std::size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* GrowPages(void* pages, std::size_t oldSize, std::size_t newSize)
{
    // Windows cannot grow pages in place: new ones, the old contents copied over.
    void* const grown = ReservePages(newSize);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, pages, oldSize);
    ReleasePages(pages, oldSize);
    return grown;
}

void ReleasePages(void* pages, std::size_t)
{
    VirtualFree(pages, 0, MEM_RELEASE);
}

void AdviseLargePages(void*, std::size_t)
{
    // Large pages on Windows need a privilege that a program started by a user does not hold.
}

bool PrefaultPages(void*, std::size_t)
{
    return false;
}

} // namespace morvel
