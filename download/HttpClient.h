#pragma once

#include "download/HttpLimits.h"
#include "download/HttpRequestSettings.h"
#include "download/MemoryStream.h"
#include "platform/OutputStream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvel {

enum class TWorkMode { wmRead, wmWrite };

class HttpClient;
struct ResponseHead;
struct UrlParts;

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
    int RedirectMaximum = kDefaultRedirectMaximum;
    // Waits that bound a GET; shorter values serve tests that show a time-out firing.
    std::chrono::milliseconds ConnectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds ReadTimeout = kDefaultReadTimeout;
    std::chrono::milliseconds RedirectBodyWait = kRedirectBodyWait;
    // A GET fails when fewer than MinimumBytesPerPeriod arrive in a MinimumRatePeriod, so that a
    // trickle cannot hold it for ever; and when the body is larger than MaximumBodySize.
    std::size_t MinimumBytesPerPeriod = kDefaultMinimumBytesPerPeriod;
    std::chrono::milliseconds MinimumRatePeriod = kDefaultMinimumRatePeriod;
    std::int64_t MaximumBodySize = kDefaultMaximumBodySize;

    std::function<void(HttpClient& Sender)> OnConnected;
    std::function<void(HttpClient& Sender)> OnDisconnected;
    std::function<void(HttpClient& Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)> OnWorkBegin;
    std::function<void(HttpClient& Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)> OnWork;
    std::function<void(HttpClient& Sender, TWorkMode AWorkMode)> OnWorkEnd;

    // Fetches url into content, written as it arrives (at the position of a MemoryStream). Returns with
    // the final body there, or raises HttpError (download/HttpError.h) or, for a body too large to hold,
    // std::bad_alloc, or what content raises; nothing of an error or redirect body ever reaches content.
    // A plain connection may hand the body to content without a copy (OutputStream::TakeFrom).
    void Get(const std::string& url, OutputStream& content);
    // True while a connection is open or received bytes wait; a connection found closed by the server
    // is released silently.
    bool Connected();
    // Closes an open connection and then raises OnDisconnected; does nothing when none is open.
    void Disconnect();

    // The status code of the last response read, -1 when none or not a number.
    int ResponseCode() const;

  private:
    struct State;
    // Where a body goes: the caller's buffer, the failure it travels with, or nowhere.
    enum class BodyUse { Content, ErrorBody, Discard };

    bool Open(const UrlParts& url);
    std::optional<ResponseHead> Exchange(const UrlParts& url, bool reused);
    std::optional<ResponseHead> ReadHead(const UrlParts& url, bool reused);
    void ReadBody(const ResponseHead& head, OutputStream* target, BodyUse use, bool reportWork);
    void ReadDeclaredLength(std::int64_t length, OutputStream* target, bool reportWork);
    bool ReadToEnd(OutputStream* target, BodyUse use, std::int64_t limit, bool reportWork);
    bool ReadChunked(OutputStream* target, std::int64_t limit, bool reportWork);
    std::size_t ReceiveBody(OutputStream* target, char* scratch, std::size_t size);
    std::size_t ReadSome(const std::function<std::size_t(std::chrono::milliseconds timeout)>& read);
    std::size_t ReadSome(char* buffer, std::size_t size);
    std::size_t FillReceived();
    void FinishGet();
    void Release();

    std::unique_ptr<State> state_;
};

} // namespace morvel
