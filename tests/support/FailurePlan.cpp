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
static_assert(std::size(kNames) == static_cast<std::size_t>(Operation::StartProgram) + 1);

} // namespace

bool FailurePlan::Fails(Operation kind, const std::string& what)
{
    counted_.push_back({kind, std::string(kNames[static_cast<std::size_t>(kind)]) + " " + what});
    return static_cast<int>(counted_.size()) == nth_ || kinds_.count(kind) != 0;
}

std::optional<CountedOperation> FailurePlan::NthFailure() const
{
    if (nth_ <= 0 || static_cast<int>(counted_.size()) < nth_)
        return std::nullopt;
    return counted_[static_cast<std::size_t>(nth_ - 1)];
}

} // namespace morvel::test
