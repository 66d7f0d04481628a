#include "platform/win32/WaitingFileSystem.h"

#include "platform/PathRules.h"
#include "platform/win32/SystemText.h"

#include <windows.h>

#include <exception>
#include <functional>

namespace morvel::win32 {
namespace {

// The words a failure was raised with, without the reason the system gives for its code.
std::string WordsOf(const std::system_error& failure)
{
    const std::string what = failure.what();
    const std::string reason = ": " + failure.code().message();
    return what.ends_with(reason) ? what.substr(0, what.size() - reason.size()) : what;
}

// Runs attempt, which raises std::system_error when it fails, again while held says its error is a held
// file's; when the file is held still at the end the failure goes on as HeldFileError, and any other goes
// on as it came.
void WhileHeld(HeldFileWaits& waits, const std::string& step, const std::string& file,
               const std::function<bool(unsigned long)>& held, const std::function<void()>& attempt)
{
    std::exception_ptr failure;
    std::string words;
    const auto outcome = waits.Run(step, file, held, [&]() -> unsigned long {
        try {
            attempt();
            return 0;
        } catch (const HeldFileError&) { // waited for underneath already: no second round of waits
            throw;
        } catch (const std::system_error& e) {
            if (e.code().category() != ErrorCode(0).category())
                throw;
            failure = std::current_exception();
            words = WordsOf(e);
            return static_cast<unsigned long>(e.code().value());
        }
    });
    if (outcome.StillHeld)
        throw HeldFileError(outcome.Error, words);
    if (outcome.Error != 0)
        std::rethrow_exception(failure);
}

void WhileHeld(HeldFileWaits& waits, const std::string& step, const std::string& file,
               const std::vector<NeededAccess>& needs, const std::function<void()>& attempt)
{
    WhileHeld(
        waits, step, file, [&needs](unsigned long error) { return IsHeldError(error, needs); }, attempt);
}

// The same for a step that answers false when it fails, with the reason as the thread's last error.
bool WhileHeldAnswering(HeldFileWaits& waits, const std::string& step, const std::string& file,
                        const std::vector<NeededAccess>& needs, const std::function<bool()>& attempt)
{
    return waits
               .Run(step, file, needs,
                    [&]() -> unsigned long {
                        if (attempt())
                            return 0;
                        const DWORD error = GetLastError();
                        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
                    })
               .Error == 0;
}

NeededAccess AddTo(const std::string& path)
{
    return {NeededAccess::Kind::AddTo, ContainingFolderOf(path)};
}

NeededAccess Removal(const std::string& path)
{
    return {NeededAccess::Kind::Remove, path};
}

} // namespace

WaitingFileSystem::WaitingFileSystem(std::unique_ptr<FileSystem> inner, HoldClock& clock)
    : owned_(std::move(inner)), inner_(*owned_), waits_(clock)
{
}

WaitingFileSystem::WaitingFileSystem(FileSystem& inner, HoldClock& clock) : inner_(inner), waits_(clock) {}

std::unique_ptr<TemporaryFile> WaitingFileSystem::CreateTemporaryBeside(const std::string& beside,
                                                                        std::optional<unsigned> permissions)
{
    std::unique_ptr<TemporaryFile> file;
    WhileHeld(waits_, "create the temporary file", beside, {AddTo(beside)},
              [&] { file = inner_.CreateTemporaryBeside(beside, permissions); });
    return file;
}

std::unique_ptr<TemporaryFile> WaitingFileSystem::ResumeTemporary(const std::string& beside,
                                                                  const std::string& name, std::int64_t keep,
                                                                  std::optional<unsigned> permissions)
{
    const std::string path = ContainingFolderOf(beside) + "/" + name;
    const std::vector<NeededAccess> needs = {
        {NeededAccess::Kind::Open, path, FILE_GENERIC_READ | FILE_GENERIC_WRITE}};
    // A run of this launcher that still writes the file refuses it for sharing too, and is never waited
    // for: it shares removal, which a program that holds the file a moment does not.
    const auto held = [&](unsigned long error) {
        return error == ERROR_SHARING_VIOLATION ? HeldWithoutSharingRemoval(path) : IsHeldError(error, needs);
    };
    std::unique_ptr<TemporaryFile> file;
    WhileHeld(waits_, "resume", name, held,
              [&] { file = inner_.ResumeTemporary(beside, name, keep, permissions); });
    return file;
}

void WaitingFileSystem::WriteWholeFile(const std::string& path, std::string_view bytes)
{
    WhileHeld(waits_, "write", path, {AddTo(path), Removal(path)},
              [&] { inner_.WriteWholeFile(path, bytes); });
}

bool WaitingFileSystem::LinkNoReplace(const std::string& from, const std::string& to)
{
    return WhileHeldAnswering(waits_, "link", from, {AddTo(to)},
                              [&] { return inner_.LinkNoReplace(from, to); });
}

bool WaitingFileSystem::RenameNoReplace(const std::string& from, const std::string& to)
{
    return WhileHeldAnswering(waits_, "rename", from, {Removal(from), AddTo(to)},
                              [&] { return inner_.RenameNoReplace(from, to); });
}

void WaitingFileSystem::RenameReplacing(const std::string& from, const std::string& to)
{
    WhileHeld(waits_, "rename into place", to, {Removal(from), Removal(to), AddTo(to)},
              [&] { inner_.RenameReplacing(from, to); });
}

bool WaitingFileSystem::Remove(const std::string& path)
{
    return WhileHeldAnswering(waits_, "remove", path, {Removal(path)}, [&] { return inner_.Remove(path); });
}

std::vector<HeldWait> WaitingFileSystem::HeldWaits()
{
    std::vector<HeldWait> waits = inner_.HeldWaits();
    waits.insert(waits.end(), waits_.Notes().begin(), waits_.Notes().end());
    return waits;
}

} // namespace morvel::win32
