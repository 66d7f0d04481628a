/*
 * Writes one request, then alternates between parsing what is buffered and reading another block,
 * until a head that is not interim is complete. Only what the parser took is consumed, so bytes
 * past the head stay in the buffer for the body's reader.
 */
#include "download/connection/HttpExchange.h"

#include "download/HttpError.h"
#include "download/connection/ConnectionLink.h"

namespace morvel {

namespace {

bool IsInterim(int code)
{
    return code >= 100 && code <= 199 && code != 101;
}

} // namespace

std::optional<ExchangedHead> ExchangeHead(Connection& connection, ReceiveBuffer& received,
                                          std::string_view request, bool reused, const ExchangeTerms& terms)
{
    try {
        connection.WriteAll(request, terms.WriteTimeout);
    } catch (const HttpError&) {
        // Any failed write on a reused connection, a time-out included, gives the empty result.
        if (reused)
            return std::nullopt;
        throw;
    }
    ResponseHeadParser parser;
    // Bytes already buffered count as an answer begun, which rules out the empty result below.
    bool anyByte = !received.Empty();
    for (;;) {
        try {
            received.Consume(parser.Feed(received.Unread()));
        } catch (const HttpError& error) {
            throw HttpError(terms.Unreadable + error.Message());
        }
        if (parser.Done()) {
            if (terms.OnHead)
                terms.OnHead(parser.Head());
            if (!IsInterim(parser.Head().StatusCode))
                return ExchangedHead{parser.Head()};
            // The final head may already be buffered behind the interim one, so parsing resumes
            // before any read that could wait for bytes already here.
            parser.StartNextHead();
            continue;
        }
        std::size_t got = 0;
        try {
            got = FillFrom(connection, received, terms.Pace, terms.ShownUrl);
        } catch (const HttpConnectionResetError&) {
            if (reused && !anyByte)
                return std::nullopt;
            throw;
        }
        if (got == 0) {
            // Once a byte came, the request reached a server that was answering, so the end is a
            // failure.
            if (reused && !anyByte)
                return std::nullopt;
            if (terms.CloseMayEndHead && parser.HasStatusLine()) {
                if (terms.OnHead)
                    terms.OnHead(parser.Head());
                return ExchangedHead{parser.Head(), true};
            }
            throw HttpConnectionLostError(terms.ClosedEarly);
        }
        anyByte = true;
    }
}

} // namespace morvel
