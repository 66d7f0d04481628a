#pragma once

#include "download/MemoryStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace morvel {

enum class TWorkMode
{
    wmRead,
    wmWrite
};

class HttpClient;

// The request settings that become header lines; an empty value leaves its header out.
struct HttpRequestSettings
{
    std::string Accept = "text/html, */*";
    std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    std::string Connection;
    std::string ProxyConnection;
    std::string CacheControl;
};

// A blocking HTTP/1.1 client with at most one connection, reporting its progress through synchronous
// events called on the thread that runs Get or Disconnect.
class HttpClient
{
public:
    HttpClient();
    ~HttpClient(); // closes an open connection without OnDisconnected
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpRequestSettings Request;
    bool AllowCookies = true;
    bool HandleRedirects = false;
    int RedirectMaximum = 15;

    std::function<void(HttpClient& Sender)> OnConnected;
    std::function<void(HttpClient& Sender)> OnDisconnected;
    std::function<void(HttpClient& Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)> OnWorkBegin;
    std::function<void(HttpClient& Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)> OnWork;
    std::function<void(HttpClient& Sender, TWorkMode AWorkMode)> OnWorkEnd;

    // Fetches url into content, starting at content's position. Returns with the final body there, or
    // raises (HttpError and its kinds); nothing of an error or redirect body ever reaches content.
    void Get(const std::string& url, MemoryStream& content);
    // True while a connection is open or received bytes wait; a connection found closed by the server
    // is released silently.
    bool Connected();
    // Closes an open connection and then raises OnDisconnected; does nothing when none is open.
    void Disconnect();

    // The status code of the last response read, -1 when none or not a number.
    int ResponseCode() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvel
