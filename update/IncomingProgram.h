#pragma once

#include "platform/Blake2b512Hash.h"
#include "platform/FileSystem.h"
#include "platform/OutputStream.h"
#include "platform/Sha256Hash.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvel {

struct PartialDescription;

// More bytes of the file came than the length it was declared to have.
class PastDeclaredLength : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Where the update run's GET puts the new program: straight into a temporary file beside the program
// file as it arrives, so that no body is ever held in memory, hashed on the way when a check needs a
// digest. Should the file be of no use (the program file's name is a folder, the temporary file cannot
// be made, a write fails), the bytes are still taken, and dropped, so that the GET and the window run
// as they would; Finish then raises the reason, after the failures of the GET and of the pin.
//
// The file can go on where a failed try or a former run left it, and begin again when the server sends
// the whole file after all. While the bytes arrive, each kCheckpointBytes are flushed to the disk, and
// the bytes on the disk told to OnStored once each flush has ended, so that a description of what the
// disk holds can follow them.
class IncomingProgram final : public OutputStream
{
  public:
    // The digest a check needs of the bytes as they pass: a pin's SHA-256, or the BLAKE2b-512 that a
    // minisign signature of the default kind signs.
    enum class Hashed { None, Sha256, Blake2b512 };
    // Small enough that a kill loses little, large enough that the flushes cost the disk little.
    static constexpr std::int64_t kCheckpointBytes = 8 * 1024 * 1024;

    // kept, when given, names the partial file a former run left: the file goes on after its stored
    // bytes, which are read back for the hash. Should that fail (the file is shorter, held by a live run,
    // unreadable), the file is a new one and KeptBytes() is 0.
    IncomingProgram(FileSystem& files, const std::string& target, Hashed hashed,
                    const PartialDescription* kept = nullptr);

    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;
    void Expect(std::int64_t count) override;
    std::optional<std::size_t> TakeFrom(Connection& from, std::size_t size,
                                        std::chrono::milliseconds timeout) override;

    // The bytes taken so far, those a former run kept included.
    std::int64_t Size() const { return size_; }
    // The bytes taken over from a former run's partial file.
    std::int64_t KeptBytes() const { return keptBytes_; }
    // The name of the file in its folder; empty when there is no file.
    std::string FileName() const;
    // Drops every byte taken: the file and the digests begin again, with no bound.
    void StartOver();
    // Holds the file to length bytes in all, whatever the framing of the body that brings them: a byte
    // past it raises PastDeclaredLength before it is kept. A negative length holds it to nothing.
    void HoldTo(std::int64_t length) { bound_ = length; }
    // Flushes what was taken to the disk: afterwards the file is left in place for a later run when this
    // object goes. Returns the bytes on the disk, or nothing when there is no file or the flush failed.
    std::optional<std::int64_t> KeepForLater();
    // Told the bytes on the disk after each checkpoint.
    std::function<void(std::int64_t stored)> OnStored;

    // The SHA-256 or the BLAKE2b-512 of every byte taken, when the file was made hashed so.
    std::array<unsigned char, 32> Sha256Digest();
    std::array<unsigned char, 64> Blake2b512Digest();
    // Writes the file out and flushes it to disk, or raises why there is no file to put in place.
    TemporaryFile& Finish();

  private:
    void Hash(const char* data, std::size_t size);
    void ResetHashes();
    void Counted(std::int64_t count);
    void RefusePast(std::int64_t count) const;
    void ResumeKept(FileSystem& files, const std::string& target, const PartialDescription& kept);

    std::string target_;
    Hashed hashed_;
    std::unique_ptr<TemporaryFile> file_;
    std::exception_ptr unusable_; // why there is no file, when there is none
    std::optional<Sha256Hash> sha256_;
    std::optional<Blake2b512Hash> blake2b512_;
    std::vector<char> dropped_; // space for bytes that go nowhere
    char* space_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t keptBytes_ = 0;
    std::int64_t expected_ = -1;      // the whole file's length, once a body declares it
    std::int64_t nextCheckpoint_ = 0; // the size at which the next checkpoint is due
    std::int64_t told_ = 0;           // the bytes on the disk last told to OnStored
    std::int64_t bound_ = -1;         // HoldTo's length, when it is not negative
};

} // namespace morvel
