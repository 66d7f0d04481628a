#include "update/UpdateSequence.h"

#include "download/MemoryStream.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLauncher.h"
#include "update/DownloadCheck.h"
#include "update/DownloadClient.h"
#include "update/ProgramReplacement.h"
#include "update/UpdateWindow.h"

#include <memory>
#include <stdexcept>
#include <string_view>

namespace morvel {
namespace {

// The checks the caller asked for, before anything on disk changes: the pinned SHA-256, or the
// signature fetched from beside the download without a word to the window.
void Verify(const UpdateRun& run, const DownloadCheck& check, const std::string& url, const MemoryStream& body)
{
    const auto size = static_cast<std::size_t>(body.Size());
    if (check.Of == DownloadCheck::Kind::Sha256)
        VerifyPin(check, body.Data(), size, url);
    if (check.Of == DownloadCheck::Kind::Ed25519) {
        MemoryStream signature;
        run.Client.GetQuietly(url + ".sig", signature);
        VerifySignature(check, body.Data(), size,
                        std::string_view(signature.Data() == nullptr ? "" : signature.Data(),
                                         static_cast<std::size_t>(signature.Size())),
                        url);
    }
}

// The GET, then the write. An empty body (a 204, a declared length of 0, the redirect limit reached)
// is no program and counts as a failed transfer, so nothing is moved or written; so does a body that
// fails a check the caller asked for, and a malformed check stops the run before the GET.
void Transfer(const UpdateRun& run, MemoryStream& buffer)
{
    const LaunchSettings& settings = run.Settings;
    const DownloadCheck check = DownloadCheck::FromArgument(settings.CheckArgument);
    const std::string url = settings.DownloadUrl();
    run.Client.Get(url, buffer);
    if (buffer.Size() == 0)
        throw std::runtime_error("nothing fetched from " + url);
    Verify(run, check, url, buffer);
    ReplaceProgramFile(run.Files, settings.TargetPath(), settings.BackupPath(), buffer.Data(),
                       static_cast<std::size_t>(buffer.Size()));
}

} // namespace

void PrepareDisplay(UpdateWindow& window)
{
    window.SetBarMax(100);
    window.SetBarPosition(0);
    window.ShowDownloadLine();
    window.ShowBar();
    window.SetCaption("Quendal General Web 3.1.");
}

void RunUpdateSequence(const UpdateRun& run)
{
    UpdateWindow& window = run.Window;
    window.DisableStartTimer();
    PrepareDisplay(window);

    const std::string target = run.Settings.TargetPath();
    bool setUp = false;
    try {
        auto buffer = std::make_unique<MemoryStream>();
        run.Client.ApplyRunTimeSettings();
        setUp = true;
        try {
            Transfer(run, *buffer);
        } catch (...) { // a failed transfer is silent: whatever program stands at the target is started
        }
    } catch (...) { // setting up the download failed; the user is told below, after the region
    }
    if (!setUp)
        window.ShowMessage("Error iniciando la descarga");

    if (run.Files.FileExists(target))
        run.Launcher.StartProgram(target);
    window.Close();
}

} // namespace morvel
