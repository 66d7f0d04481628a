/*
 * Takes a download's bytes into a temporary file beside the target, hashing them on the way when
 * asked. A Commit counts bytes put in the space the last WriteSpace gave; TakeFrom moves them from
 * the connection into the file instead. If the file cannot be made, the bytes are still accepted
 * and counted but dropped, and Finish raises the stored reason.
 */
#include "update/DownloadFile.h"

#include "update/ProgramReplacement.h"

#include <stdexcept>

namespace morvel {

DownloadFile::DownloadFile(FileSystem& files, const std::string& target, bool hashed)
{
    if (hashed)
        hash_.emplace();
    try {
        RefuseFolderTarget(files, target);
        file_ = files.CreateTemporaryBeside(target, files.PermissionsOf(target));
    } catch (...) { // kept for Finish: the GET comes first, and its failure is the one to tell
        unusable_ = std::current_exception();
    }
}

char* DownloadFile::WriteSpace(std::size_t count)
{
    if (file_) {
        space_ = file_->WriteSpace(count);
    } else {
        if (dropped_.size() < count)
            dropped_.resize(count);
        space_ = dropped_.data();
    }
    return space_;
}

void DownloadFile::Commit(std::size_t count)
{
    // The bytes are read from space_, so Commit must follow the WriteSpace they were written to; a
    // dropped body is hashed too, and its digest can still be checked.
    if (hash_)
        hash_->Add(space_, count);
    if (file_)
        file_->Commit(count);
    size_ += static_cast<std::int64_t>(count);
}

void DownloadFile::Expect(std::int64_t count)
{
    if (file_)
        file_->Expect(count);
}

std::optional<std::size_t> DownloadFile::TakeFrom(Connection& from, std::size_t size,
                                                  std::chrono::milliseconds timeout)
{
    // Bytes to be hashed must pass through here.
    if (!file_ || hash_)
        return std::nullopt;
    const auto moved = file_->TakeFrom(from, size, timeout);
    if (moved)
        size_ += static_cast<std::int64_t>(*moved);
    return moved;
}

std::array<unsigned char, 32> DownloadFile::Digest()
{
    if (!hash_)
        throw std::logic_error("the download was not hashed");
    return hash_->Digest();
}

TemporaryFile& DownloadFile::Finish()
{
    // Without this rethrow the next line would go through an empty file_.
    if (unusable_)
        std::rethrow_exception(unusable_);
    file_->Finish();
    return *file_;
}

} // namespace morvel
