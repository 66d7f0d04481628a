#include "update/IncomingProgram.h"

#include "platform/PathRules.h"
#include "update/PartialDescription.h"
#include "update/ProgramReplacement.h"
#include "update/RunRecord.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace morvel {

namespace {

constexpr std::int64_t kNoCheckpoint = std::numeric_limits<std::int64_t>::max();

} // namespace

IncomingProgram::IncomingProgram(FileSystem& files, const std::string& target, Hashed hashed,
                                 const PartialDescription* kept)
    : target_(target), hashed_(hashed)
{
    ResetHashes();
    try {
        RefuseFolderTarget(files, target);
        if (kept != nullptr)
            ResumeKept(files, target, *kept);
        if (!file_)
            file_ = files.CreateTemporaryBeside(target, files.PermissionsOf(target));
    } catch (...) { // kept for Finish: the GET comes first, and its failure is the one to tell
        unusable_ = std::current_exception();
    }
    nextCheckpoint_ = size_ + kCheckpointBytes;
}

// Goes on with the partial file a former run left, its bytes hashed from the disk; leaves no file when it
// cannot, and the caller then makes a new one.
void IncomingProgram::ResumeKept(FileSystem& files, const std::string& target, const PartialDescription& kept)
{
    try {
        file_ = files.ResumeTemporary(target, kept.FileName, kept.Stored, files.PermissionsOf(target));
        if (sha256_ || blake2b512_)
            file_->ReadBack(kept.Stored, [this](const char* data, std::size_t size) { Hash(data, size); });
        size_ = keptBytes_ = told_ = kept.Stored;
    } catch (const std::exception&) { // what the disk holds is no use: the download begins again
        file_.reset();
        ResetHashes();
        size_ = keptBytes_ = 0;
    }
}

std::string IncomingProgram::FileName() const
{
    return file_ ? LastNameOf(file_->Path()) : std::string();
}

void IncomingProgram::ResetHashes()
{
    sha256_.reset();
    blake2b512_.reset();
    if (hashed_ == Hashed::Sha256)
        sha256_.emplace();
    else if (hashed_ == Hashed::Blake2b512)
        blake2b512_.emplace();
}

void IncomingProgram::Hash(const char* data, std::size_t size)
{
    if (sha256_)
        sha256_->Add(data, size);
    if (blake2b512_)
        blake2b512_->Add(data, size);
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
    RefusePast(static_cast<std::int64_t>(count));
    Hash(space_, count);
    if (file_)
        file_->Commit(count);
    Counted(static_cast<std::int64_t>(count));
}

void IncomingProgram::Expect(std::int64_t count)
{
    expected_ = size_ + count;
    if (file_)
        file_->Expect(count);
}

std::optional<std::size_t> IncomingProgram::TakeFrom(Connection& from, std::size_t size,
                                                     std::chrono::milliseconds timeout)
{
    // Bytes to be hashed must pass through here.
    if (!file_ || sha256_ || blake2b512_)
        return std::nullopt;
    // Under a bound, no more than one byte past it is taken: that byte shows the body too long.
    if (bound_ >= 0)
        size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(size), bound_ - size_ + 1));
    const auto moved = file_->TakeFrom(from, size, timeout);
    if (moved) {
        RefusePast(static_cast<std::int64_t>(*moved));
        Counted(static_cast<std::int64_t>(*moved));
    }
    return moved;
}

void IncomingProgram::RefusePast(std::int64_t count) const
{
    if (bound_ >= 0 && size_ + count > bound_)
        throw PastDeclaredLength("more than the declared " + std::to_string(bound_) +
                                 " bytes of the file came");
}

// Starts a flush at each checkpoint, and tells the bytes on the disk as soon as a flush has ended, which on
// some systems is after a few more writes.
void IncomingProgram::Counted(std::int64_t count)
{
    size_ += count;
    if (!file_ || !OnStored || nextCheckpoint_ == kNoCheckpoint)
        return;
    try {
        if (size_ >= nextCheckpoint_) {
            nextCheckpoint_ = size_ + kCheckpointBytes;
            file_->Checkpoint();
        }
        const std::int64_t onDisk = file_->OnDisk();
        if (onDisk <= told_)
            return;
        told_ = onDisk;
    } catch (const std::exception&) { // the failed write or flush is Finish's to tell; no more checkpoints
        nextCheckpoint_ = kNoCheckpoint;
        return;
    }
    OnStored(told_);
}

void IncomingProgram::StartOver()
{
    ResetHashes();
    size_ = keptBytes_ = told_ = 0;
    expected_ = bound_ = -1;
    nextCheckpoint_ = kCheckpointBytes;
    if (!file_)
        return;
    try {
        file_->StartOver();
    } catch (...) { // kept for Finish, as any file failure: the bytes are dropped from here on
        unusable_ = std::current_exception();
        file_.reset();
    }
}

std::optional<std::int64_t> IncomingProgram::KeepForLater()
{
    if (!file_ || unusable_)
        return std::nullopt;
    try {
        const std::int64_t stored = file_->FlushAll();
        file_->KeepOnClose();
        return stored;
    } catch (const std::exception&) { // what cannot be flushed is not kept
        return std::nullopt;
    }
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
    try {
        file_->Finish();
    } catch (const std::system_error&) {
        if (!file_->DiskFull())
            throw;
        // Said so that a person knows what to free: the whole file's size and how much of it fit.
        throw std::runtime_error("the disk is full: the new " + target_ + " needs " +
                                 SizeInWords(std::max(expected_, size_)) + " and only " +
                                 SizeInWords(file_->Stored()) + " of it fit; nothing was replaced");
    }
    return *file_;
}

} // namespace morvel
