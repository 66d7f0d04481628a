#include "download/body/BodyReader.h"

#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "download/ResponseHead.h"
#include "download/TransferObserver.h"
#include "download/body/ChunkedDecoder.h"
#include "download/connection/ConnectionLink.h"
#include "download/connection/ReadPace.h"
#include "platform/OutputStream.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

BodyReader::BodyReader(ConnectionLink& link, ReadPace& pace, std::string_view url, TransferObserver* observer)
    : link_(link), pace_(pace), url_(url), observer_(observer)
{
}

bool BodyReader::Read(const BodyFraming& framing, const BodyDestination& destination)
{
    if (observer_ != nullptr)
        observer_->OnResponseBytesBegin(framing.Chunked || framing.Length < 0 ? 0 : framing.Length);
    bool whole = false;
    try {
        whole = ReadFramed(framing, destination);
    } catch (...) { // every failure of a body read ends its work span first, then goes on to the caller
        if (observer_ != nullptr)
            observer_->OnResponseBytesEnd();
        throw;
    }
    if (observer_ != nullptr)
        observer_->OnResponseBytesEnd();
    return whole;
}

bool BodyReader::ReadFramed(const BodyFraming& framing, const BodyDestination& destination)
{
    if (framing.Chunked)
        return ReadChunked(destination);
    if (framing.Length > 0) {
        ReadDeclaredLength(std::min(framing.Length, destination.Limit), destination);
        return framing.Length <= destination.Limit;
    }
    return ReadToEnd(destination);
}

void BodyReader::ReadDeclaredLength(std::int64_t length, const BodyDestination& destination)
{
    OutputStream* const target = destination.Target;
    // The caller's stream is told the whole length at once; a thrown-away body passes through one
    // block of scratch space.
    std::vector<char> scratch(target != nullptr ? 0 : kReceiveBlockSize);
    if (target != nullptr)
        target->Expect(length);

    std::int64_t done = 0;
    const auto buffered = link_.received.Unread();
    if (!buffered.empty()) {
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(buffered.size())));
        if (target != nullptr)
            target->Write(buffered.data(), take);
        link_.received.Consume(take);
        done = static_cast<std::int64_t>(take);
        TellWork(destination, done);
    }
    while (done < length) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kReceiveBlockSize));
        std::size_t filled = 0;
        while (filled < block) {
            const std::size_t got = link_.IsOpen() ? ReceiveBody(target, scratch.data(), block - filled) : 0;
            if (got == 0) {
                link_.Release();
                throw HttpConnectionLostError("cannot read the body from " + std::string(url_) +
                                              ": the connection ended after " +
                                              std::to_string(done + static_cast<std::int64_t>(filled)) +
                                              " of " + std::to_string(length) + " bytes");
            }
            filled += got;
        }
        done += static_cast<std::int64_t>(block);
        TellWork(destination, done);
    }
}

// Reads up to the end of the connection, or until more than the limit came (false then).
bool BodyReader::ReadToEnd(const BodyDestination& destination)
{
    OutputStream* const target = destination.Target;
    std::vector<char> scratch(target != nullptr ? 0 : kReceiveBlockSize);
    std::int64_t done = 0;
    const auto buffered = link_.received.Unread();
    if (!buffered.empty()) {
        if (target != nullptr)
            target->Write(buffered.data(), buffered.size());
        done = static_cast<std::int64_t>(buffered.size());
        link_.received.Consume(buffered.size());
        TellWork(destination, done);
    }
    if (!link_.IsOpen())
        return done <= destination.Limit;
    while (done <= destination.Limit) {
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
            if (destination.MustBeWhole)
                throw;
            ended = true;
        }
        done += static_cast<std::int64_t>(filled);
        if (filled > 0)
            TellWork(destination, done);
        if (ended) {
            link_.Release(); // the end of the connection is the end of the body
            return done <= destination.Limit;
        }
    }
    return false;
}

// Decodes a chunked body, or stops once more than the limit of content came (false then). The response
// bytes told count the framing's bytes too.
bool BodyReader::ReadChunked(const BodyDestination& destination)
{
    OutputStream* const target = destination.Target;
    ChunkedDecoder decoder;
    std::int64_t content = 0;
    const ChunkedDecoder::Sink sink = [target, &content](const char* data, std::size_t size) {
        content += static_cast<std::int64_t>(size);
        if (target != nullptr)
            target->Write(data, size);
    };
    std::int64_t consumed = 0;
    for (;;) {
        if (!link_.received.Empty()) {
            const std::size_t used = decoder.Feed(link_.received.Unread(), sink);
            link_.received.Consume(used);
            consumed += static_cast<std::int64_t>(used);
            TellWork(destination, consumed);
        }
        if (content > destination.Limit)
            return false;
        if (decoder.Done())
            return true;
        if (!link_.IsOpen() || link_.Fill(pace_, url_) == 0) {
            link_.Release();
            throw HttpConnectionLostError("cannot read the body from " + std::string(url_) +
                                          ": the connection ended before the last chunk");
        }
    }
}

// One read of at most size bytes of a body into target, or into scratch when it is thrown away: handed
// over without a copy where target and the connection allow, else copied. 0 when the connection ended.
std::size_t BodyReader::ReceiveBody(OutputStream* target, char* scratch, std::size_t size)
{
    Connection& connection = *link_.connection;
    if (target != nullptr) {
        std::optional<std::size_t> moved;
        const std::size_t got = pace_.ReadSome(
            [&](std::chrono::milliseconds timeout) {
                moved = target->TakeFrom(connection, size, timeout);
                return moved.value_or(0);
            },
            url_);
        if (moved)
            return got;
    }
    char* const space = target != nullptr ? target->WriteSpace(size) : scratch;
    const std::size_t got = pace_.ReadSome(
        [&](std::chrono::milliseconds timeout) { return connection.Read(space, size, timeout); }, url_);
    if (target != nullptr)
        target->Commit(got);
    return got;
}

void BodyReader::TellWork(const BodyDestination& destination, std::int64_t responseBytesRead)
{
    if (destination.ReportWork && observer_ != nullptr)
        observer_->OnResponseBytesRead(responseBytesRead);
}

} // namespace morvel
