#include "download/HttpClient.h"

#include "download/AsciiText.h"
#include "download/ChunkedDecoder.h"
#include "download/CookieStore.h"
#include "download/HttpError.h"
#include "download/ReceiveBuffer.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"
#include "download/OpenConnection.h"
#include "download/Url.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace morvel {

namespace {

bool IsRedirectCode(int code)
{
    return code >= 300 && code <= 399 && code != 304;
}

// Codes whose responses never carry a body.
bool HasNoBody(int code)
{
    return (code >= 101 && code <= 199) || code == 204 || code == 304;
}

// The body's framing, or a failure that names the URL.
BodyFraming FramingOf(const ResponseHead& head, const std::string& url)
{
    try {
        return head.Framing();
    } catch (const HttpError& error) {
        throw HttpError("cannot read the response from " + url + ": " + error.what());
    }
}

} // namespace

struct HttpClient::State
{
    std::unique_ptr<Connection> connection;
    std::string scheme; // of the open connection, lower case
    std::string host;   // of the open connection, as the URL wrote it
    int port = 0;
    ReceiveBuffer received;
    // The last response let the connection be used again; a failure in the middle of a body clears it,
    // since the rest of that body would be read as the next response.
    bool keepAlive = true;
    int responseCode = -1;
    CookieStore cookies;
    std::string url; // for messages
    // The current period of the minimum rate: when it began and what has come since.
    std::chrono::steady_clock::time_point periodStart;
    std::size_t periodBytes = 0;

    bool IsOpen() const { return connection != nullptr && connection->IsOpen(); }
};

HttpClient::HttpClient() : state_(std::make_unique<State>()) {}
HttpClient::~HttpClient() = default;

int HttpClient::ResponseCode() const
{
    return state_->responseCode;
}

bool HttpClient::Connected()
{
    if (!state_->received.Empty())
        return true;
    if (!state_->IsOpen())
        return false;
    if (state_->connection->PeerHasClosed()) {
        Release();
        return false;
    }
    return true;
}

void HttpClient::Disconnect()
{
    if (!state_->IsOpen() || state_->connection->PeerHasClosed()) {
        Release();
        return;
    }
    Release();
    if (OnDisconnected)
        OnDisconnected(*this);
}

// Lets go of the connection without an event: the server ended it, or its state is unknown.
void HttpClient::Release()
{
    state_->connection.reset();
    state_->received.Clear();
}

void HttpClient::Get(const std::string& url, OutputStream& content)
{
    UrlParts target = ParseUrl(url);
    int redirects = 0;
    state_->periodStart = std::chrono::steady_clock::now();
    state_->periodBytes = 0;
    try {
        for (;;) {
            // Nothing reaches content before the final response, so a redirect leaves it as it was.
            state_->url = target.Scheme + "://" + target.HostHeader() + target.RequestTarget();
            // A connection used before may have been closed by the server just as the request went out:
            // then the request goes once more, on a new connection.
            std::optional<ResponseHead> answer = Exchange(target, Open(target));
            if (!answer) {
                Release();
                answer = Exchange(target, Open(target));
            }
            const ResponseHead& head = *answer;
            const int code = head.StatusCode;
            const std::string location = head.Header("Location").value_or("");
            if (HandleRedirects && IsRedirectCode(code) && !location.empty()) {
                ++redirects;
                if (state_->IsOpen() || !state_->received.Empty()) {
                    const BodyFraming framing = FramingOf(head, state_->url);
                    ReadBody(head, nullptr, BodyUse::Discard, framing.Length > 0 || framing.Chunked);
                }
                if (redirects >= RedirectMaximum)
                    break; // the limit ends the GET normally, with nothing fetched
                UrlParts next = ResolveLocation(target, location);
                if (ascii::EqualsNoCase(target.Scheme, "https") && !ascii::EqualsNoCase(next.Scheme, "https"))
                    throw HttpError("cannot fetch " + state_->url + ": it redirects from https to " +
                                    next.Scheme + ", which would give up the server's verification");
                target = std::move(next);
                continue;
            }
            if (code >= 200 && code <= 299) {
                if (code != 204)
                    ReadBody(head, &content, BodyUse::Content, true);
                break;
            }
            MemoryStream errorBody;
            ReadBody(head, &errorBody, BodyUse::ErrorBody, true);
            // The code with the server's own words for it ("404 Not Found"), which tell a deployer more.
            const auto afterVersion = head.StatusLine.find(' ');
            std::string message =
                "cannot fetch " + state_->url + ": the server answered " +
                (code < 0 ? "\"" + head.StatusLine + "\"" : head.StatusLine.substr(afterVersion + 1));
            if (code == 401 && target.HasCredentials())
                message += " (the user name and password in the URL are never sent)";
            throw HttpStatusError(message, code, std::string(errorBody.View()));
        }
    } catch (...) { // the keep-alive rule holds after a failure too; the failure goes on to the caller
        FinishGet();
        throw;
    }
    FinishGet();
}

