#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace morvel::test {

// A listening socket on 127.0.0.1 whose accept queue is already full, so that a further connect gets no
// answer. For the Windows tests the Linux host that started them holds it, as it holds their servers.
class FullListener
{
  public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f"; }

  private:
    // The listener and the connection that fills its queue on Linux; nothing on Windows.
    int listen_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace morvel::test
