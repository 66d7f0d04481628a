#include "platform/TemporaryFile.h"

#include <utility>

// The buffer in front of the temporary file, the same on every system; each writes it out its own way.
namespace morvel {
namespace {

constexpr std::size_t kHeldBytes = 1024 * 1024;

} // namespace

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path))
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
