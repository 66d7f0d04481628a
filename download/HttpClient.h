#pragma once

#include "download/ClientConnection.h"
#include "download/HttpLimits.h"
#include "download/HttpRequestSettings.h"
#include "download/TransferObserver.h"
#include "download/proxy/ProxyChoice.h"
#include "download/proxy/ProxyLogonExchange.h"
#include "platform/Network.h"
#include "platform/OutputStream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvel {

struct ResponseHead;
struct UrlParts;

// A blocking HTTP/1.1 client with at most one connection (ClientConnection), which follows redirects,
// directly or through an http proxy, and keeps the cookies servers set. What a GET does is told to the
// observer given to it, on the thread that runs the GET.
class HttpClient
{
  public:
    // Reaches servers, proxies and the proxy settings over network, which must outlive the client.
    explicit HttpClient(Network& network);
    ~HttpClient(); // closes an open connection, telling no one
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpRequestSettings Request;
    bool AllowCookies = true;
    // The route of every request, asked again for each redirect target; none means direct. A refused
    // route fails the GET.
    ProxyLookup ProxyFor;
    // Begins the logon that answers a proxy asking for Negotiate or NTLM, when its URL gives no
    // credentials: the signed-in user's, where the network's system has them.
    ProxyLogonStarter StartProxyLogon;
    // Requests one GET may send; at most one fewer redirects are followed.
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

    // What one GET asks beyond the plain request.
    struct GetOptions
    {
        // Bounds this GET's body in place of MaximumBodySize, where it is the smaller.
        std::optional<std::int64_t> BodyMaximum;
        // Sent as "Range: <value>" in every request of this GET, redirects too, when not empty.
        std::string Range;
        // Sent as "If-Range: <value>" in the same way.
        std::string IfRange;
        // Called with the final 2xx head (206 included, 204 too) before its body is read. It may raise:
        // the GET then ends with that failure, nothing of the body reaches content, and the connection is
        // closed (its body is unread), telling the observer.
        std::function<void(const ResponseHead&)> OnFinalHead;
        // Called before each request of this GET goes out, redirects included. It may raise: the GET then
        // ends with that failure, and the request is not sent.
        std::function<void()> OnRequest;
        // What remains of the time the caller gives this GET, asked before each connect and each read:
        // none waits longer, and one with nothing left fails the GET with HttpTimeoutError. Empty: only
        // the client's own time-outs bound it.
        std::function<std::chrono::milliseconds()> TimeLeft;
    };

    // Fetches url into content, written as it arrives. Returns with the final body there, or raises
    // HttpError (download/HttpError.h; TransientNetworkError where another try may succeed,
    // HttpStatusError for an answer that is no content) or, for a body too large to hold,
    // std::bad_alloc, or what content or options.OnFinalHead raise; nothing of an error or redirect body
    // ever reaches content. A plain connection may hand the body to content without a copy
    // (OutputStream::TakeFrom). The observer, when there is one, is told the route of each request, the
    // GET's connects and disconnects and its body reads.
    void Get(const std::string& url, OutputStream& content, TransferObserver* observer,
             const GetOptions& options);
    // The same with no more than a bound of its own for the body.
    void Get(const std::string& url, OutputStream& content, TransferObserver* observer = nullptr,
             std::optional<std::int64_t> bodyMaximum = std::nullopt);
    // True while a connection is open or received bytes wait; a connection found closed by the server
    // is released silently.
    bool Connected();
    // Closes an open connection and then tells the observer, when there is one; does nothing when none
    // is open.
    void Disconnect(TransferObserver* observer = nullptr);
    // What the client reaches the network through, for the choice of its route.
    Network& System() const { return network_; }

  private:
    struct State;
    struct Transfer;

    ResponseHead Ask(const UrlParts& url, const ClientConnection::Terms& terms, Transfer& transfer);
    void ReadFinalBody(const ResponseHead& head, OutputStream& content, const ClientConnection::Terms& terms,
                       Transfer& transfer);
    [[noreturn]] void RaiseForStatus(const ResponseHead& head, const UrlParts& target,
                                     const ClientConnection::Terms& terms, Transfer& transfer);
    ClientConnection::Terms TermsOf(Transfer& transfer) const;

    Network& network_;
    std::unique_ptr<State> state_;
};

} // namespace morvel