// Makes sure a connection to url's scheme, host and port is open and fit to carry a request. Returns
// whether it is one that carried a request before.
bool HttpClient::Open(const UrlParts& url)
{
    if (url.Host.empty())
        throw HttpError("cannot fetch " + state_->url + ": the URL names no host");
    const int port = url.PortNumber();
    const std::string scheme = ascii::Lower(url.Scheme);
    // A connection serves only the scheme, host and port it was opened for: never TLS for plain HTTP
    // or the other way round.
    if (state_->IsOpen() &&
        (state_->scheme != scheme || !ascii::EqualsNoCase(state_->host, url.Host) || state_->port != port))
        Disconnect();
    if (!state_->keepAlive) {
        Disconnect();
        state_->received.Clear();
        state_->keepAlive = true;
    }
    if (state_->IsOpen() && state_->received.Empty() && state_->connection->PeerHasClosed())
        Release();
    // Bytes that came before the request was sent cannot be its answer: whatever the server queued,
    // a connection holding them is never used again.
    if (state_->IsOpen() &&
        (!state_->received.Empty() || state_->connection->WaitReadable(std::chrono::milliseconds(0))))
        Disconnect();
    if (state_->IsOpen())
        return true;
    state_->received.Clear();
    state_->connection = OpenConnection(url, ConnectTimeout);
    state_->scheme = scheme;
    state_->host = url.Host;
    state_->port = port;
    if (OnConnected)
        OnConnected(*this);
    return false;
}

// Sends the request for url and reads the head of its answer; nullopt when a reused connection ended
// before a byte of the answer came.
std::optional<ResponseHead> HttpClient::Exchange(const UrlParts& url, bool reused)
{
    const std::string cookies = AllowCookies ? state_->cookies.CookieHeader(url, std::time(nullptr)) : "";
    try {
        state_->connection->WriteAll(BuildGetRequest(url, Request, cookies), ReadTimeout);
    } catch (const HttpError&) {
        Release(); // a connection that takes no request is of no further use
        if (reused)
            return std::nullopt;
        throw;
    }
    return ReadHead(url, reused);
}

std::optional<ResponseHead> HttpClient::ReadHead(const UrlParts& url, bool reused)
{
    ResponseHeadParser parser;
    bool anyByte = !state_->received.Empty();
    try {
        for (;;) {
            for (;;) {
                try {
                    state_->received.Consume(parser.Feed(state_->received.Unread()));
                } catch (const HttpError& error) {
                    throw HttpError("cannot read the response from " + state_->url + ": " + error.what());
                }
                if (parser.Done())
                    break;
                std::size_t got = 0;
                try {
                    got = FillReceived();
                } catch (const HttpConnectionResetError&) {
                    if (reused && !anyByte) {
                        Release();
                        return std::nullopt;
                    }
                    throw;
                }
                if (got == 0) {
                    Release();
                    if (reused && !anyByte)
                        return std::nullopt;
                    if (parser.HasStatusLine())
                        break; // the server's close ends the head early; what came is the whole head
                    throw HttpError("cannot read the response from " + state_->url +
                                    ": the connection closed before a status line");
                }
                anyByte = true;
            }
            const ResponseHead& head = parser.Head();
            state_->responseCode = head.StatusCode;
            state_->keepAlive = !head.ForbidsKeepAlive();
            if (AllowCookies) {
                for (const auto& value : head.HeaderValues("Set-Cookie"))
                    state_->cookies.Store(value, url, std::time(nullptr));
            }
            // Interim responses come before the real one; 101 would switch protocols, and fails later.
            const bool interim = head.StatusCode >= 100 && head.StatusCode <= 199 && head.StatusCode != 101;
            if (!interim || !parser.Done())
                return head;
            parser.StartNextHead();
        }
    } catch (const HttpError&) {
        // After a broken head nothing more on this connection can be read in step.
        Release();
        throw;
    }
}

