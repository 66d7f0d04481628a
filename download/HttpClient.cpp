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
#include <cstring>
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

void HttpClient::Get(const std::string& url, MemoryStream& content)
{
    UrlParts target = ParseUrl(url);
    const std::int64_t start = content.Position();
    int redirects = 0;
    try {
        for (;;) {
            content.Seek(start);
            state_->url = target.Scheme + "://" + target.HostHeader() + target.RequestTarget();
            Open(target);
            const std::string cookies =
                AllowCookies ? state_->cookies.CookieHeader(target, std::time(nullptr)) : "";
            try {
                state_->connection->WriteAll(BuildGetRequest(target, Request, cookies), ReadTimeout);
            } catch (const HttpError&) {
                Release(); // a connection that takes no request is of no further use
                throw;
            }

            const ResponseHead head = ReadHead(target);
            const int code = head.StatusCode;
            const std::string location = head.Header("Location").value_or("");
            if (HandleRedirects && IsRedirectCode(code) && !location.empty()) {
                ++redirects;
                if (state_->IsOpen() || !state_->received.Empty())
                    ReadBody(head, nullptr, head.ContentLength() > 0 || head.IsChunked());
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
                    ReadBody(head, &content, true);
                break;
            }
            MemoryStream errorBody;
            ReadBody(head, &errorBody, true);
            // The code with the server's own words for it ("404 Not Found"), which tell a deployer more.
            const auto afterVersion = head.StatusLine.find(' ');
            std::string message =
                "cannot fetch " + state_->url + ": the server answered " +
                (code < 0 ? "\"" + head.StatusLine + "\"" : head.StatusLine.substr(afterVersion + 1));
            if (code == 401 && target.HasCredentials())
                message += " (the user name and password in the URL are never sent)";
            throw HttpStatusError(message, code,
                                  std::string(errorBody.Data() == nullptr ? "" : errorBody.Data(),
                                              static_cast<std::size_t>(errorBody.Size())));
        }
    } catch (...) { // the keep-alive rule holds after a failure too; the failure goes on to the caller
        FinishGet();
        throw;
    }
    FinishGet();
}

void HttpClient::Open(const UrlParts& url)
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
    if (state_->IsOpen())
        return;
    state_->received.Clear();
    state_->connection = OpenConnection(url, ConnectTimeout);
    state_->scheme = scheme;
    state_->host = url.Host;
    state_->port = port;
    if (OnConnected)
        OnConnected(*this);
}

ResponseHead HttpClient::ReadHead(const UrlParts& url)
{
    try {
        for (;;) {
            ResponseHeadParser parser;
            for (;;) {
                const auto used = parser.Feed(state_->received.Unread());
                if (used == kLineTooLong)
                    throw HttpError("cannot read the response from " + state_->url +
                                    ": a line is longer than " + std::to_string(kMaxLineLength) + " bytes");
                state_->received.Consume(static_cast<std::size_t>(used));
                if (parser.Done())
                    break;
                if (state_->received.Fill(*state_->connection, ReadTimeout) == 0) {
                    Release();
                    if (parser.HasStatusLine())
                        break; // the server's close ends the head early; what came is the whole head
                    throw HttpError("cannot read the response from " + state_->url +
                                    ": the connection closed before a status line");
                }
            }
            const ResponseHead& head = parser.Head();
            state_->responseCode = head.StatusCode;
            state_->keepAlive = !head.ForbidsKeepAlive();
            if (AllowCookies) {
                for (const auto& value : head.HeaderValues("Set-Cookie"))
                    state_->cookies.Store(value, url, std::time(nullptr));
            }
            if (head.StatusCode != 100)
                return head;
        }
    } catch (const HttpError&) {
        // After a broken head nothing more on this connection can be read in step.
        Release();
        throw;
    }
}

