/*
 * Answers a proxy's 407 responses with the signed-in user's logon, one token for each leg. The
 * first call to Answer chooses a scheme and starts the logon; later calls feed the proxy's
 * challenge to that same logon. Once failure_ is set the exchange is over, and further calls
 * return nothing.
 */
#include "download/proxy/ProxyLogonExchange.h"

#include "download/AsciiText.h"
#include "download/HttpError.h"
#include "download/ResponseHead.h"

namespace morvel {

namespace {

// The challenge of a Proxy-Authenticate value of scheme: "" for the scheme alone, nothing when the value
// is of another scheme.
std::optional<std::string> ChallengeOf(const std::string& value, std::string_view scheme)
{
    const std::size_t end = value.find(' ');
    if (!ascii::EqualsNoCase(std::string_view(value).substr(0, end), scheme))
        return std::nullopt;
    if (end == std::string::npos)
        return std::string();
    // More than one space may follow the scheme: in "NTLM  abc" the first is at 4 and the
    // challenge begins at 6. Spaces with nothing after them count as the scheme alone.
    const std::size_t begin = value.find_first_not_of(' ', end);
    return begin == std::string::npos ? std::string() : value.substr(begin);
}

std::optional<std::string> OfferedChallenge(const ResponseHead& head, std::string_view scheme)
{
    for (const auto& value : head.HeaderValues("Proxy-Authenticate")) {
        if (auto challenge = ChallengeOf(value, scheme))
            return challenge;
    }
    return std::nullopt;
}

} // namespace

// Both arguments are kept as references, so the route and the starter must outlive this object.
ProxyLogonExchange::ProxyLogonExchange(const ProxyChoice& route, const ProxyLogonStarter& start)
    : route_(route), start_(start)
{
}

std::optional<std::string> ProxyLogonExchange::Answer(const ResponseHead& head)
{
    if (route_.Proxy.HasCredentials() || !start_ || !failure_.empty())
        return std::nullopt;
    // legs_ counts the tokens handed out, so this is reached on the fourth 407 of a request.
    if (legs_ >= kMaximumLegs) {
        failure_ = "it asked again after " + std::to_string(legs_) + " answers by " + scheme_ +
                   " with the signed-in user's logon";
        return std::nullopt;
    }
    std::string token;
    if (!logon_) {
        // Negotiate first; where the system cannot begin it (no Kerberos ticket), NTLM, when offered.
        std::string offered;
        std::string failures;
        for (const char* scheme : {"Negotiate", "NTLM"}) {
            // Only the offer matters here; the challenge is not used, because the logon makes the
            // first token by itself.
            if (!OfferedChallenge(head, scheme))
                continue;
            offered += (offered.empty() ? "" : " or ") + std::string(scheme);
            try {
                logon_ = start_(scheme, route_.Proxy.Host);
                if (!logon_)
                    return std::nullopt; // the system has no logon to offer: the 407 as it is
                token = logon_->FirstToken();
                scheme_ = scheme;
                break;
            } catch (const NetworkError& error) {
                // start_ may have succeeded before FirstToken threw. A logon left in place would
                // look like a running one below and on the next call, with scheme_ still empty.
                logon_.reset();
                failures += (failures.empty() ? "" : "; ") + error.Message();
            }
        }
        // With neither scheme offered, failures is empty and failure_ stays so, which leaves
        // ProxyRefusalError to write its note on credentials.
        if (!logon_) {
            if (!failures.empty())
                failure_ =
                    "it asks for " + offered + ", and the system's logon could not answer: " + failures;
            return std::nullopt;
        }
    } else {
        const std::optional<std::string> challenge = OfferedChallenge(head, scheme_);
        std::optional<std::string> next;
        try {
            // A scheme that comes back without a challenge, or not at all, means that the proxy
            // has turned the last token down. There is nothing to continue from, and next stays
            // empty.
            if (challenge && !challenge->empty())
                next = logon_->NextToken(*challenge);
        } catch (const NetworkError& error) {
            failure_ =
                "it asks for " + scheme_ + ", and the system's logon could not answer: " + error.Message();
            return std::nullopt;
        }
        if (!next) {
            failure_ = "it refused the signed-in user's logon by " + scheme_;
            return std::nullopt;
        }
        token = std::move(*next);
    }
    ++legs_;
    return scheme_ + " " + token;
}

void ProxyLogonExchange::CannotContinue(std::string_view why)
{
    // Relies on an earlier Answer having returned a token, which is when scheme_ is set.
    failure_ = "it asks for " + scheme_ + ", whose logon must go on one connection, and " + std::string(why);
}

} // namespace morvel
