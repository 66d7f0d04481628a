#pragma once

#include "download/proxy/ProxyChoice.h"
#include "platform/ProxyLogon.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

struct ResponseHead;

// Starts a logon to a proxy by scheme ("Negotiate" or "NTLM"); the network's StartProxyLogon in the
// program, a fake with fixed tokens in the tests.
using ProxyLogonStarter =
    std::function<std::unique_ptr<ProxyLogon>(std::string_view scheme, const std::string& proxyHost)>;

// The proxy's logon over the legs of one request: each 407 the proxy answers is either answered again,
// on the same connection, with the next Proxy-Authorization, or final. Negotiate is taken before NTLM,
// and NTLM where the system cannot begin Negotiate; a proxy URL with credentials sends Basic and starts
// no logon.
class ProxyLogonExchange
{
  public:
    // At most this many answers with a token: NTLM takes two, Negotiate one or two.
    static constexpr int kMaximumLegs = 3;

    ProxyLogonExchange(const ProxyChoice& route, const ProxyLogonStarter& start);

    // The Proxy-Authorization value to send the request again with after the 407 head; nothing when
    // the 407 is final, with Failure then saying why where it is more than the 407 itself.
    std::optional<std::string> Answer(const ResponseHead& head);
    // Ends the logon because its next leg cannot go on the same connection: why says what ended it.
    void CannotContinue(std::string_view why);
    // The why of CannotContinue for a 407 whose head says the proxy closes the connection after it.
    static constexpr std::string_view kProxyEndsConnection = "the proxy ends the connection after its answer";
    // For the 407's message, in place of the note on the proxy URL's credentials; empty when nothing
    // was tried.
    const std::string& Failure() const { return failure_; }

  private:
    const ProxyChoice& route_;
    const ProxyLogonStarter& start_;
    std::unique_ptr<ProxyLogon> logon_;
    std::string scheme_;
    int legs_ = 0;
    std::string failure_;
};

} // namespace morvel
