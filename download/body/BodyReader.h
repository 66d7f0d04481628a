#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvel {

class OutputStream;
class ReadPace;
class TransferObserver;
struct BodyFraming;
struct ConnectionLink;

// Where one body goes and how much of it is taken.
struct BodyDestination
{
    // Written to as the body arrives; null throws the body away.
    OutputStream* Target = nullptr;
    // The most bytes of content taken: past them the read stops and leaves the rest unread.
    std::int64_t Limit = 0;
    // Only an orderly close ends a body read to the close that must be whole: a reset may have cut it
    // anywhere. Of a body that need not be whole, a reset is the end.
    bool MustBeWhole = true;
    // The bytes so far are told after each block; the begin and the end of the read are told always.
    bool ReportWork = true;
};

// Reads one response body off the link in its framing (a declared length, chunked, or up to the close of
// the connection), block by block, telling the observer the begin of the read with the declared length (0
// when there is none), the bytes of the response so far after each block, and the end, however the read
// ends. The pace bounds every read.
class BodyReader
{
  public:
    // url names the body in failures; a null observer is told nothing.
    BodyReader(ConnectionLink& link, ReadPace& pace, std::string_view url, TransferObserver* observer);

    // Reads the body that framing announces (one with a length of 0 never gets here). Returns false when
    // more than the destination's Limit of content came. Raises HttpConnectionLostError when the
    // connection ends before the body does, or what the pace, the connection or the target raise. The
    // link is released wherever its connection ended.
    bool Read(const BodyFraming& framing, const BodyDestination& destination);

  private:
    bool ReadFramed(const BodyFraming& framing, const BodyDestination& destination);
    void ReadDeclaredLength(std::int64_t length, const BodyDestination& destination);
    bool ReadToEnd(const BodyDestination& destination);
    bool ReadChunked(const BodyDestination& destination);
    std::size_t ReceiveBody(OutputStream* target, char* scratch, std::size_t size);
    void TellWork(const BodyDestination& destination, std::int64_t responseBytesRead);

    ConnectionLink& link_;
    ReadPace& pace_;
    std::string_view url_;
    TransferObserver* observer_;
};

} // namespace morvel
