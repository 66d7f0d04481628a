#pragma once

#include "platform/HeldWait.h"
#include "update/ProgramReplacement.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel {

// What one update run did, gathered as it goes, for the one line that tells a deployer at the run's end.
struct RunRecord
{
    // The notes of failed tries the line shows, the last ones; the rest are counted.
    static constexpr std::size_t kShownTryNotes = 4;

    enum class Result {
        Refused, // the names are refused (Refusal says why): nothing fetched, written or started
        Updated,
        Failed,
    };
    enum class TargetAfter {
        File,
        Folder,
        None,
    };
    enum class Start {
        Nothing,
        Started,
        CouldNotStart,
    };

    enum class Refusal {
        LeavesWorkingFolder,
        NoProgramName, // the stem is empty, or a folder
    };

    Result Outcome = Result::Failed;
    Refusal Refused = Refusal::LeavesWorkingFolder;
    std::string RemoteName;    // as the caller gave it, for a refusal's words
    std::string WorkingFolder; // absolute, for a run that found no program file; may be empty
    std::string Target;
    std::string Backup;
    std::string Url;
    std::string Failure;        // Failed: the message of the failure
    bool Unchecked = false;     // the transfer began with no check asked for: the status alone decided
    std::string TrustedComment; // Updated under a minisign signature: its trusted comment
    std::string Route;          // "via proxy HOST:PORT from VARIABLE", or empty when the GET went direct
    std::int64_t Bytes = 0;
    // What a failed try met, and the wait after it (0 when there was none).
    struct TryNote
    {
        std::string What;
        std::chrono::milliseconds Waited{0};
        bool WaitCut = false; // the run was stopped in that wait
    };
    int Tries = 0;    // the GETs of the run, the program's and its signature's, the first included
    int Requests = 0; // the requests the GETs sent, redirects included
    // Of each failed try that another followed, and of the last one when there were others.
    std::vector<TryNote> TryNotes;
    std::string NoMoreTries;    // why no further try was made, when the count of tries does not say it
    std::int64_t ResumedAt = 0; // the byte the last try's body went on from, 0 when it came whole
    std::chrono::steady_clock::duration Took{}; // from the request to the new program in place
    BackupOutcome Kept = BackupOutcome::NoOldProgram;
    TargetAfter After = TargetAfter::None;
    Start Started = Start::Nothing;
    int LeftoversRemoved = 0;   // temporary files and descriptions of partial downloads, each one file
    std::vector<HeldWait> Held; // the steps that waited for a file another program held
    // The work of the copy with administrator rights that did the update for this run, in the copy's own
    // words (its WorkLine); empty when this run did its own.
    std::string ByAdministrator;
    // What the system asked that ended the run before its end ("SIGTERM"), or empty.
    std::string StoppedBy;

    // The record in plain words, without the program's name in front, for instance
    //   updated app.exe from http://host/dir/app.2.exe (4.2 MB, 0.8 s); not checked;
    //   old program kept as app.bak; started app.exe
    // and, after a minisign signature held, "signed: " and its trusted comment in place of "not checked".
    // A download that took more than one try, or went on from part of the file, says so after its
    // size and time or its failure: "resumed at 812.3 MB; after 3 tries (reset at 512.0 MB, waited 0.4 s;
    // 503, waited 2.3 s)", the signature's tries counted with the program's ("signature: reset at 0 bytes,
    // waited 0.5 s"); ", 40 requests" after the tries when redirects made more; only the last
    // kShownTryNotes notes, after "12 tries before, waited 9.3 s"; then "not tried again: " and
    // NoMoreTries, when it is set.
    // A GET through a proxy says so after the URL ("... app.2.exe via proxy 10.0.0.1:3128 from https_proxy
    // (4.2 MB, ...") or, when it failed, after the failure.
    // Each step that waited for a file another program held adds "; waited 0.6 s for app.exe (rename into
    // place), held by another program" at the end.
    // Bytes that would break the line or are not UTF-8 (and "\"), and the bytes of line separators and
    // bidirectional controls, are written as \xHH.
    // A run whose update a copy with administrator rights did says so first: "with administrator rights:
    // updated app.exe from ...; old program kept as app.bak; started app.exe".
    // A run the system stopped says so first, and what it had done: "ended by SIGTERM before the update
    // was done: after 2 tries (reset at 1.0 MB, waited 0.4 s); kept app.exe; nothing started", or "ended
    // by SIGTERM after the update: updated app.exe from ...; nothing started"; after an update by a copy
    // with administrator rights, whose own words say how far it got, "ended by SIGTERM: with administrator
    // rights: ...; nothing started".
    std::string Line() const;
    // The line less what was started: what a copy with administrator rights, which starts nothing, tells
    // the run that asked for it.
    std::string WorkLine() const;

  private:
    std::string LineOf(bool withStart) const;
};

// The records of runs that never reached the update.
std::string RecordWithoutArguments();
std::string RecordClosedBeforeUpdate();
std::string RecordOfStopByFailure(); // a failure escaped the update and went to the error box
std::string RecordOfFailedStartUp(const std::string& message);
std::string RecordOfStopBeforeUpdate(const std::string& cause); // the system stopped the run first

// A size in plain words: "512 bytes", "4.2 kB", "4.2 MB", "1.5 GB" (powers of 1000).
std::string SizeInWords(std::int64_t bytes);

} // namespace morvel
