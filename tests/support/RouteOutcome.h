#pragma once

#include "download/proxy/ProxyChoice.h"

#include <string>

namespace morvel::test {

// A route in one line, for tables of the routes expected: "direct[ from SOURCE]", "via proxy HOST:PORT
// from SOURCE", or "refused: WHY".
inline std::string RouteOutcome(const ProxyChoice& choice)
{
    switch (choice.Way) {
    case ProxyChoice::Route::Direct:
        return "direct" + (choice.ChosenFrom.empty() ? std::string() : " from " + choice.ChosenFrom);
    case ProxyChoice::Route::ThroughProxy:
        return choice.Description();
    case ProxyChoice::Route::Refused:
        return "refused: " + choice.Refusal;
    }
    return "?";
}

} // namespace morvel::test
