#pragma once

#include "download/body/MemoryStream.h"
#include "update/ResumeRules.h"

#include <optional>
#include <string>

namespace morvel {

class IncomingProgram;
class KeptDownload;
class TryBudget;
struct RunRecord;
struct UpdateContext;

// Fetches url into download, trying again while another try may succeed (NextTry): a try after part of
// the body was written asks only for the rest, of the very same file (ResumePointOf, ContinuesAt), and
// the file begins again whenever the server sends it whole. point is where a former run left the file,
// when it left one. Each part of the file known to be on disk is described in kept, so that a run
// killed at any instant leaves what the next can go on with; when the tries end in failure, what was
// fetched is kept the same way, and the last failure raised. The tries spend budget, which ends them
// too. The window is told each wait and resume, the record each failed try.
void FetchWithTries(const UpdateContext& run, const std::string& url, IncomingProgram& download,
                    std::optional<ResumePoint> point, KeptDownload& kept, TryBudget& budget,
                    RunRecord& record);

// Fetches url, a small file that goes with the download such as its signature, without a word to the
// window, trying again as the download itself does, within what remains of the same budget: a signature
// lost to a reset must not cost the file fetched before it. What each failed try met goes to the record
// with the program's tries.
MemoryStream FetchCompanionWithTries(const UpdateContext& run, const std::string& url, TryBudget& budget,
                                     RunRecord& record);

} // namespace morvel
