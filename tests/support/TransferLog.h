#pragma once

#include "download/TransferObserver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::test {

// What a GET tells its observer, written down as short words: "Connected", "Disconnected",
// "WorkBegin <expected response bytes>", "Work <response bytes read>" and "WorkEnd". A test that checks
// less keeps less, so that its expected lists stay short.
class TransferLog : public TransferObserver
{
  public:
    enum class Keeps {
        Everything,
        AllButReads,     // no "Work" entries: a body's size is shown by its begin
        ConnectionsOnly, // "Connected" and "Disconnected" alone
    };

    explicit TransferLog(Keeps keeps = Keeps::Everything) : keeps_(keeps) {}

    std::vector<std::string> events;

    // How many entries are of the event word, whatever count follows it.
    std::size_t Told(std::string_view word) const
    {
        std::size_t told = 0;
        for (const std::string& event : events)
            if (std::string_view(event).substr(0, event.find(' ')) == word)
                ++told;
        return told;
    }

    void OnConnected() override { events.push_back("Connected"); }
    void OnDisconnected() override { events.push_back("Disconnected"); }
    void OnResponseBytesBegin(std::int64_t expectedResponseBytes) override
    {
        if (keeps_ != Keeps::ConnectionsOnly)
            events.push_back("WorkBegin " + std::to_string(expectedResponseBytes));
    }
    void OnResponseBytesRead(std::int64_t responseBytesRead) override
    {
        if (keeps_ == Keeps::Everything)
            events.push_back("Work " + std::to_string(responseBytesRead));
    }
    void OnResponseBytesEnd() override
    {
        if (keeps_ != Keeps::ConnectionsOnly)
            events.push_back("WorkEnd");
    }

  private:
    Keeps keeps_;
};

} // namespace morvel::test
