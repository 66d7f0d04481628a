#include "update/ProgramTries.h"

#include "download/HttpError.h"
#include "download/ResponseHead.h"
#include "download/ShownUrl.h"
#include "platform/RunStop.h"
#include "update/IncomingProgram.h"
#include "update/KeptDownload.h"
#include "update/ProgramFetcher.h"
#include "update/RetrySchedule.h"
#include "update/RunRecord.h"
#include "update/TryBudget.h"
#include "update/UpdateSequence.h"
#include "update/UpdateWindow.h"

#include <algorithm>
#include <stdexcept>

namespace morvel {
namespace {

// The server answered a request for the rest of the file with something else than that rest.
class RangeNotContinued : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// What a failed try tells of the next, and its words for the record.
struct FailedTry
{
    TryFailure Kind = TryFailure::Final;
    std::optional<std::chrono::seconds> RetryAfter;
    std::string Note;
};

bool IsRetriedStatus(int code)
{
    return code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
}

// Sorts the failure of a try that had fetched `had` bytes of the file when it ended.
FailedTry Sort(std::exception_ptr failure, std::int64_t had)
{
    const std::string at = " at " + SizeInWords(had);
    try {
        std::rethrow_exception(failure);
    } catch (const RangeNotContinued&) {
        return {TryFailure::StartOver, std::nullopt, "no resume" + at};
    } catch (const PastDeclaredLength&) {
        return {TryFailure::StartOver, std::nullopt, "no resume" + at};
    } catch (const RequestsSpent&) {
        return {TryFailure::Final, std::nullopt, "requests spent"};
    } catch (const HttpStatusError& status) {
        const int code = status.Code();
        FailedTry sorted{TryFailure::Final, std::nullopt, std::to_string(code)};
        if (code == 416)
            sorted.Kind = TryFailure::StartOver;
        else if (IsRetriedStatus(code) && !status.ProxyRefusal()) {
            sorted.Kind = TryFailure::Transient;
            sorted.RetryAfter = status.RetryAfter();
        }
        return sorted;
    } catch (const ConnectionResetError&) {
        return {TryFailure::Transient, std::nullopt, "reset" + at};
    } catch (const NetworkTimeoutError&) {
        return {TryFailure::Transient, std::nullopt, "timed out" + at};
    } catch (const ConnectionLostError&) {
        return {TryFailure::Transient, std::nullopt, "cut off" + at};
    } catch (const TransientNetworkError&) {
        return {TryFailure::Transient, std::nullopt, "no connection"};
    } catch (...) { // every other failure ends the run: the caller's mistakes, refusals, local files
        return {TryFailure::Final, std::nullopt, "failed"};
    }
}

// The failure being handled, sorted, and what the schedule makes of it.
struct Judged
{
    FailedTry Failed;
    RetryStep Next;
};

// Must be called while a try's failure is being handled.
Judged JudgeFailure(TryBudget& budget, std::int64_t had, int triesInRow)
{
    FailedTry failed = Sort(std::current_exception(), had);
    const RetryStep next = NextTry(budget.After(failed.Kind, failed.RetryAfter, triesInRow));
    return {std::move(failed), next};
}

// Tells the record of a failed try, prefix in front of its words: a try another follows with the wait
// before it, the last only when there were others, and why no other followed when the count does not
// say it.
void Note(RunRecord& record, const Judged& judged, const std::string& prefix)
{
    if (judged.Next.Again || !record.TryNotes.empty())
        record.TryNotes.push_back({prefix + judged.Failed.Note,
                                   judged.Next.Again ? judged.Next.Wait : std::chrono::milliseconds(0)});
    if (!judged.Next.Again && judged.Next.StopTold)
        record.NoMoreTries = judged.Next.Stop;
}

// Counts each request of a try in the run's budget, which keeps it from going once the run has sent all
// it may.
void Spend(FetchTry& request, TryBudget& budget, const std::string& url)
{
    request.OnRequest = [&budget, shown = ShownUrl(url)] { budget.BeginRequest(shown); };
}

// The tries of one run, and what they know of the file.
class Tries
{
  public:
    Tries(const UpdateContext& run, const std::string& url, IncomingProgram& download,
          std::optional<ResumePoint> point, KeptDownload& kept, TryBudget& budget, RunRecord& record)
        : run_(run), url_(url), download_(download), point_(std::move(point)), kept_(kept), budget_(budget),
          record_(record)
    {
        download_.OnStored = [this](std::int64_t stored) {
            if (point_)
                kept_.Describe(download_.FileName(), *point_, stored);
        };
    }
    ~Tries() { download_.OnStored = nullptr; }
    Tries(const Tries&) = delete;
    Tries& operator=(const Tries&) = delete;

    void Run();

  private:
    void Try(int& bodies);
    std::int64_t Answered(const ResponseHead& head, const FetchTry& request);
    void BeginAgain();
    void KeepForNextRun();

