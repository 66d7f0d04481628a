#include "platform/posix/PosixTemporaryFile.h"

#include "platform/Connection.h"
#include "platform/posix/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvel {
namespace {

// The file goes to the disk in spans of this size: write-back of each is started once it is whole.
// Small enough that the flush at the end waits for a few MiB at most and that little of the page cache
// is held, large enough for the disk to take long runs.
constexpr std::int64_t kWriteBackSpan = 8 * 1024 * 1024;
// What a pipe holds by default.
constexpr std::size_t kPipeBytes = 64 * 1024;

std::error_code ErrorCode(int error)
{
    return {error, std::generic_category()};
}

} // namespace

PosixTemporaryFile::PosixTemporaryFile(std::string path, int fd, unsigned mode, std::int64_t kept)
    : TemporaryFile(std::move(path), kept), fd_(fd), mode_(mode), handedOver_(kept), writeBackTo_(kept),
      settledTo_(kept)
{
}

PosixTemporaryFile::~PosixTemporaryFile()
{
    // The descriptor must outlive a flush still at it.
    if (flushing_.valid())
        flushing_.wait();
    if (mapping_ != nullptr)
        ::munmap(mapping_, mappedSize_);
    for (const int end : pipe_) {
        if (end >= 0)
            ::close(end);
    }
    // Removed while the lock is still held, so that no other run's clean-up can be at it meanwhile; and
    // only while the name still stands for this file, whatever was put there instead.
    if (!placed_ && !kept_ && NameStandsForFile())
        ::unlink(path_.c_str());
    ::close(fd_);
}

bool PosixTemporaryFile::NameStandsForFile() const
{
    struct stat named
    {
    };
    struct stat open
    {
    };
    return ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd_, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

std::error_code PosixTemporaryFile::WriteOut(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return ErrorCode(written < 0 ? errno : EIO);
        data += written;
        size -= static_cast<std::size_t>(written);
        Written(static_cast<std::size_t>(written));
    }
    return {};
}

// Write-behind: each whole span's write-back is started, then the span before it, which has had a
// span's time to get there, is waited for and its pages let go, since nothing reads them again. So the
// dirty pages stay at two spans, the download keeps to the disk's pace instead of piling up for the
// kernel to throttle, and a file of gigabytes does not push the user's other programs out of the page
// cache. A failure here is no failure of the write, which the flush in Finish reports.
void PosixTemporaryFile::Written(std::size_t count)
{
    CountStored(count);
    handedOver_ += static_cast<std::int64_t>(count);
    if (handedOver_ - writeBackTo_ < kWriteBackSpan)
        return;
    ::sync_file_range(fd_, writeBackTo_, handedOver_ - writeBackTo_, SYNC_FILE_RANGE_WRITE);
    if (settledTo_ < writeBackTo_) {
        ::sync_file_range(fd_, settledTo_, writeBackTo_ - settledTo_,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd_, settledTo_, writeBackTo_ - settledTo_, POSIX_FADV_DONTNEED);
        settledTo_ = writeBackTo_;
    }
    writeBackTo_ = handedOver_;
}

// Only the file's bytes are flushed, not its times: the size that goes with them is flushed all the same.
// Everything written out is on the disk now, so the pages of what write-behind has not let go of yet
// are let go of here, and write-behind goes on from this point.
// The flush runs on a thread of its own while the download goes on: fdatasync waits for the disk, and the
// bytes written meanwhile need not wait with it. Its count is taken once it has ended. A checkpoint that
// comes while one is still at it starts the next as soon as it ends, so that the count on the disk lags
// the download by no more than the time of a flush or two.
std::int64_t PosixTemporaryFile::Flush(bool wait)
{
    CollectFlush(wait);
    if (wait) {
        flushAsked_ = false;
        if (::fdatasync(fd_) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot flush " + path_);
        return durable_ = handedOver_;
    }
    if (flushing_.valid())
        flushAsked_ = true;
    else
        FlushBehind();
    return durable_;
}

void PosixTemporaryFile::FlushBehind()
{
    flushAsked_ = false;
    flushingTo_ = handedOver_;
    flushing_ = std::async(std::launch::async, [fd = fd_] { return ::fdatasync(fd) == 0 ? 0 : errno; });
}

std::int64_t PosixTemporaryFile::OnDisk()
{
    CollectFlush(false);
    if (flushAsked_ && !flushing_.valid())
        FlushBehind();
    return durable_;
}

// Takes the outcome of the flush under way once it has ended, waiting for it when asked.
void PosixTemporaryFile::CollectFlush(bool wait)
{
    if (!flushing_.valid() ||
        (!wait && flushing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready))
        return;
    const int error = flushing_.get();
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot flush " + path_);
    durable_ = std::max(durable_, flushingTo_);
}

void PosixTemporaryFile::Cut()
{
    CollectFlush(true);
    durable_ = 0;
    flushAsked_ = false;
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot cut " + path_);
    handedOver_ = writeBackTo_ = settledTo_ = 0;
    // A new try may come over another connection, one that can splice.
    spliceRefused_ = false;
}

// The bytes read back are on the disk already and are not read again: their pages go as they are read.
std::size_t PosixTemporaryFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer, size, offset);
        if (got >= 0) {
            if (got > 0 && offset + got <= settledTo_)
                ::posix_fadvise(fd_, offset, got, POSIX_FADV_DONTNEED);
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "cannot read back " + path_);
    }
}

