/*
 * Splits by searching for delimiters alone, checking neither host nor port; the results are views
 * into the caller's text, which must outlive them.
 */
#include "download/HostPortText.h"

namespace morvel {

std::optional<HostPortText> SplitHostPort(std::string_view text, BareColons colons)
{
    HostPortText split;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        split.Host = text.substr(1, close - 1);
        split.Bracketed = true;
        split.Rest = text.substr(close + 1);
        // "[::1]/64" leaves Port unset, with "/64" in Rest.
        if (split.Rest.starts_with(':'))
            split.Port = split.Rest.substr(1);
        return split;
    }
    const auto colon = text.find(':');
    // Under SeveralMeanIpv6 "::1" stays whole as Host; under FirstEndsHost it splits into an empty
    // Host and Port ":1".
    if (colon == std::string_view::npos ||
        (colons == BareColons::SeveralMeanIpv6 && text.find(':', colon + 1) != std::string_view::npos)) {
        split.Host = text;
        return split;
    }
    split.Host = text.substr(0, colon);
    split.Port = text.substr(colon + 1);
    return split;
}

} // namespace morvel
