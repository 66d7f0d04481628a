#pragma once

#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"

#include <string>

namespace morvel::test {

// The message of the HttpError a GET of url with http raised, or "" when the GET returned; observer hears
// its events.
inline std::string GetFailure(HttpClient& http, const std::string& url, TransferObserver* observer)
{
    MemoryStream content;
    try {
        http.Get(url, content, observer);
    } catch (const HttpError& error) {
        return error.what();
    }
    return "";
}

} // namespace morvel::test