bool PosixTemporaryFile::IsDiskFull(std::error_code error) const
{
    return error == std::errc::no_space_on_device || error == ErrorCode(EDQUOT);
}

std::optional<std::size_t> PosixTemporaryFile::TakeFrom(Connection& from, std::size_t size,
                                                        std::chrono::milliseconds timeout)
{
    if (Failed() || spliceRefused_ || size == 0)
        return std::nullopt;
    if (pipe_[0] < 0 && ::pipe2(pipe_, O_CLOEXEC) != 0) {
        spliceRefused_ = true;
        return std::nullopt;
    }
    // The pipe is empty here: one read of at most what it holds always fits.
    const auto moved = from.MoveIntoPipe(pipe_[1], std::min(size, kPipeBytes), timeout);
    if (!moved) {
        // A connection that cannot move its bytes this way (TLS, or a kernel without splice for it) never
        // will: the rest of the body is copied.
        spliceRefused_ = true;
        return std::nullopt;
    }
    // The bytes copied before, those that came with the head among them, go first.
    WriteHeld();
    MovePipeToFile(*moved);
    return moved;
}

// Empties the pipe, which holds count bytes, into the file and counts them as taken. Where the file
// refuses splice they are copied instead, and so are all later bytes; after a failed write they are read
// and dropped.
void PosixTemporaryFile::MovePipeToFile(std::size_t count)
{
    while (count > 0 && !Failed() && !spliceRefused_) {
        const ssize_t moved = ::splice(pipe_[0], nullptr, fd_, nullptr, count, SPLICE_F_MOVE);
        if (moved > 0) {
            count -= static_cast<std::size_t>(moved);
            size_ += moved;
            Written(static_cast<std::size_t>(moved));
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && posix::IsSpliceRefused(errno))
            spliceRefused_ = true;
        else
            Fail(ErrorCode(moved < 0 ? errno : EIO));
    }
    while (count > 0) {
        char* space = WriteSpace(count);
        const ssize_t got = ::read(pipe_[0], space, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Cannot happen with bytes in the pipe; should it, the file is short and must not be used.
            Fail(ErrorCode(got < 0 ? errno : EIO));
            size_ += static_cast<std::int64_t>(count);
            return;
        }
        Commit(static_cast<std::size_t>(got));
        count -= static_cast<std::size_t>(got);
    }
}

void PosixTemporaryFile::Finish()
{
    WriteRest();
    // The descriptor written through goes next: a flush still at it ends first.
    CollectFlush(true);
    HoldReadOnly();
    // The final bits once the content is whole, and before the file can take its place: whatever stands
    // at the program's name can always be run. Set on the descriptor held for reading, so that bits
    // without the owner's read do not keep it from being opened; the flush then carries them to the
    // disk with the content.
    if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set the permissions of " + path_);
    if (::fsync(fd_) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot flush " + path_);
}

// From here on the file is held open for reading only, still locked: a program file open for writing
// cannot be started (ETXTBSY), and another run may start it the moment it has taken its place. The
// lock passes from one descriptor to the other without a gap: the first is made shared, the second
// joins it, then the first goes; a shared lock keeps clean-up away as well as an exclusive one.
// The name is opened again, and whatever stands there now may be another's: it is opened without
// waiting (a FIFO would hold the open until a writer comes) and used only once it is known to be the
// file written, before anything else is asked of it (a lock another holds on it would be waited for).
void PosixTemporaryFile::HoldReadOnly()
{
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (reader < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path_ + " again");
    struct stat opened
    {
    };
    struct stat written
    {
    };
    errno = 0;
    if (::fstat(reader, &opened) != 0 || ::fstat(fd_, &written) != 0 || opened.st_dev != written.st_dev ||
        opened.st_ino != written.st_ino || ::flock(fd_, LOCK_SH) != 0 || ::flock(reader, LOCK_SH) != 0) {
        const int error = errno != 0 ? errno : ESTALE;
        ::close(reader);
        throw std::system_error(error, std::generic_category(), "cannot hold " + path_ + " for reading");
    }
    ::close(fd_);
    fd_ = reader;
}

std::string_view PosixTemporaryFile::Content()
{
    if (size_ == 0)
        return {};
    if (mapping_ == nullptr) {
        const auto size = static_cast<std::size_t>(size_);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
        if (mapped == MAP_FAILED)
            throw std::system_error(errno, std::generic_category(), "cannot read back " + path_);
        // Read once from start to end: the kernel may read ahead and let go of pages behind the reader.
        ::madvise(mapped, size, MADV_SEQUENTIAL);
        mapping_ = mapped;
        mappedSize_ = size;
    }
    return {static_cast<const char*>(mapping_), mappedSize_};
}

} // namespace morvel
