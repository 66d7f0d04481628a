#pragma once

#include "platform/HeldWait.h"

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace morvel::win32 {

// Virus scanners, indexers and backup agents open a file the moment it is written or renamed, often
// without sharing its removal; for that moment the system refuses to rename, remove or start it
// (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, or ERROR_ACCESS_DENIED). The steps of the run wait
// for such a file instead of failing.

// The time the waits are measured and spent in; tests give their own, to see the waits without sleeping.
class HoldClock
{
  public:
    virtual ~HoldClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void Sleep(std::chrono::milliseconds wait) = 0;
};

// The system's own clock.
HoldClock& SystemHoldClock();

// What a step needs of a file or folder, to tell ERROR_ACCESS_DENIED for a file held a moment from a
// genuine denial.
struct NeededAccess
{
    enum class Kind {
        AddTo,  // a new name in the folder Path
        Remove, // removing or replacing the file Path: its own DELETE right or its folder's, and not
                // read-only
        Open,   // opening the file Path with Rights
    };
    Kind Of;
    std::string Path;
    unsigned long Rights = 0;
};

// True when the process may not do what needs names, by the objects' security descriptors checked against
// the process token, because a file to remove or replace is read-only, or because a file to open, remove
// or replace is a folder. An object that does not exist,
// or whose descriptor cannot be read, denies nothing.
bool GenuinelyDenied(const std::vector<NeededAccess>& needs);

// True when another program holds the file at path open without sharing its removal: a probe that asks
// for removal alone and shares everything is refused for sharing. A run of this launcher shares removal,
// so a file another run writes is not held in this sense.
bool HeldWithoutSharingRemoval(const std::string& path);

// True for the errors of a file held a moment: a sharing or lock violation, and a denied access that
// GenuinelyDenied does not explain.
bool IsHeldError(unsigned long error, const std::vector<NeededAccess>& needs);

// Runs steps again while their file is held by another program: waits of 50 ms doubling up to 1 s, at
// most 15 s in all for one step, none at all when the first attempt succeeds or fails for another reason.
// Keeps a note of each step that waited.
class HeldFileWaits
{
  public:
    static constexpr std::chrono::milliseconds kFirstWait{50};
    static constexpr std::chrono::milliseconds kLongestWait{1000};
    static constexpr std::chrono::milliseconds kMostInAll{15000};

    // How a step ended: its last error (0 when it succeeded), and whether it ended because the file was
    // still held when the waits ran out.
    struct Outcome
    {
        unsigned long Error = 0;
        bool StillHeld = false;
    };

    explicit HeldFileWaits(HoldClock& clock = SystemHoldClock()) : clock_(clock) {}

    // Runs attempt, which returns 0 or the system's error, again while held says its error is one of a
    // file held a moment. step and file name it in the note.
    Outcome Run(const std::string& step, const std::string& file,
                const std::function<bool(unsigned long)>& held,
                const std::function<unsigned long()>& attempt);
    // The same, with IsHeldError for needs.
    Outcome Run(const std::string& step, const std::string& file, const std::vector<NeededAccess>& needs,
                const std::function<unsigned long()>& attempt);

    const std::vector<HeldWait>& Notes() const { return notes_; }

  private:
    HoldClock& clock_;
    std::vector<HeldWait> notes_;
};

// The failure of a step whose file was still held when its waits ran out: the code is the system's error,
// the message says "<what>: the file was held by another program for 15 s".
class HeldFileError : public std::system_error
{
  public:
    HeldFileError(unsigned long error, const std::string& what);
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

} // namespace morvel::win32
