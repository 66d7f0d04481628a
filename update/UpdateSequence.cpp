#include "update/UpdateSequence.h"

#include "download/ShownUrl.h"
#include "download/body/MemoryStream.h"
#include "platform/AdministratorRights.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/ProcessLauncher.h"
#include "platform/RunStop.h"
#include "update/ElevationDecision.h"
#include "update/FailureText.h"
#include "update/IncomingProgram.h"
#include "update/InstallerKey.h"
#include "update/KeptDownload.h"
#include "update/ProgramCheck.h"
#include "update/ProgramFetcher.h"
#include "update/ProgramReplacement.h"
#include "update/ProgramTries.h"
#include "update/RetryPacing.h"
#include "update/TryBudget.h"
#include "update/UpdateWindow.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvel {
namespace {

// The last path component of the name the caller asked for: what minisign writes as the signed file's
// name.
std::string_view FileNameOf(const std::string& remoteName)
{
    const std::size_t slash = remoteName.rfind('/');
    return slash == std::string::npos ? std::string_view(remoteName)
                                      : std::string_view(remoteName).substr(slash + 1);
}

// The minisign signature the caller asked for, fetched from beside the download without a word to the
// window (and tried again as the download is), and checked against the BLAKE2b-512 computed as the bytes
// passed or, for a legacy signature of the bytes themselves, against the whole file as written, read back
// from the disk. Returns the trusted comment; the record is told how its requests went.
std::string VerifyMinisignOf(const UpdateContext& run, const ProgramCheck& check, const std::string& url,
                             const std::string& shownUrl, IncomingProgram& download, TemporaryFile& written,
                             TryBudget& budget, RunRecord& record)
{
    const MemoryStream fetched = FetchCompanionWithTries(run, url + ".minisig", budget, record);
    // A fetch that ended with nothing (an empty answer, or redirects up to the limit) is no malformed
    // signature: it is none at all.
    if (fetched.View().empty())
        throw std::runtime_error("nothing fetched from " + shownUrl + ".minisig");
    const MinisignSignature signature = MinisignSignature::Parse(fetched.View(), shownUrl);
    const std::array<unsigned char, 64> digest = download.Blake2b512Digest();
    const std::string_view signedBytes =
        signature.Prehashed ? std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())
                            : written.Content();
    VerifyMinisign(check.Key, signature, signedBytes, FileNameOf(run.Settings.RemoteName), shownUrl);
    return signature.TrustedComment;
}

