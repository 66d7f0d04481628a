#include "update/ProgramTries.h"

#include "download/HttpError.h"
#include "download/ResponseHead.h"
#include "platform/RunStop.h"
#include "update/IncomingProgram.h"
#include "update/KeptDownload.h"
#include "update/ProgramFetcher.h"
#include "update/RetryPacing.h"
#include "update/RetrySchedule.h"
#include "update/RunRecord.h"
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
        return {};
    }
}

std::string WaitInWords(std::chrono::milliseconds wait)
{
    const auto tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The failure being handled, sorted, and what the schedule makes of it.
struct Judged
{
    FailedTry Failed;
    RetryStep Next;

    // The try's words for the record, with the wait before the next when there is one.
    std::string Note() const
    {
        return Failed.Note +
               (Next.Again && Next.Wait.count() > 0 ? ", waited " + WaitInWords(Next.Wait) : "");
    }
};

// Must be called while a try's failure is being handled.
Judged JudgeFailure(RetryPacing& pacing, std::int64_t had, int triesInRow, std::chrono::milliseconds waited)
{
    FailedTry failed = Sort(std::current_exception(), had);
    const RetryStep next = NextTry({.TriesMade = triesInRow,
                                    .Last = failed.Kind,
                                    .RetryAfter = failed.RetryAfter,
                                    .Draw = pacing.Draw(),
                                    .Waited = waited});
    return {std::move(failed), next};
}

// The tries of one run, and what they know of the file.
class Tries
{
  public:
    Tries(const UpdateContext& run, const std::string& url, IncomingProgram& download,
          std::optional<ResumePoint> point, KeptDownload& kept, RunRecord& record)
        : run_(run), url_(url), download_(download), point_(std::move(point)), kept_(kept), record_(record)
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
    void Try();
    std::int64_t Answered(const ResponseHead& head, const FetchTry& request);
    void BeginAgain();
    void KeepForNextRun();

    const UpdateContext& run_;
    const std::string& url_;
    IncomingProgram& download_;
    std::optional<ResumePoint> point_;
    KeptDownload& kept_;
    RunRecord& record_;
};

void Tries::Run()
{
    std::chrono::milliseconds waited{0};
    std::int64_t furthest = download_.Size(); // the most of the file any try had brought
    int inRow = 0;                            // tries since the last that got further
    for (record_.Tries = 1;; ++record_.Tries) {
        try {
            Try();
            kept_.Forget(); // the file is whole: nothing is left to go on with
            return;
        } catch (const RunInterrupted&) { // the run ends now, keeping what it has as a last try would
            KeepForNextRun();
            throw;
        } catch (...) { // sorted below: a failure another try may get past is not the run's end
            const std::int64_t had = download_.Size();
            inRow = had >= furthest + kProgressBytes ? 1 : inRow + 1;
            furthest = std::max(furthest, had);
            const Judged judged = JudgeFailure(run_.Pacing, had, inRow, waited);
            if (!judged.Next.Again) {
                if (judged.Failed.Kind != TryFailure::Final || record_.Tries > 1)
                    record_.TryNotes.push_back(judged.Note());
                KeepForNextRun();
                throw;
            }
            record_.TryNotes.push_back(judged.Note());
            if (judged.Failed.Kind == TryFailure::StartOver)
                point_.reset();
            run_.Window.ShowRetrying(inRow + 1, kMaximumTries);
            try {
                run_.Pacing.Wait(judged.Next.Wait);
            } catch (const RunInterrupted&) { // stopped in the wait: said, then as in a try
                record_.TryNotes.back() =
                    judged.Failed.Note + ", stopped in a wait of " + WaitInWords(judged.Next.Wait);
                KeepForNextRun();
                throw;
            }
            waited += judged.Next.Wait;
        }
    }
}

// One request: for the rest of the file when part of it is here and the server can be asked for the
// same file, else for the whole of it.
void Tries::Try()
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
    run_.Client.Get(url_, download_, record_.Route, request);
    // A client that never showed the head gave no sign of where its body began.
    if (request.From > 0 && !answered)
        throw std::logic_error("the answer to a request for part of the file was not shown");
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
        run_.Window.ShowResuming(request.From);
        return request.From;
    }
    if (head.StatusCode == 206)
        throw std::runtime_error("the server answered 206 to a request for the whole file");
    // The whole file, perhaps another version of it: nothing of what came before is kept.
    if (download_.Size() > 0)
        BeginAgain();
    point_ = ResumePointOf(head);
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
        point_ && download_.Size() > 0 ? download_.KeepForLater() : std::nullopt;
    if (stored && *stored > 0 && *stored < point_->Length)
        kept_.Describe(download_.FileName(), *point_, *stored);
    else
        kept_.Forget();
}

} // namespace

void FetchWithTries(const UpdateContext& run, const std::string& url, IncomingProgram& download,
                    std::optional<ResumePoint> point, KeptDownload& kept, RunRecord& record)
{
    Tries tries(run, url, download, std::move(point), kept, record);
    tries.Run();
}

MemoryStream FetchCompanionWithTries(const UpdateContext& run, const std::string& url, RunRecord& record)
{
    std::chrono::milliseconds waited{0};
    for (int tries = 1;; ++tries) {
        MemoryStream fetched;
        try {
            run.Client.GetQuietly(url, fetched, record.Route);
            return fetched;
        } catch (...) { // sorted below, as a try of the program is
            const Judged judged = JudgeFailure(run.Pacing, fetched.Size(), tries, waited);
            if (!judged.Next.Again)
                throw;
            record.TryNotes.push_back("signature: " + judged.Note());
            run.Pacing.Wait(judged.Next.Wait);
            waited += judged.Next.Wait;
        }
    }
}

} // namespace morvel
