#pragma once

#include "platform/OutputStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvel {

// A new program file written beside the one it will replace, under a name only its writer uses, as the
// body arrives. While this object lives the file stays locked, so that another run's clean-up of files
// left by killed runs passes it by; when it goes, the file goes with it unless it has taken its place or
// is kept for a later run to go on with.
//
// Writes never raise: the first failure (a full disk, a file too large) is kept, every later byte is
// taken and dropped, and Finish raises that failure. So a GET into the file runs to its end whatever
// the disk does, and its own failure, when it has one, is the one reported.
class TemporaryFile : public OutputStream
{
  public:
    // Closing lets go of the lock, and removes the file unless Placed or KeepOnClose was called.
    ~TemporaryFile() override = default;

    // The bytes are gathered in a buffer of 1 MiB and written out in large pieces: few calls, little
    // memory.
    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;

    const std::string& Path() const { return path_; }
    // The bytes taken so far, written or not.
    std::int64_t Size() const { return size_; }
    // The bytes written out before the first write that failed; all written out so far while none has.
    virtual std::int64_t Stored() const { return stored_; }
    // True when the first write that failed found no room left on the disk (or in the user's quota).
    virtual bool DiskFull() const;

    // Writes out what is held and has the file's bytes flushed to the disk, so that a description of the
    // partial file can count them; the file goes on taking bytes. Returns how many are known to be on the
    // disk. Where the system can flush while the bytes keep coming, the flush goes on behind and the count
    // is that of the one before it, which has ended meanwhile (0 before the first has): a download never
    // waits for the disk in its middle. Raises std::system_error, naming the file, for the first write
    // that failed or for a flush.
    virtual std::int64_t Checkpoint();
    // The same, waiting until every byte taken so far is on the disk: returns all of them.
    virtual std::int64_t FlushAll();
    // The bytes known to be on the disk from the flushes that have ended, as soon as they have: neither
    // waits nor starts a flush, so that it can be asked after every write. Raises std::system_error for
    // a flush that failed.
    virtual std::int64_t OnDisk() { return onDisk_; }
    // Drops every byte taken, and the failure of a write when one is kept, for a new try to write a
    // clean file from its start. Before Finish only. Raises std::system_error when the file cannot be
    // cut; it is then as it was.
    virtual void StartOver();
    // Hands the first count bytes of the file, read from the disk, to sink in blocks of at most 1 MiB:
    // what a resumed file held already goes through the same hash as the bytes that follow it. Bytes
    // taken but still held are written out first. Raises std::system_error when it cannot read count
    // bytes.
    virtual void ReadBack(std::int64_t count, const std::function<void(const char*, std::size_t)>& sink);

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
    // The file stays where it is when this object goes, its lock let go, for a later run to resume.
    void KeepOnClose() { kept_ = true; }

  protected:
    // A file that holds kept bytes already, written by an earlier run; the next byte goes after them.
    explicit TemporaryFile(std::string path, std::int64_t kept = 0);

    // Writes the size bytes at data at the end of the file: all of them, or up to a write that fails,
    // whose error it returns. An empty error code when all were written. Each piece the system takes is
    // counted with CountStored.
    virtual std::error_code WriteOut(const char* data, std::size_t size) = 0;
    // The system's parts of Checkpoint, FlushAll, StartOver and ReadBack: flushes the bytes written out to
    // the disk, and returns how many are known to be there (all of them when wait, else perhaps those of
    // an earlier flush); cuts the file to nothing, the next byte going at its start; reads up to size bytes
    // from offset into buffer, returning how many, 0 past the end. Each raises std::system_error, naming
    // the file.
    virtual std::int64_t Flush(bool wait) = 0;
    virtual void Cut() = 0;
    virtual std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) = 0;
    // True when error tells of a full disk on this system.
    virtual bool IsDiskFull(std::error_code error) const;

    // Writes out what is held; after a failed write it is dropped.
    void WriteHeld();
    // WriteHeld for the last time: raises std::system_error, naming the file, for the first write that
    // failed.
    void WriteRest();
    // Keeps error as the failure Finish raises, unless one is kept already; later bytes are dropped.
    void Fail(std::error_code error);
    bool Failed() const { return static_cast<bool>(failure_); }
    void CountStored(std::size_t count) { stored_ += static_cast<std::int64_t>(count); }

    std::string path_;
    std::int64_t size_ = 0;
    bool placed_ = false;
    bool kept_ = false;
    std::int64_t onDisk_ = 0; // where the system's flushes end at once

  private:
    std::vector<char> held_;
    std::size_t heldCount_ = 0;
    std::int64_t stored_ = 0;
    std::error_code failure_; // the first write that failed, empty while none has
};

} // namespace morvel