// Clears what killed runs left (but for a partial download kept for this address), then the GET straight
// into a temporary file beside the target, going on with the kept one when there is one and trying again
// while another try may succeed, then the checks and the replacement. An empty body (a 204, a declared
// length of 0, the redirect limit reached) is no program and counts as a failed transfer, so nothing is
// moved or put in place; so does a body that fails a check the caller asked for, and a check that is
// malformed or unknown stops the run before the GET. Whatever fails, the temporary file goes with the
// IncomingProgram, unless it is kept for the next run.
void Transfer(const UpdateContext& run, const std::string& url, const std::string& target,
              const std::string& backup, const ProgramCheck& check, RunRecord& record)
{
    FileSystem& files = run.Files;
    record.Unchecked = check.Of == ProgramCheck::Kind::None;
    // Taken before the GET: should another run put its download at the target meanwhile, that one is
    // never mistaken for the program to keep.
    const std::optional<FileIdentity> oldProgram =
        files.FileExists(target) ? files.IdentityOf(target) : std::nullopt;
    // Only a download checked whole may go on from bytes a former run fetched (see KeptDownload).
    KeptDownload kept(files, target, url, !record.Unchecked, run.Pacing.Now());
    record.LeftoversRemoved =
        files.RemoveLeftoverTemporaries(target, kept.Found() ? kept.Found()->FileName : std::string());

    const auto began = std::chrono::steady_clock::now();
    IncomingProgram download(files, target,
                             check.Of == ProgramCheck::Kind::Sha256     ? IncomingProgram::Hashed::Sha256
                             : check.Of == ProgramCheck::Kind::Minisign ? IncomingProgram::Hashed::Blake2b512
                                                                        : IncomingProgram::Hashed::None,
                             kept.Found() ? &*kept.Found() : nullptr);
    std::optional<ResumePoint> point;
    if (download.KeptBytes() > 0) {
        point = kept.Found()->Point;
    } else if (kept.Found()) {
        // The partial file could not be gone on with: it goes with the other leftovers.
        kept.Forget();
        record.LeftoversRemoved += files.RemoveLeftoverTemporaries(target);
    }
    record.LeftoversRemoved += kept.LeftoversRemoved();
    // One budget for every GET of the run, the signature's too.
    TryBudget budget(run.Pacing, record);
    FetchWithTries(run, url, download, point, kept, budget, record);
    // The address as every failure below names it: without its password.
    const std::string shownUrl = ShownUrl(url);
    if (download.Size() == 0)
        throw std::runtime_error("nothing fetched from " + shownUrl);
    if (check.Of == ProgramCheck::Kind::Sha256)
        VerifyPin(check, download.Sha256Digest(), shownUrl);
    TemporaryFile& written = download.Finish();
    if (check.Of == ProgramCheck::Kind::Minisign)
        record.TrustedComment =
            VerifyMinisignOf(run, check, url, shownUrl, download, written, budget, record);
    // The last moment a stop may end the update: the replacement, short and never leaving the program
    // file absent, runs to its end.
    RaiseIfStopRequested();
    record.Kept = ReplaceProgramFile(files, target, backup, oldProgram, written);
    record.Bytes = download.Size();
    record.Took = std::chrono::steady_clock::now() - began;
    record.Outcome = RunRecord::Result::Updated;
}

// Notes the failure being handled in record: a stop the system asked for by its cause, any other by its
// message.
void NoteFailure(RunRecord& record)
{
    try {
        throw;
    } catch (const RunInterrupted& stop) {
        record.StoppedBy = stop.Request.Cause;
    } catch (...) { // every other failure is told by its message
        record.Failure = FailureMessage(std::current_exception());
    }
}

// What a copy with administrator rights did, for the run that asked for it. A record that cannot be
// told is told by its absence there.
void TellAskingRun(AdministratorRights& rights, const RunRecord& record)
{
    try {
        rights.TellAskingRun(record.WorkLine());
    } catch (...) { // the asking run says that no record came; this copy has nothing more to do
    }
}

// In a copy with administrator rights: the release the installer's key signed, whatever check the
// caller named, for the caller is whoever started the copy. Elsewhere the caller's check.
ProgramCheck CheckOfRun(const UpdateContext& run, bool copy)
{
    if (!copy)
        return ProgramCheck::FromArgument(run.Settings.CheckArgument);
    ProgramCheck check;
    check.Of = ProgramCheck::Kind::Minisign;
    check.Key = ReadInstallerKey(*run.Rights);
    return check;
}

// The update done here, or by a copy with administrator rights where this user cannot replace the program
// file; its failures raise as the transfer's do.
void UpdateHereOrByAdministrator(const UpdateContext& run, const std::string& url, const std::string& target,
                                 const std::string& backup, RunRecord& record)
{
    if (run.Rights == nullptr)
        return Transfer(run, url, target, backup, CheckOfRun(run, false), record);
    // Asked before the GET, so that nothing is fetched that could not be put in place.
    AdministratorRights& rights = *run.Rights;
    const bool copy = run.Settings.IsAdministratorCopy();
    ElevationFacts facts{rights.MayReplace(target), rights.Elevated(), copy};
    std::string keyRefusal;
    if (!facts.MayReplace && !facts.Elevated && !copy) {
        facts.InOwnFolder = rights.InOwnFolder(target);
        try {
            ReadInstallerKey(rights);
            facts.KeyTrusted = true;
        } catch (const std::exception& error) { // the refusal below names it
            keyRefusal = error.what();
        }
    }
    switch (DecideElevation(facts)) {
    case Elevation::UpdateHere:
        return Transfer(run, url, target, backup, CheckOfRun(run, copy), record);
    case Elevation::RefuseOutsideOwnFolder:
        throw std::runtime_error(kOutsideOwnFolder);
    case Elevation::RefuseWithoutKey:
        throw std::runtime_error(WithoutKey(keyRefusal));
    case Elevation::AskAdministratorCopy:
        break;
    }
    const AdministratorCopy copied = rights.RunCopy(run.Settings.Arguments());
    if (copied.Declined)
        throw std::runtime_error(kAdministratorDeclined);
    if (!copied.Record || copied.Record->empty())
        throw std::runtime_error("the copy with administrator rights ended with status " +
                                 std::to_string(copied.ExitStatus) + " and told no record");
    record.ByAdministrator = *copied.Record;
}

} // namespace

