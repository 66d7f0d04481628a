#include "tests/support/FailingFileSystem.h"

#include <cerrno>
#include <system_error>

namespace morvel::test {
namespace {

[[noreturn]] void Raise(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The real temporary file, with its writes, its flush and its reading back counted by the plan.
class FailingTemporaryFile final : public TemporaryFile
{
  public:
    FailingTemporaryFile(std::unique_ptr<TemporaryFile> real, FailurePlan& plan)
        : TemporaryFile(real->Path()), real_(std::move(real)), plan_(plan)
    {
    }
    ~FailingTemporaryFile() override
    {
        // The real file removes itself as it goes, unless it too is told that it has taken its place.
        if (placed_)
            real_->Placed();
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
            Fail(std::error_code(ENOSPC, std::generic_category()));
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
            size_ += static_cast<std::int64_t>(*moved);
            if (plan_.Fails(Operation::Write, path_ + ", " + std::to_string(*moved) + " bytes moved"))
                Fail(std::error_code(ENOSPC, std::generic_category()));
        }
        return moved;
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
    // Never reached: every byte goes to the real file, which writes it out itself, or is dropped.
    std::error_code WriteOut(const char*, std::size_t) override { return {}; }

  private:
    std::unique_ptr<TemporaryFile> real_;
    FailurePlan& plan_;
};

} // namespace

std::unique_ptr<TemporaryFile> FailingFileSystem::CreateTemporaryBeside(const std::string& beside,
                                                                        std::optional<unsigned> permissions)
{
    if (plan_.Fails(Operation::CreateTemporary, beside))
        Raise(ENOSPC, "cannot create a temporary file beside " + beside);
    return std::make_unique<FailingTemporaryFile>(real_.CreateTemporaryBeside(beside, permissions), plan_);
}

void FailingFileSystem::RenameReplacing(const std::string& from, const std::string& to)
{
    if (plan_.Fails(Operation::RenameReplacing, from + " -> " + to))
        Raise(EIO, "cannot rename " + from + " to " + to);
    real_.RenameReplacing(from, to);
}

} // namespace morvel::test
