#pragma once

#include "download/HttpRequestSettings.h"
#include "download/connection/ConnectionLink.h"
#include "download/connection/HttpExchange.h"
#include "download/proxy/ProxyChoice.h"
#include "download/proxy/ProxyLogonExchange.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

class Network;
class OutputStream;
class ReadPace;
class TransferObserver;
struct ResponseHead;
struct UrlParts;

// The client's one connection and the bytes received on it: opened for a request by its route, used
// again only for a request that reaches the same place while nothing waits on it, and closed once a
// response leaves it out of step. The observer, when there is one, is told its connects and disconnects
// and the reads of its bodies.
class ClientConnection
{
  public:
    // How a connection for one request is opened and read.
    struct Terms
    {
        Network& Net;
        const ProxyChoice& Route;
        const HttpRequestSettings& Request; // for the CONNECT of a tunnel
        const ProxyLogonStarter& StartProxyLogon;
        std::chrono::milliseconds ConnectTimeout;
        std::chrono::milliseconds RedirectBodyWait;
        ReadPace& Pace;
        const std::string& ShownUrl;
        TransferObserver* Observer;
    };
    // Which reads of a body tell the observer how far they are: a redirect's only when it has a length or
    // chunks, a refusal's the logon passes over never.
    enum class WorkReports { Always, WhenFramed, Never };

    // Sends request and reads the head of its answer (ExchangeHead) on a connection that reaches url by
    // the terms' route, opened when none fit is open; one the server had closed just as the request went
    // out is replaced, and the request sent once more.
    ResponseHead Ask(const UrlParts& url, const std::string& request, const Terms& terms,
                     const ExchangeTerms& exchange);
    // Reads the body that follows head into target, where it is the content, or throws it away (target
    // null, within the bound of a side body), and settles the connection: it stays open only when the
    // response allowed it and was read to its end. Returns whether it was; raises as BodyReader does, and
    // when content declares more than maximumContent.
    bool ReadBody(const ResponseHead& head, OutputStream* target, std::int64_t maximumContent,
                  WorkReports reports, const Terms& terms);
    // The same for a head without a body to read.
    void EndResponse(const ResponseHead& head, const Terms& terms) { Settle(head, true, terms.Observer); }
    // Whether bytes of the last answer may still come: a connection is open, or bytes wait.
    bool MayHoldMore() const { return link_.IsOpen() || !link_.received.Empty(); }
    bool IsOpen() const { return link_.IsOpen(); }

    // True while a connection is open or received bytes wait; one found closed by the server is released
    // silently.
    bool Connected();
    // Closes an open connection and then tells observer, when there is one; does nothing when none is.
    void Disconnect(TransferObserver* observer);

  private:
    bool Open(const UrlParts& url, const Terms& terms);
    bool ReadBodyInStep(const ResponseHead& head, OutputStream* target, std::int64_t maximumContent,
                        WorkReports reports, const Terms& terms);
    void Settle(const ResponseHead& head, bool inStep, TransferObserver* observer);

    ConnectionLink link_;
    // What the open connection reaches, and how: only a request for the same may use it again.
    std::string reach_;
};

} // namespace morvel
