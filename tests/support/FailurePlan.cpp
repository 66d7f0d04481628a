/*
 * Answers each operation of a test run from one shared count, so that an operation's place holds
 * whichever fake calls it. AnswerTo records the operation first, then weighs a hold still running,
 * a hold that begins here and a planned failure, in that order. NthFailure reads the same record
 * back afterwards.
 */
#include "tests/support/FailurePlan.h"

#include <iterator>

namespace morvel::test {
namespace {

// In the order of Operation.
constexpr const char* kNames[] = {
    "PermissionsOf",   "CreateTemporary", "ResumeTemporary", "RemoveLeftovers", "Link",  "RenameNoReplace",
    "RenameReplacing", "Remove",          "WriteWholeFile",  "ReadSmallFile",   "Write", "Checkpoint",
    "StartOver",       "Finish",          "ReadBack",        "StartProgram",
};
// Checks only the number of names; a new kind placed elsewhere in the enum needs its name at the
// same place here.
static_assert(std::size(kNames) == static_cast<std::size_t>(Operation::StartProgram) + 1);

// The operations that stand for a call of the system on a named file.
bool CanBeHeld(Operation kind)
{
    switch (kind) {
    case Operation::CreateTemporary:
    case Operation::ResumeTemporary:
    case Operation::Link:
    case Operation::RenameNoReplace:
    case Operation::RenameReplacing:
    case Operation::Remove:
    case Operation::WriteWholeFile:
    case Operation::StartProgram:
        return true;
    default:
        return false;
    }
}

} // namespace

Answer FailurePlan::AnswerTo(Operation kind, const std::string& what)
{
    counted_.push_back({kind, std::string(kNames[static_cast<std::size_t>(kind)]) + " " + what});
    const int at = static_cast<int>(counted_.size());
    // The words hold the kind's name and its object, so only the same operation on the same file
    // counts as a repeat.
    if (heldLeft_ > 0 && held_ && held_->Words == counted_.back().Words) {
        --heldLeft_;
        return Answer::Held;
    }
    // A different operation ends the hold, even with repeats left over.
    heldLeft_ = 0;
    if (at == holdNth_ && CanBeHeld(kind)) {
        held_ = counted_.back();
        // With HoldNth(3, 2) the third operation is held and leaves 1, its repeat as the fourth is
        // held and leaves 0, and the fifth goes on to the checks below.
        heldLeft_ = holdTimes_ - 1;
        return Answer::Held;
    }
    return at == nth_ || kinds_.count(kind) != 0 ? Answer::Fails : Answer::Done;
}

std::optional<CountedOperation> FailurePlan::NthFailure() const
{
    if (nth_ <= 0 || static_cast<int>(counted_.size()) < nth_)
        return std::nullopt;
    return counted_[static_cast<std::size_t>(nth_ - 1)];
}

} // namespace morvel::test
