#pragma once

#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"

#include <string>

namespace morvel::test {

// How the one who decides on another try tells a GET's failure: "status <code>" for an answer, "transient"
// for one another try may get past, with its particular kind after a comma ("lost", "reset",
// "time-out") where it has one, and "final" for any other.
inline std::string KindOf(const HttpError& error)
{
    if (const auto* status = dynamic_cast<const HttpStatusError*>(&error))
        return "status " + std::to_string(status->Code());
    if (dynamic_cast<const TransientNetworkError*>(&error) == nullptr)
        return "final";
    if (dynamic_cast<const HttpConnectionLostError*>(&error) != nullptr)
        return "transient, lost";
    if (dynamic_cast<const HttpConnectionResetError*>(&error) != nullptr)
        return "transient, reset";
    if (dynamic_cast<const HttpTimeoutError*>(&error) != nullptr)
        return "transient, time-out";
    return "transient";
}

// The kind (KindOf) and the message of the HttpError a GET of url with http raised; "returned" and ""
// when the GET returned. observer hears its events.
struct KindAndMessage
{
    std::string Kind = "returned";
    std::string Message;
};
inline KindAndMessage GetFailureKind(HttpClient& http, const std::string& url, TransferObserver* observer)
{
    MemoryStream content;
    try {
        http.Get(url, content, observer);
    } catch (const HttpError& error) {
        return {KindOf(error), error.what()};
    }
    return {};
}

// The message of the HttpError a GET of url with http raised, or "" when the GET returned; observer hears
// its events.
inline std::string GetFailure(HttpClient& http, const std::string& url, TransferObserver* observer)
{
    return GetFailureKind(http, url, observer).Message;
}

} // namespace morvel::test
