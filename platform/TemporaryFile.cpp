#include "platform/TemporaryFile.h"

#include <algorithm>
#include <utility>

// The buffer in front of the temporary file, the same on every system; each writes it out its own way.
namespace morvel {
namespace {

constexpr std::size_t kHeldBytes = 1024 * 1024;

} // namespace

TemporaryFile::TemporaryFile(std::string path, std::int64_t kept)
    : path_(std::move(path)), size_(kept), stored_(kept)
{
    held_.resize(kHeldBytes);
}

char* TemporaryFile::WriteSpace(std::size_t count)
{
    if (held_.size() - heldCount_ < count)
        WriteHeld();
    if (held_.size() < count)
        held_.resize(count);
    return held_.data() + heldCount_;
}

void TemporaryFile::Commit(std::size_t count)
{
    size_ += static_cast<std::int64_t>(count);
    // After a failed write the bytes are taken and dropped; Finish tells of the failure.
    if (!failure_)
        heldCount_ += count;
}

bool TemporaryFile::DiskFull() const
{
    return failure_ && IsDiskFull(failure_);
}

bool TemporaryFile::IsDiskFull(std::error_code error) const
{
    return error == std::errc::no_space_on_device;
}

std::int64_t TemporaryFile::Checkpoint()
{
    WriteRest();
    return onDisk_ = Flush(false);
}

std::int64_t TemporaryFile::FlushAll()
{
    WriteRest();
    return onDisk_ = Flush(true);
}

void TemporaryFile::StartOver()
{
    Cut();
    size_ = 0;
    stored_ = 0;
    onDisk_ = 0;
    heldCount_ = 0;
    failure_.clear();
}

void TemporaryFile::ReadBack(std::int64_t count, const std::function<void(const char*, std::size_t)>& sink)
{
    WriteHeld();
    // The buffer is empty now and serves for the reading: no more memory than the writing takes.
    for (std::int64_t at = 0; at < count;) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(count - at, kHeldBytes));
        const std::size_t got = ReadAt(at, held_.data(), block);
        if (got == 0)
            throw std::system_error(std::make_error_code(std::errc::io_error),
                                    "cannot read back " + path_ + ": it ends after " + std::to_string(at) +
                                        " of " + std::to_string(count) + " bytes");
        sink(held_.data(), got);
        at += static_cast<std::int64_t>(got);
    }
}

void TemporaryFile::WriteHeld()
{
    const std::size_t count = heldCount_;
    heldCount_ = 0;
    if (count > 0 && !failure_)
        failure_ = WriteOut(held_.data(), count);
}

void TemporaryFile::WriteRest()
{
    WriteHeld();
    if (failure_)
        throw std::system_error(failure_, "cannot write " + path_);
}

void TemporaryFile::Fail(std::error_code error)
{
    if (!failure_)
        failure_ = error;
}

} // namespace morvel
