#pragma once

#include "platform/TemporaryFile.h"

#include <future>

namespace morvel {

// The temporary file on a POSIX system: the body goes to the disk span by span while it still arrives
// (write-behind, see Written), so that the flush at the end finds little left to do; a connection that can
// hands its bytes to the file through a pipe, which splice empties into the file without a copy through this
// process.
class PosixTemporaryFile final : public TemporaryFile
{
  public:
    // Takes over fd, open for reading and writing on the file at path and holding its lock, with the file
    // position after its kept bytes (0 for a new file). The file gets the permission bits mode when
    // written (Finish); until then they are the owner's alone.
    PosixTemporaryFile(std::string path, int fd, unsigned mode, std::int64_t kept = 0);
    ~PosixTemporaryFile() override;
    PosixTemporaryFile(const PosixTemporaryFile&) = delete;
    PosixTemporaryFile& operator=(const PosixTemporaryFile&) = delete;

    std::optional<std::size_t> TakeFrom(Connection& from, std::size_t size,
                                        std::chrono::milliseconds timeout) override;
    void Finish() override;
    std::int64_t OnDisk() override;
    std::string_view Content() override;

  private:
    std::error_code WriteOut(const char* data, std::size_t size) override;
    std::int64_t Flush(bool wait) override;
    void FlushBehind();
    void CollectFlush(bool wait);
    void Cut() override;
    std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override;
    bool IsDiskFull(std::error_code error) const override;
    void Written(std::size_t count);
    void MovePipeToFile(std::size_t count);
    void HoldReadOnly();
    bool NameStandsForFile() const;

    int fd_;
    unsigned mode_;
    std::int64_t handedOver_ = 0;  // bytes the kernel has taken for the file
    std::int64_t writeBackTo_ = 0; // write-back has been started for the bytes below this offset
    std::int64_t settledTo_ = 0;   // the bytes below this offset are on the disk, out of the page cache
    int pipe_[2] = {-1, -1};
    bool spliceRefused_ = false; // the connection or the file cannot splice: every byte is copied
    // The flush that goes on behind the writes, of the bytes below flushingTo_; the bytes below durable_
    // are on the disk.
    std::future<int> flushing_;
    std::int64_t flushingTo_ = 0;
    std::int64_t durable_ = 0;
    bool flushAsked_ = false; // a checkpoint came while a flush was still at it
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
};

} // namespace morvel
