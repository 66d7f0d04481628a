#include "tests/support/FailingFileSystem.h"

#include "tests/support/SystemFiles.h"

#include <cerrno>
#include <system_error>

namespace morvel::test {
namespace {

[[noreturn]] void Raise(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The real temporary file, with its writes, its flushes, its cut and its reading back counted by the
// plan.
class FailingTemporaryFile final : public TemporaryFile
{
  public:
    FailingTemporaryFile(std::unique_ptr<TemporaryFile> real, FailurePlan& plan)
        : TemporaryFile(real->Path(), real->Size()), real_(std::move(real)), plan_(plan)
    {
    }
    ~FailingTemporaryFile() override
    {
        // The real file removes itself as it goes, unless it too is told that it has taken its place or
        // is kept.
        if (placed_)
            real_->Placed();
        if (kept_)
            real_->KeepOnClose();
    }
    FailingTemporaryFile(const FailingTemporaryFile&) = delete;
    FailingTemporaryFile& operator=(const FailingTemporaryFile&) = delete;

    // Once a write has failed, the base takes every later byte and drops it, as the real file would.
    char* WriteSpace(std::size_t count) override
    {
        return Failed() ? TemporaryFile::WriteSpace(count) : real_->WriteSpace(count);
    }

    void Commit(std::size_t count) override
    {
        if (!Failed() && plan_.Fails(Operation::Write, path_ + ", " + std::to_string(count) + " bytes"))
            FailWrite();
        if (Failed()) {
            TemporaryFile::Commit(count);
            return;
        }
        size_ += static_cast<std::int64_t>(count);
        real_->Commit(count);
    }

    void Expect(std::int64_t count) override { real_->Expect(count); }

    // Bytes the real file moves straight from the connection count as one write; once a write has
    // failed the caller copies, and the bytes are dropped.
    std::optional<std::size_t> TakeFrom(Connection& from, std::size_t size,
                                        std::chrono::milliseconds timeout) override
    {
        if (Failed())
            return std::nullopt;
        const auto moved = real_->TakeFrom(from, size, timeout);
        if (moved && *moved > 0) {
            if (plan_.Fails(Operation::Write, path_ + ", " + std::to_string(*moved) + " bytes moved"))
                FailWrite();
            size_ += static_cast<std::int64_t>(*moved);
        }
        return moved;
    }

    // After a planned failure, what the real file took before it counts as written out, as the real file's
    // own count would.
    std::int64_t Stored() const override { return Failed() ? storedBeforeFailure_ : real_->Stored(); }
    bool DiskFull() const override { return Failed() ? TemporaryFile::DiskFull() : real_->DiskFull(); }

    std::int64_t Checkpoint() override
    {
        if (Failed())
            WriteRest(); // raises the failed write, naming the file
        if (plan_.Fails(Operation::Checkpoint, path_))
            Raise(EIO, "cannot flush " + path_);
        return real_->Checkpoint();
    }

    std::int64_t OnDisk() override { return real_->OnDisk(); }

    std::int64_t FlushAll() override
    {
        if (Failed())
            WriteRest(); // raises the failed write, naming the file
        if (plan_.Fails(Operation::Checkpoint, path_ + ", all of it"))
            Raise(EIO, "cannot flush " + path_);
        return real_->FlushAll();
    }

    void StartOver() override
    {
        if (plan_.Fails(Operation::StartOver, path_))
            Raise(EIO, "cannot cut " + path_);
        real_->StartOver();
        TemporaryFile::StartOver(); // forgets a planned failure and the count of bytes taken
    }

    void ReadBack(std::int64_t count, const std::function<void(const char*, std::size_t)>& sink) override
    {
        if (plan_.Fails(Operation::ReadBack, path_ + ", first " + std::to_string(count) + " bytes"))
            Raise(EIO, "cannot read back " + path_);
        real_->ReadBack(count, sink);
    }

    void Finish() override
    {
        if (Failed())
            WriteRest(); // raises the failed write, naming the file
        if (plan_.Fails(Operation::Finish, path_))
            Raise(EIO, "cannot flush " + path_);
        real_->Finish();
    }

    std::string_view Content() override
    {
        if (plan_.Fails(Operation::ReadBack, path_))
            Raise(EIO, "cannot read back " + path_);
        return real_->Content();
    }

  protected:
    // Never reached: every byte goes to the real file, which writes it out itself, or is dropped, and the
    // real file flushes, reads and is cut itself.
    std::error_code WriteOut(const char*, std::size_t) override { return {}; }
    std::int64_t Flush(bool) override { return 0; }
    std::size_t ReadAt(std::int64_t, char*, std::size_t) override { return 0; }
    // Reached from StartOver, once the real file has been cut.
    void Cut() override {}

  private:
    // A full disk, as the update run's tests have it.
    void FailWrite()
    {
        storedBeforeFailure_ = size_;
        Fail(std::error_code(ENOSPC, std::generic_category()));
    }

    std::unique_ptr<TemporaryFile> real_;
    FailurePlan& plan_;
    std::int64_t storedBeforeFailure_ = 0;
};

} // namespace

bool FailingFileSystem::GoesOn(Operation kind, const std::string& what)
{
    const Answer answer = plan_.AnswerTo(kind, what);
    if (answer == Answer::Held)
        LeaveHeldFileError();
    return answer == Answer::Done;
}

void FailingFileSystem::RaiseAsPlanned(Operation kind, const std::string& what, int error,
                                       const std::string& words)
{
    switch (plan_.AnswerTo(kind, what)) {
    case Answer::Done:
        return;
    case Answer::Fails:
        Raise(error, words);
    case Answer::Held:
        break;
    }
    throw std::system_error(HeldFileError(), words);
}

std::unique_ptr<TemporaryFile> FailingFileSystem::CreateTemporaryBeside(const std::string& beside,
                                                                        std::optional<unsigned> permissions)
{
    RaiseAsPlanned(Operation::CreateTemporary, beside, ENOSPC,
                   "cannot create a temporary file beside " + beside);
    return std::make_unique<FailingTemporaryFile>(real_.CreateTemporaryBeside(beside, permissions), plan_);
}

std::unique_ptr<TemporaryFile> FailingFileSystem::ResumeTemporary(const std::string& beside,
                                                                  const std::string& name, std::int64_t keep,
                                                                  std::optional<unsigned> permissions)
{
    RaiseAsPlanned(Operation::ResumeTemporary, beside + ", " + name + " at " + std::to_string(keep), EIO,
                   "cannot open " + name + " to resume it");
    return std::make_unique<FailingTemporaryFile>(real_.ResumeTemporary(beside, name, keep, permissions),
                                                  plan_);
}

void FailingFileSystem::WriteWholeFile(const std::string& path, std::string_view bytes)
{
    RaiseAsPlanned(Operation::WriteWholeFile, path, ENOSPC, "cannot write " + path);
    real_.WriteWholeFile(path, bytes);
}

void FailingFileSystem::RenameReplacing(const std::string& from, const std::string& to)
{
    RaiseAsPlanned(Operation::RenameReplacing, from + " -> " + to, EIO,
                   "cannot rename " + from + " to " + to);
    real_.RenameReplacing(from, to);
}

} // namespace morvel::test
