#pragma once

#include "platform/TemporaryFile.h"

#include <vector>

namespace morvel {

// The temporary file on a POSIX system: bytes are gathered in a small buffer and written in large
// pieces; write-back to the disk is started every few MiB while the body still arrives, so that the
// flush at the end finds little left to do; a plain TCP connection hands its bytes to the file through a
// pipe with splice, without a copy through this process.
class PosixTemporaryFile final : public TemporaryFile
{
  public:
    // Takes over fd, open for reading and writing on the new file at path and holding its lock.
    PosixTemporaryFile(std::string path, int fd);
    ~PosixTemporaryFile() override;
    PosixTemporaryFile(const PosixTemporaryFile&) = delete;
    PosixTemporaryFile& operator=(const PosixTemporaryFile&) = delete;

    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;
    std::optional<std::size_t> TakeFrom(Connection& from, std::size_t size,
                                        std::chrono::milliseconds timeout) override;
    void Finish() override;
    std::string_view Content() override;

  private:
    void WriteHeld();
    void Written(std::size_t count);
    void MovePipeToFile(std::size_t count);
    void HoldReadOnly();

    int fd_;
    std::vector<char> held_;
    std::size_t heldCount_ = 0;
    int failure_ = 0;              // errno of the first write that failed, 0 while none has
    std::int64_t handedOver_ = 0;  // bytes the kernel has taken for the file
    std::int64_t writeBackTo_ = 0; // write-back has been started for the bytes below this offset
    int pipe_[2] = {-1, -1};
    bool spliceRefused_ = false;
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
};

} // namespace morvel
