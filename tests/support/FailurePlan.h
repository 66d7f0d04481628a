#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvel::test {

// The operations of an update run that a test can make fail: those of the file system, of the temporary
// file it hands out, and the start of the program.
enum class Operation {
    PermissionsOf,
    CreateTemporary,
    ResumeTemporary,
    RemoveLeftovers,
    Link,
    RenameNoReplace,
    RenameReplacing,
    Remove,
    WriteWholeFile,
    ReadSmallFile, // fails as a missing file does: nothing
    Write,         // one piece of the body taken by the temporary file
    Checkpoint,    // the temporary file's flush of what it has taken so far
    StartOver,     // the temporary file cut to nothing for a new try
    Finish,        // the temporary file's last write and flush
    ReadBack,      // the temporary file read back: its first bytes, or its content mapped after Finish
    StartProgram,
};

// What an operation is told to do: what it would, fail as the system reports failures, or fail as the
// system reports a file that another program holds a moment.
enum class Answer {
    Done,
    Fails,
    Held,
};

// One operation as a plan counted it: its kind, and it in words such as "RenameReplacing a -> b".
struct CountedOperation
{
    Operation Kind;
    std::string Words;
};

// Which operations fail, shared by the fakes of one run so that they are counted in the order they are
// called, whichever fake is called: the nth of them all, and every one of the kinds chosen; or the nth
// held a moment, then done.
class FailurePlan
{
  public:
    // Fails the nth operation counted, from 1; 0 fails none by its place.
    void FailNth(int nth) { nth_ = nth; }
    void FailEvery(Operation kind) { kinds_.insert(kind); }
    // The nth operation counted, from 1, answers Held, and so does each repeat of it that follows, until
    // it has so answered times in all; the repeat after is done. Only the operations a system's file calls
    // can find held are (those of the file system that name a file, and the start of the program): another
    // kind at nth is done.
    void HoldNth(int nth, int times)
    {
        holdNth_ = nth;
        holdTimes_ = times;
    }

    // Counts an operation of kind on what (a name, or a few words) and tells what it is to do.
    Answer AnswerTo(Operation kind, const std::string& what);
    // The same for an operation that a held file never stops: true when it is to fail.
    bool Fails(Operation kind, const std::string& what) { return AnswerTo(kind, what) == Answer::Fails; }

    // The nth operation, once it has come and failed; a run with nth past its last operation fails none.
    std::optional<CountedOperation> NthFailure() const;
    // The operations counted so far, in order.
    const std::vector<CountedOperation>& Counted() const { return counted_; }
    // The operation HoldNth chose, once it has come and been held.
    const std::optional<CountedOperation>& NthHeld() const { return held_; }

  private:
    int nth_ = 0;
    std::set<Operation> kinds_;
    std::vector<CountedOperation> counted_;
    int holdNth_ = 0;
    int holdTimes_ = 0;
    int heldLeft_ = 0; // repeats of the held operation still to be held
    std::optional<CountedOperation> held_;
};

} // namespace morvel::test
