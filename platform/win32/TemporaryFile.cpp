#include "platform/TemporaryFile.h"

#include <windows.h>

#include <utility>

namespace morvel {

// The lock is the open handle, which shares neither reading nor writing: while it is open no other run
// can open the file to remove it. Windows keeps handle values within 32 bits.
namespace {

void CloseLock(int lock)
{
    if (lock != -1)
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(lock)));
}

} // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        CloseLock(lock_);
        path_ = std::move(other.path_);
        lock_ = std::exchange(other.lock_, -1);
    }
    return *this;
}

TemporaryFile::~TemporaryFile()
{
    CloseLock(lock_);
}

} // namespace morvel
