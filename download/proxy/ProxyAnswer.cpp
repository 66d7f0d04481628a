/*
 * Drives a request through the logon a proxy may ask for and words the error when the proxy
 * refuses. AskWithProxyLogon repeats ask, the logon's answer and passOver until the logon has no
 * further token; the caller then judges the head it gets back, which may still be a 407.
 * ProxyLogonExchange bounds the loop: after three answers a fourth 407 is final.
 */
#include "download/proxy/ProxyAnswer.h"

#include "download/HttpError.h"
#include "download/RetryAfter.h"

namespace morvel {

ProxyAnswer AskWithProxyLogon(const ProxyChoice& route, const ProxyLogonStarter& startLogon,
                              const std::string& shownUrl, std::string_view request,
                              const std::function<ResponseHead(const std::string& authorization)>& ask,
                              const std::function<std::string(const ResponseHead& refusal)>& passOver)
{
    ProxyLogonExchange logon(route, startLogon);
    std::string authorization;
    for (;;) {
        ResponseHead head = ask(authorization);
        std::optional<std::string> next = head.StatusCode == 407 ? logon.Answer(head) : std::nullopt;
        if (!next)
            return {std::move(head), logon.Failure()};
        const std::string ended = passOver(head);
        if (!ended.empty()) {
            // The failure has to be recorded before the error is built, since logon.Failure()
            // supplies the reason in its message.
            logon.CannotContinue(ended);
            throw ProxyRefusalError(shownUrl, route, head, request, logon.Failure());
        }
        authorization = std::move(*next);
    }
}

HttpStatusError ProxyRefusalError(const std::string& shownUrl, const ProxyChoice& route,
                                  const ResponseHead& head, std::string_view request,
                                  std::string_view logonFailure)
{
    std::string message =
        "cannot fetch " + shownUrl + ": the proxy " + route.ProxyAddress() + " answered " + head.StatusText();
    if (!request.empty())
        message += " to " + std::string(request);
    // A reason from the logon takes the place of the note on credentials; a status other than 407
    // gets neither.
    if (head.StatusCode == 407 && !logonFailure.empty())
        message += " (" + std::string(logonFailure) + ")";
    else if (head.StatusCode == 407)
        message +=
            route.Proxy.HasCredentials()
                ? " (it did not take the user name and password in " + route.ChosenFrom + ")"
                : " (it asks for credentials, which the proxy URL in " + route.ChosenFrom + " does not give)";
    return HttpStatusError(message, head.StatusCode, RetryAfterOf(head, std::chrono::system_clock::now()),
                           true);
}

} // namespace morvel
