#include "update/UpdateSequence.h"

#include "download/MemoryStream.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLauncher.h"
#include "update/DownloadClient.h"
#include "update/ProgramReplacement.h"
#include "update/UpdateWindow.h"

#include <memory>
#include <stdexcept>

namespace morvel {
namespace {

// The GET, then the write. An empty body (a 204, a declared length of 0, the redirect limit reached)
// is no program and counts as a failed transfer, so nothing is moved or written.
void Transfer(const UpdateRun& run, MemoryStream& buffer)
{
    const LaunchSettings& settings = run.Settings;
    const std::string url = settings.DownloadUrl();
    run.Client.Get(url, buffer);
    if (buffer.Size() == 0)
        throw std::runtime_error("nothing fetched from " + url);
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
