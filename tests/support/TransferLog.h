#pragma once

#include "download/TransferObserver.h"

#include <algorithm>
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

    // How many entries are the event word, whatever count follows it.
    std::size_t Told(std::string_view word) const
    {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [word](const std::string& e) {
            return e.starts_with(word) && (e.size() == word.size() || e[word.size()] == ' ');
        }));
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
