#pragma once

#include "platform/Blake2b512Hash.h"
#include "platform/FileSystem.h"
#include "platform/OutputStream.h"
#include "platform/Sha256Hash.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

// Where the update run's GET puts the new program: straight into a temporary file beside the program
// file as it arrives, so that no body is ever held in memory, hashed on the way when a check needs a
// digest. Should the file be of no use (the program file's name is a folder, the temporary file cannot
// be made, a write fails), the bytes are still taken, and dropped, so that the GET and the window run
// as they would; Finish then raises the reason, after the failures of the GET and of the pin.
class IncomingProgram final : public OutputStream
{
  public:
    // The digest a check needs of the bytes as they pass: a pin's SHA-256, or the BLAKE2b-512 that a
    // minisign signature of the default kind signs.
    enum class Hashed { None, Sha256, Blake2b512 };

    IncomingProgram(FileSystem& files, const std::string& target, Hashed hashed);

    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;
    void Expect(std::int64_t count) override;
    std::optional<std::size_t> TakeFrom(Connection& from, std::size_t size,
                                        std::chrono::milliseconds timeout) override;

    // The bytes taken so far.
    std::int64_t Size() const { return size_; }
    // The SHA-256 or the BLAKE2b-512 of every byte taken, when the file was made hashed so.
    std::array<unsigned char, 32> Sha256Digest();
    std::array<unsigned char, 64> Blake2b512Digest();
    // Writes the file out and flushes it to disk, or raises why there is no file to put in place.
    TemporaryFile& Finish();

  private:
    std::unique_ptr<TemporaryFile> file_;
    std::exception_ptr unusable_; // why there is no file, when there is none
    std::optional<Sha256Hash> sha256_;
    std::optional<Blake2b512Hash> blake2b512_;
    std::vector<char> dropped_; // space for bytes that go nowhere
    char* space_ = nullptr;
    std::int64_t size_ = 0;
};

} // namespace morvel