void HttpClient::ReadBody(const ResponseHead& head, MemoryStream* target, bool reportWork)
{
    const int code = head.StatusCode;
    const bool chunked = head.IsChunked();
    const std::int64_t length = head.ContentLength();
    if (HasNoBody(code) || (length == 0 && !chunked))
        return;
    if (IsRedirectCode(code) && state_->received.Empty()) {
        // A redirect's body is only read when it follows its head at once.
        if (!state_->IsOpen() || !state_->connection->WaitReadable(RedirectBodyWait))
            return;
        try {
            if (state_->received.Fill(*state_->connection, ReadTimeout) == 0) {
                Release();
                return;
            }
        } catch (const HttpConnectionResetError&) {
            Release(); // the connection ended instead of a body
            return;
        }
    }

    if (OnWorkBegin)
        OnWorkBegin(*this, TWorkMode::wmRead, chunked || length < 0 ? 0 : length);
    try {
        if (chunked)
            ReadChunked(target, reportWork);
        else if (length > 0)
            ReadDeclaredLength(length, target, reportWork);
        else
            ReadToEnd(target, reportWork);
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

void HttpClient::ReadDeclaredLength(std::int64_t length, MemoryStream* target, bool reportWork)
{
    // The caller's buffer is sized once to the whole body and filled in place; a thrown-away body
    // passes through one block of scratch space.
    const std::int64_t start = target != nullptr ? target->Position() : 0;
    std::vector<char> scratch;
    if (target != nullptr)
        target->SetSize(start + length);
    else
        scratch.resize(kReceiveBlockSize);
    auto space = [&](std::size_t count) {
        return target != nullptr ? target->WriteSpace(count) : scratch.data();
    };
    auto commit = [&](std::size_t count) {
        if (target != nullptr)
            target->Commit(count);
    };
    auto cutBack = [&] {
        if (target != nullptr)
            target->SetSize(target->Position());
    };

    std::int64_t done = 0;
    const auto buffered = state_->received.Unread();
    if (!buffered.empty()) {
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(buffered.size())));
        if (target != nullptr)
            std::memcpy(space(take), buffered.data(), take);
        commit(take);
        state_->received.Consume(take);
        done = static_cast<std::int64_t>(take);
        if (reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
    }
    while (done < length) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kReceiveBlockSize));
        char* const destination = space(block);
        std::size_t filled = 0;
        try {
            while (filled < block) {
                const std::size_t got =
                    state_->IsOpen() ? state_->connection->Read(destination + filled, block - filled, ReadTimeout)
                                     : 0;
                if (got == 0) {
                    Release();
                    throw HttpError("cannot read the body from " + state_->url +
                                    ": the connection ended after " +
                                    std::to_string(done + static_cast<std::int64_t>(filled)) + " of " +
                                    std::to_string(length) + " bytes");
                }
                filled += got;
            }
        } catch (const HttpError&) {
            commit(filled);
            cutBack();
            throw;
        }
        commit(block);
        done += static_cast<std::int64_t>(block);
        if (reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
    }
    cutBack();
}

void HttpClient::ReadToEnd(MemoryStream* target, bool reportWork)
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
        return;
    for (;;) {
        char* space = target != nullptr ? target->WriteSpace(kReceiveBlockSize) : scratch.data();
        std::size_t filled = 0;
        bool ended = false;
        try {
            while (filled < kReceiveBlockSize) {
                const std::size_t got =
                    state_->connection->Read(space + filled, kReceiveBlockSize - filled, ReadTimeout);
                if (got == 0) {
                    ended = true;
                    break;
                }
                filled += got;
            }
        } catch (const HttpConnectionResetError&) {
            ended = true; // a reset or abort ends such a body as a close does
        }
        if (target != nullptr)
            target->Commit(filled);
        done += static_cast<std::int64_t>(filled);
        if (filled > 0 && reportWork && OnWork)
            OnWork(*this, TWorkMode::wmRead, done);
        if (ended) {
            Release(); // the end of the connection is the end of the body
            return;
        }
    }
}

void HttpClient::ReadChunked(MemoryStream* target, bool reportWork)
{
    ChunkedDecoder decoder;
    const ChunkedDecoder::Sink sink = [target](const char* data, std::size_t size) {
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
        if (decoder.Done())
            return;
        if (!state_->IsOpen() || state_->received.Fill(*state_->connection, ReadTimeout) == 0) {
            Release();
            throw HttpError("cannot read the body from " + state_->url +
                            ": the connection ended before the last chunk");
        }
    }
}

void HttpClient::FinishGet()
{
    if (!state_->keepAlive) {
        Disconnect();
        state_->keepAlive = true;
    }
}

} // namespace morvel
