#include "update/IncomingProgram.h"

#include "update/ProgramReplacement.h"

#include <stdexcept>

namespace morvel {

IncomingProgram::IncomingProgram(FileSystem& files, const std::string& target, Hashed hashed)
{
    if (hashed == Hashed::Sha256)
        sha256_.emplace();
    else if (hashed == Hashed::Blake2b512)
        blake2b512_.emplace();
    try {
        RefuseFolderTarget(files, target);
        file_ = files.CreateTemporaryBeside(target, files.PermissionsOf(target));
    } catch (...) { // kept for Finish: the GET comes first, and its failure is the one to tell
        unusable_ = std::current_exception();
    }
}

char* IncomingProgram::WriteSpace(std::size_t count)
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

void IncomingProgram::Commit(std::size_t count)
{
    if (sha256_)
        sha256_->Add(space_, count);
    if (blake2b512_)
        blake2b512_->Add(space_, count);
    if (file_)
        file_->Commit(count);
    size_ += static_cast<std::int64_t>(count);
}

void IncomingProgram::Expect(std::int64_t count)
{
    if (file_)
        file_->Expect(count);
}

std::optional<std::size_t> IncomingProgram::TakeFrom(Connection& from, std::size_t size,
                                                     std::chrono::milliseconds timeout)
{
    // Bytes to be hashed must pass through here.
    if (!file_ || sha256_ || blake2b512_)
        return std::nullopt;
    const auto moved = file_->TakeFrom(from, size, timeout);
    if (moved)
        size_ += static_cast<std::int64_t>(*moved);
    return moved;
}

std::array<unsigned char, 32> IncomingProgram::Sha256Digest()
{
    if (!sha256_)
        throw std::logic_error("the download's SHA-256 was not computed");
    return sha256_->Digest();
}

std::array<unsigned char, 64> IncomingProgram::Blake2b512Digest()
{
    if (!blake2b512_)
        throw std::logic_error("the download's BLAKE2b-512 was not computed");
    return blake2b512_->Digest();
}

TemporaryFile& IncomingProgram::Finish()
{
    if (unusable_)
        std::rethrow_exception(unusable_);
    file_->Finish();
    return *file_;
}

} // namespace morvel