void HttpClient::ReadBody(const ResponseHead& head, OutputStream* target, BodyUse use, bool reportWork)
{
    const int code = head.StatusCode;
    // A body whose end cannot be told leaves the connection in an unknown state.
    state_->keepAlive = false;
    const BodyFraming framing = FramingOf(head, state_->url);
    state_->keepAlive = !head.ForbidsKeepAlive();
    const bool chunked = framing.Chunked;
    const std::int64_t length = framing.Length;
    if (HasNoBody(code) || (length == 0 && !chunked))
        return;
    const std::int64_t limit = use == BodyUse::Content ? MaximumBodySize : kMaxSideBodySize;
    if (use == BodyUse::Content && length > limit)
        throw HttpError("cannot fetch " + state_->url + ": its body of " + std::to_string(length) +
                        " bytes is larger than " + std::to_string(limit));
    if (IsRedirectCode(code) && state_->received.Empty()) {
        // A redirect's body is only read when it follows its head at once; one left unread would be taken
        // for the next answer, so the connection is not used again.
        state_->keepAlive = false;
        if (!state_->IsOpen() || !state_->connection->WaitReadable(RedirectBodyWait))
            return;
        try {
            if (FillReceived() == 0) {
                Release();
                return;
            }
        } catch (const HttpConnectionResetError&) {
            Release(); // the connection ended instead of a body
            return;
        }
        state_->keepAlive = !head.ForbidsKeepAlive();
    }

    if (OnWorkBegin)
        OnWorkBegin(*this, TWorkMode::wmRead, chunked || length < 0 ? 0 : length);
    try {
        bool whole = true;
        if (chunked)
            whole = ReadChunked(target, limit, reportWork);
        else if (length > 0) {
            ReadDeclaredLength(std::min(length, limit), target, reportWork);
            whole = length <= limit;
        } else
            whole = ReadToEnd(target, use, limit, reportWork);
        if (!whole) {
            // The rest stays unread on the connection, which therefore cannot be used again.
            state_->keepAlive = false;
            if (use == BodyUse::Content)
                throw HttpError("cannot fetch " + state_->url + ": its body is larger than " +
                                std::to_string(limit) + " bytes");
        }
    } catch (...) { // every failure of a body read ends its work span first, then goes on to the caller
        // The rest of the body would be read as the next response: the connection cannot be used again.
        state_->keepAlive = false;
        if (OnWorkEnd)
            OnWorkEnd(*this, TWorkMode::wmRead);
        throw;
    }
    if (OnWorkEnd)
        OnWorkEnd(*this, TWorkMode::wmRead);
}

void HttpClient::ReadDeclaredLength(std::int64_t length, OutputStream* target, bool reportWork)
{
    // The caller's stream is told the whole length at once; a thrown-away body passes through one
    // block of scratch space.
    std::vector<char> scratch(target != nullptr ? 0 : kReceiveBlockSize);
    if (target != nullptr)
        target->Expect(length);

    std::int64_t done = 0;
    const auto buffered = state_->received.Unread();
    if (!buffered.empty()) {
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(buffered.size())));
        if (target != nullptr)
            target->Write(buffered.data(), take);
        state_->received.Consume(take);
        done = static_cast<std::int64_t>(take);
        if (reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
    }
    while (done < length) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kReceiveBlockSize));
        std::size_t filled = 0;
        while (filled < block) {
            const std::size_t got = state_->IsOpen() ? ReceiveBody(target, scratch.data(), block - filled) : 0;
            if (got == 0) {
                Release();
                throw HttpError("cannot read the body from " + state_->url + ": the connection ended after " +
                                std::to_string(done + static_cast<std::int64_t>(filled)) + " of " +
                                std::to_string(length) + " bytes");
            }
            filled += got;
        }
        done += static_cast<std::int64_t>(block);
        if (reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
    }
}

