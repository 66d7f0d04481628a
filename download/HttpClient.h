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

    // Fetches url into content, written as it arrives. Returns with the final body there, or raises
    // HttpError (download/HttpError.h) or, for a body too large to hold, std::bad_alloc, or what content
    // raises; nothing of an error or redirect body ever reaches content. A plain connection may hand the
    // body to content without a copy (OutputStream::TakeFrom). The observer, when there is one, is told
    // the route of each request, the GET's connects and disconnects and its body reads. bodyMaximum bounds
    // this GET's body in place of MaximumBodySize, where it is the smaller.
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
    ClientConnection::Terms TermsOf(Transfer& transfer) const;

    Network& network_;
    std::unique_ptr<State> state_;
};

} // namespace morvel