    const UpdateContext& run_;
    const std::string& url_;
    IncomingProgram& download_;
    std::optional<ResumePoint> point_;
    KeptDownload& kept_;
    TryBudget& budget_;
    RunRecord& record_;
};

void Tries::Run()
{
    std::int64_t furthest = download_.Size(); // the most of the file any try had brought
    int inRow = 0;                            // tries since the last that got further
    for (;;) {
        budget_.BeginTry();
        int bodies = 0; // the bodies this try began, each followed by the window's pause
        try {
            Try(bodies);
            budget_.Holds(download_.Size()); // the last bytes came now: the signature's time runs from here
            kept_.Forget();                  // the file is whole: nothing is left to go on with
            return;
        } catch (const RunInterrupted&) { // the run ends now, keeping what it has as a last try would
            KeepForNextRun();
            throw;
        } catch (...) { // sorted below: a failure another try may get past is not the run's end
            const std::int64_t had = download_.Size();
            inRow = had >= furthest + kProgressBytes ? 1 : inRow + 1;
            furthest = std::max(furthest, had);
            budget_.Holds(had);
            budget_.Paused(bodies * run_.Window.PauseAfterEachBody());
            const Judged judged = JudgeFailure(budget_, had, inRow);
            Note(record_, judged, "");
            if (!judged.Next.Again) {
                KeepForNextRun();
                throw;
            }
            if (judged.Failed.Kind == TryFailure::StartOver)
                point_.reset();
            run_.Window.ShowRetrying(inRow + 1, kMaximumTries);
            try {
                budget_.Wait(judged.Next.Wait);
            } catch (const RunInterrupted&) { // stopped in the wait: said, then as in a try
                record_.TryNotes.back().WaitCut = true;
                KeepForNextRun();
                throw;
            }
        }
    }
}

// One request: for the rest of the file when part of it is here and the server can be asked for the
// same file, else for the whole of it. The file must end with the length its answer declared, whatever
// the framing of the body that brought it.
void Tries::Try(int& bodies)
{
    if (download_.Size() > 0 && !point_)
        BeginAgain();
    FetchTry request;
    if (download_.Size() > 0) {
        request.From = download_.Size();
        request.IfRange = point_->Validator;
    }
    bool answered = false;
    request.OnHead = [&](const ResponseHead& head) {
        answered = true;
        return Answered(head, request);
    };
    Spend(request, budget_, url_);
    request.TimeLeft = [this] {
        budget_.Holds(download_.Size());
        return budget_.TimeLeft();
    };
    request.OnBodyEnd = [&bodies] { ++bodies; };
    run_.Client.Get(url_, download_, record_.Route, request);
    // A client that never showed the head gave no sign of where its body began.
    if (request.From > 0 && !answered)
        throw std::logic_error("the answer to a request for part of the file was not shown");
    if (answered && point_ && download_.Size() != point_->Length)
        throw RangeNotContinued("the file ended after " + std::to_string(download_.Size()) +
                                " bytes of the " + std::to_string(point_->Length) + " declared");
}

// Decides, from the head of a successful answer, where its body goes; returns the bytes of the file
// before it.
std::int64_t Tries::Answered(const ResponseHead& head, const FetchTry& request)
{
    if (request.From > 0 && head.StatusCode == 206) {
        if (!ContinuesAt(head, request.From, *point_))
            throw RangeNotContinued(
                "the server did not send the rest of the file from byte " + std::to_string(request.From) +
                " (Content-Range: " + head.Header("Content-Range").value_or("none") + ")");
        record_.ResumedAt = request.From;
        download_.HoldTo(point_->Length);
        run_.Window.ShowResuming(request.From);
        return request.From;
    }
    if (head.StatusCode == 206)
        throw std::runtime_error("the server answered 206 to a request for the whole file");
    // The whole file, perhaps another version of it: nothing of what came before is kept.
    if (download_.Size() > 0)
        BeginAgain();
    point_ = ResumePointOf(head);
    download_.HoldTo(point_ ? point_->Length : -1);
    record_.ResumedAt = 0;
    return 0;
}

// The bytes so far are of no more use; their description goes first, so that no moment leaves one
// that counts bytes the file no longer holds.
void Tries::BeginAgain()
{
    kept_.Forget();
    download_.StartOver();
}

void Tries::KeepForNextRun()
{
    const std::optional<std::int64_t> stored =
        point_ && download_.Size() > 0 && kept_.ForLaterRuns() ? download_.KeepForLater() : std::nullopt;
    if (stored && *stored > 0 && *stored < point_->Length)
        kept_.Describe(download_.FileName(), *point_, *stored);
    else
        kept_.Forget();
}

} // namespace

void FetchWithTries(const UpdateContext& run, const std::string& url, IncomingProgram& download,
                    std::optional<ResumePoint> point, KeptDownload& kept, TryBudget& budget,
                    RunRecord& record)
{
    Tries tries(run, url, download, std::move(point), kept, budget, record);
    tries.Run();
}

MemoryStream FetchCompanionWithTries(const UpdateContext& run, const std::string& url, TryBudget& budget,
                                     RunRecord& record)
{
    for (int inRow = 1;; ++inRow) {
        budget.BeginTry();
        MemoryStream fetched;
        try {
            FetchTry request;
            Spend(request, budget, url);
            request.TimeLeft = [&budget] { return budget.TimeLeft(); };
            run.Client.GetQuietly(url, fetched, record.Route, request);
            return fetched;
        } catch (...) { // sorted below, as a try of the program is
            const Judged judged = JudgeFailure(budget, fetched.Size(), inRow);
            Note(record, judged, "signature: ");
            if (!judged.Next.Again)
                throw;
            budget.Wait(judged.Next.Wait);
        }
    }
}

} // namespace morvel
