#pragma once

#include "platform/OutputStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvel {

// A new program file written beside the one it will replace, under a name only its writer uses, as the
// body arrives. While this object lives the file stays locked, so that another run's clean-up of files
// left by killed runs passes it by; when it goes, the file goes with it unless it has taken its place.
//
// Writes never raise: the first failure (a full disk, a file too large) is kept, every later byte is
// taken and dropped, and Finish raises that failure. So a GET into the file runs to its end whatever
// the disk does, and its own failure, when it has one, is the one reported.
class TemporaryFile : public OutputStream
{
  public:
    // Closing lets go of the lock, and removes the file unless Placed was called.
    ~TemporaryFile() override = default;

    // The bytes are gathered in a buffer of 1 MiB and written out in large pieces: few calls, little
    // memory.
    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;

    const std::string& Path() const { return path_; }
    // The bytes taken so far, written or not.
    std::int64_t Size() const { return size_; }

    // Writes out what is still held, gives the file its final permission bits and flushes it to disk; the
    // file then takes no more bytes and stays open, still locked, for reading only, so that it can be
    // started as soon as it is in place.
    // Raises std::system_error, naming the file, for the first write that failed or for the flush.
    virtual void Finish() = 0;
    // The whole file, mapped read-only, after Finish; valid while this object lives. Raises
    // std::system_error when it cannot be mapped.
    virtual std::string_view Content() = 0;
    // The file has been renamed into place: it is no longer this object's to remove.
    void Placed() { placed_ = true; }

  protected:
    explicit TemporaryFile(std::string path);

    // Writes the size bytes at data at the end of the file: all of them, or up to a write that fails,
    // whose error it returns. An empty error code when all were written.
    virtual std::error_code WriteOut(const char* data, std::size_t size) = 0;

    // Writes out what is held; after a failed write it is dropped.
    void WriteHeld();
    // WriteHeld for the last time: raises std::system_error, naming the file, for the first write that
    // failed.
    void WriteRest();
    // Keeps error as the failure Finish raises, unless one is kept already; later bytes are dropped.
    void Fail(std::error_code error);
    bool Failed() const { return static_cast<bool>(failure_); }

    std::string path_;
    std::int64_t size_ = 0;
    bool placed_ = false;

  private:
    std::vector<char> held_;
    std::size_t heldCount_ = 0;
    std::error_code failure_; // the first write that failed, empty while none has
};

} // namespace morvel