// Reads up to the end of the connection, or until more than limit bytes came (false then).
bool HttpClient::ReadToEnd(OutputStream* target, BodyUse use, std::int64_t limit, bool reportWork)
{
    std::vector<char> scratch(target != nullptr ? 0 : kReceiveBlockSize);
    std::int64_t done = 0;
    const auto buffered = state_->received.Unread();
    if (!buffered.empty()) {
        if (target != nullptr)
            target->Write(buffered.data(), buffered.size());
        done = static_cast<std::int64_t>(buffered.size());
        state_->received.Consume(buffered.size());
        if (reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
    }
    if (!state_->IsOpen())
        return done <= limit;
    while (done <= limit) {
        std::size_t filled = 0;
        bool ended = false;
        try {
            while (filled < kReceiveBlockSize) {
                const std::size_t got = ReceiveBody(target, scratch.data(), kReceiveBlockSize - filled);
                if (got == 0) {
                    ended = true;
                    break;
                }
                filled += got;
            }
        } catch (const HttpConnectionResetError&) {
            // Only an orderly close tells that the body is whole; a reset may have cut it anywhere.
            if (use == BodyUse::Content)
                throw;
            ended = true;
        }
        done += static_cast<std::int64_t>(filled);
        if (filled > 0 && reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
        if (ended) {
            Release(); // the end of the connection is the end of the body
            return done <= limit;
        }
    }
    return false;
}

// Decodes a chunked body, or stops once more than limit bytes of content came (false then).
bool HttpClient::ReadChunked(OutputStream* target, std::int64_t limit, bool reportWork)
{
    ChunkedDecoder decoder;
    std::int64_t content = 0;
    const ChunkedDecoder::Sink sink = [target, &content](const char* data, std::size_t size) {
        content += static_cast<std::int64_t>(size);
        if (target != nullptr)
            target->Write(data, size);
    };
    std::int64_t consumed = 0;
    for (;;) {
        if (!state_->received.Empty()) {
            const std::size_t used = decoder.Feed(state_->received.Unread(), sink);
            state_->received.Consume(used);
            consumed += static_cast<std::int64_t>(used);
            if (reportWork && OnWork)
                OnWork(*this, TWorkMode::wmRead, consumed);
        }
        if (content > limit)
            return false;
        if (decoder.Done())
            return true;
        if (!state_->IsOpen() || FillReceived() == 0) {
            Release();
            throw HttpError("cannot read the body from " + state_->url +
                            ": the connection ended before the last chunk");
        }
    }
}

// One read of at most size bytes of a body into target, or into scratch when it is thrown away: handed
// over without a copy where target and the connection allow, else copied. 0 when the connection ended.
std::size_t HttpClient::ReceiveBody(OutputStream* target, char* scratch, std::size_t size)
{
    Connection& connection = *state_->connection;
    if (target != nullptr) {
        std::optional<std::size_t> moved;
        const std::size_t got = ReadSome([&](std::chrono::milliseconds timeout) {
            moved = target->TakeFrom(connection, size, timeout);
            return moved.value_or(0);
        });
        if (moved)
            return got;
    }
    char* const space = target != nullptr ? target->WriteSpace(size) : scratch;
    const std::size_t got =
        ReadSome([&](std::chrono::milliseconds timeout) { return connection.Read(space, size, timeout); });
    if (target != nullptr)
        target->Commit(got);
    return got;
}

std::size_t HttpClient::ReadSome(char* buffer, std::size_t size)
{
    return ReadSome(
        [&](std::chrono::milliseconds timeout) { return state_->connection->Read(buffer, size, timeout); });
}

// One read from the connection by read, bounded by the read time-out and by the minimum rate.
std::size_t HttpClient::ReadSome(const std::function<std::size_t(std::chrono::milliseconds timeout)>& read)
{
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (now - state_->periodStart >= MinimumRatePeriod) {
        if (state_->periodBytes < MinimumBytesPerPeriod)
            throw HttpTimeoutError("cannot read from " + state_->url + ": fewer than " +
                                   std::to_string(MinimumBytesPerPeriod) + " bytes came in " +
                                   std::to_string(MinimumRatePeriod.count()) + " ms");
        state_->periodStart = now;
        state_->periodBytes = 0;
    }
    const auto periodLeft =
        std::chrono::ceil<std::chrono::milliseconds>(state_->periodStart + MinimumRatePeriod - now);
    const bool periodFirst = ReadTimeout.count() < 0 || periodLeft < ReadTimeout;
    std::size_t got = 0;
    try {
        got = read(periodFirst ? periodLeft : ReadTimeout);
    } catch (const HttpTimeoutError&) {
        if (!periodFirst)
            throw;
        return ReadSome(read); // the period is over: judged at the top
    }
    state_->periodBytes += got;
    return got;
}

std::size_t HttpClient::FillReceived()
{
    return state_->received.Fill([this](char* buffer, std::size_t size) { return ReadSome(buffer, size); });
}

void HttpClient::FinishGet()
{
    if (!state_->keepAlive) {
        Disconnect();
        state_->keepAlive = true;
    }
}

} // namespace morvel
