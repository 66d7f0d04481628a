// Throughput and peak memory of one GET, its body counted and dropped, for each body framing and a few
// sizes. The server runs in a child process, so the figures are the client's own.
#include "bench/http/CountingSink.h"
#include "download/HttpClient.h"
#include "tests/support/ScriptedServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using morvel::test::HttpReply;
using morvel::test::ScriptedResponse;
using morvel::test::ScriptedServer;

constexpr std::int64_t kMiB = 1024 * 1024;
// The server writes the body as repeats of one block, so it never holds the whole body.
constexpr std::int64_t kBlockSize = kMiB;
// Chunk size of the chunked framing, about what common servers use.
constexpr std::size_t kChunkSize = 16 * 1024;

enum class Framing { DeclaredLength, Chunked, UntilClose };

const char* Name(Framing framing)
{
    switch (framing) {
    case Framing::DeclaredLength:
        return "declared length";
    case Framing::Chunked:
        return "chunked";
    case Framing::UntilClose:
        return "until close";
    }
    return "";
}

ScriptedResponse ResponseFor(Framing framing, std::int64_t size)
{
    const std::string data(static_cast<std::size_t>(kBlockSize), 'x');
    const std::int64_t blocks = size / kBlockSize;
    ScriptedResponse response;
    switch (framing) {
    case Framing::DeclaredLength:
        response.Send(HttpReply(200, "OK", {{"Content-Length", std::to_string(size)}}))
            .SendRepeated(data, blocks);
        break;
    case Framing::Chunked: {
        char sizeLine[32];
        std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", kChunkSize);
        std::string block;
        for (std::size_t at = 0; at < data.size(); at += kChunkSize)
            block += sizeLine + data.substr(at, kChunkSize) + "\r\n";
        response.Send(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}))
            .SendRepeated(block, blocks)
            .Send("0\r\n\r\n");
        break;
    }
    case Framing::UntilClose:
        response.Send(HttpReply(200, "OK")).SendRepeated(data, blocks).Close();
        break;
    }
    return response;
}

// A field of /proc/self/status in KiB, e.g. "VmHWM".
std::int64_t StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// Starts the peak resident size afresh from the current one.
void ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// A server in a child process that answers `runs` requests with the same response; it ends when the
// parent closes the pipe. Forked before this process has any thread.
class ServerProcess
{
  public:
    ServerProcess(Framing framing, std::int64_t size, int runs)
    {
        int toParent[2], fromParent[2];
        if (::pipe(toParent) != 0 || ::pipe(fromParent) != 0)
            throw std::runtime_error("cannot create pipes for the bench server");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toParent[0]);
            ::close(fromParent[1]);
            {
                ScriptedServer server(std::vector<ScriptedResponse>(static_cast<std::size_t>(runs),
                                                                    ResponseFor(framing, size)));
                const std::uint16_t port = server.Port();
                if (::write(toParent[1], &port, sizeof port) != sizeof port)
                    std::_Exit(1);
                char ignored = 0;
                while (::read(fromParent[0], &ignored, 1) > 0) {
                }
            }
            std::_Exit(0);
        }
        ::close(toParent[1]);
        ::close(fromParent[0]);
        toChild_ = fromParent[1];
        if (::read(toParent[0], &port_, sizeof port_) != sizeof port_)
            throw std::runtime_error("the bench server did not start");
        ::close(toParent[0]);
    }
    ~ServerProcess()
    {
        ::close(toChild_);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint16_t Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace

int main()
{
    const std::vector<std::int64_t> sizes = {1 * kMiB, 64 * kMiB, 256 * kMiB};
    const Framing framings[] = {Framing::DeclaredLength, Framing::Chunked, Framing::UntilClose};
    std::printf("%-16s %9s %10s %14s\n", "framing", "body MiB", "MB/s", "peak RSS MiB");
    for (const Framing framing : framings) {
        for (const std::int64_t size : sizes) {
            const int runs = size <= 16 * kMiB ? 20 : 5;
            ServerProcess server(framing, size, runs);
            const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/file.exe";
            morvel::SystemNetwork network;
            morvel::HttpClient http{network};
            double bestSeconds = 1e9;
            std::int64_t peakKiB = 0;
            for (int run = 0; run < runs; ++run) {
                // A fresh connection per run, as the update run makes one.
                http.Disconnect();
                ResetPeak();
                morvel::bench::CountingSink content;
                const auto start = std::chrono::steady_clock::now();
                http.Get(url, content);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                peakKiB = std::max(peakKiB, StatusKiB("VmHWM"));
                if (content.Size() != size) {
                    std::fprintf(stderr, "%s %lld: got %lld bytes\n", Name(framing),
                                 static_cast<long long>(size), static_cast<long long>(content.Size()));
                    return 1;
                }
                bestSeconds = std::min(bestSeconds, took.count());
            }
            const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
            const double bodyMiB = static_cast<double>(size) / static_cast<double>(kMiB);
            std::printf("%-16s %9.0f %10.0f %14.1f\n", Name(framing), bodyMiB,
                        static_cast<double>(size) / bestSeconds / 1e6, peakMiB);
            std::fflush(stdout);
        }
    }
    return 0;
}