void PrepareDisplay(UpdateWindow& window)
{
    window.SetBarMax(100);
    window.SetBarPosition(0);
    window.ShowDownloadLine();
    window.ShowBar();
    window.ShowUpdateCaption();
}

RunRecord RunUpdateSequence(const UpdateContext& run)
{
    UpdateWindow& window = run.Window;
    window.DisableStartTimer();
    PrepareDisplay(window);

    const LaunchSettings& settings = run.Settings;
    // Only a run that can tell the asking run what it did acts as a copy.
    const bool copy = run.Rights != nullptr && settings.IsAdministratorCopy();
    // A copy works on the program file of that name in its own folder, whatever folder its caller named.
    const std::string target = copy ? LastNameOf(settings.TargetPath()) : settings.TargetPath();
    const std::string backup = copy ? LastNameOf(settings.BackupPath()) : settings.BackupPath();
    const std::string url = settings.DownloadUrl();
    RunRecord record;
    record.Target = target;
    record.Backup = backup;
    record.Url = url;
    record.RemoteName = settings.RemoteName;
    const bool noProgramName = settings.StemNamesNoFile();
    if (noProgramName || settings.NamesLeaveWorkingFolder()) {
        record.Outcome = RunRecord::Result::Refused;
        record.Refused =
            noProgramName ? RunRecord::Refusal::NoProgramName : RunRecord::Refusal::LeavesWorkingFolder;
        window.Close();
        return record;
    }
    bool setUp = false;
    try {
        RaiseIfStopRequested();
        // Before anything reads the environment or the folder: the asking run's variables, in the copy's
        // own folder.
        if (copy)
            run.Rights->JoinAskingRun(settings.CopyChannel);
        if (copy && target.find(':') != std::string::npos)
            throw std::runtime_error("the program file " + target + " is no plain file name");
        record.WorkingFolder = run.Files.WorkingFolder();
        run.Client.ApplyRunTimeSettings();
        setUp = true;
        try {
            UpdateHereOrByAdministrator(run, url, target, backup, record);
        } catch (...) { // a failed transfer is silent: whatever program stands at the target is started
            NoteFailure(record);
        }
    } catch (...) { // setting up the download failed; the user is told below, after the region
        NoteFailure(record);
    }
    // A stop asked for while the update finished is still one: nothing is started after it.
    if (const std::optional<StopRequest> stop = StopRequested(); stop && record.StoppedBy.empty())
        record.StoppedBy = stop->Cause;
    const bool stopped = !record.StoppedBy.empty();
    // A copy's failures go to the run that asked for it; one that cannot reach that run ends without a word,
    // for whoever started it is no person waiting.
    if (!setUp && !copy && !stopped)
        window.ShowSetUpFailure();

    FileSystem& files = run.Files;
    if (files.FileExists(target)) {
        record.After = RunRecord::TargetAfter::File;
        if (!copy && !stopped)
            record.Started = run.Launcher.StartProgram(target) ? RunRecord::Start::Started
                                                               : RunRecord::Start::CouldNotStart;
    } else if (files.IsFolder(target)) {
        record.After = RunRecord::TargetAfter::Folder;
    }
    record.Held = files.HeldWaits();
    for (HeldWait& wait : run.Launcher.HeldWaits())
        record.Held.push_back(std::move(wait));
    if (copy)
        TellAskingRun(*run.Rights, record);
    window.Close();
    return record;
}

} // namespace morvel
