#pragma once

#include "download/body/MemoryStream.h"
#include "platform/OutputStream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace morvel {

class HttpClient;
class TransferObserver;
struct ResponseHead;

// One request of the update's GET: the part of the file it asks for, and the look at the answer's head
// before the body.
struct FetchTry
{
    // Above 0: the request asks for the file from this byte on (Range), and only while the file is still
    // the one IfRange names.
    std::int64_t From = 0;
    std::string IfRange;
    // Called with the final 2xx head before any byte of its body reaches the content. Returns how many
    // bytes of the file came before this body (From when the answer goes on from there, else 0), which
    // the window counts as done; raises to refuse the answer, whose body is then left unread.
    std::function<std::int64_t(const ResponseHead&)> OnHead;
    // Called before each request goes out, redirects included; may raise to keep it from going.
    std::function<void()> OnRequest;
    // What remains of the time the run gives the GET, asked before each connect and read
    // (HttpClient::GetOptions::TimeLeft); empty for no bound of the run's.
    std::function<std::chrono::milliseconds()> TimeLeft;
    // Called as the window is told that a body's read ended, after which it pauses.
    std::function<void()> OnBodyEnd;
};

// The HTTP GET as the update run uses it.
class ProgramFetcher
{
  public:
    virtual ~ProgramFetcher() = default;
    // Puts the client's run-time settings in place before the GET.
    virtual void ApplyRunTimeSettings() = 0;
    // Fetches url, or the part of it that request asks for, into content as it arrives; raises on any
    // failure. route says how the GET's last request went, for the record ("via proxy HOST:PORT from
    // VARIABLE", empty when direct): it is written as each request goes out, so that it tells the truth
    // after a failure too.
    virtual void Get(const std::string& url, OutputStream& content, std::string& route,
                     const FetchTry& request) = 0;
    // The same without reporting anything to the window, for a small second file that goes with the
    // download (at most 64 KiB), whose fetch must not change what the window shows; of request, only
    // OnRequest and TimeLeft apply.
    virtual void GetQuietly(const std::string& url, MemoryStream& content, std::string& route,
                            const FetchTry& request)
    {
        FetchTry quiet;
        quiet.OnRequest = request.OnRequest;
        quiet.TimeLeft = request.TimeLeft;
        Get(url, content, route, quiet);
    }
};

// The real client, with the settings the update run needs; its GETs (not the quiet ones) are told to
// observer.
class HttpProgramFetcher final : public ProgramFetcher
{
  public:
    HttpProgramFetcher(HttpClient& http, TransferObserver& observer) : http_(http), observer_(observer) {}
    void ApplyRunTimeSettings() override;
    void Get(const std::string& url, OutputStream& content, std::string& route,
             const FetchTry& request) override;
    void GetQuietly(const std::string& url, MemoryStream& content, std::string& route,
                    const FetchTry& request) override;

  private:
    HttpClient& http_;
    TransferObserver& observer_;
};

} // namespace morvel
