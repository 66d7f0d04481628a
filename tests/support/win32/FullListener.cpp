// The full listener of a Windows test, held by the Linux host that started the test.
#include "tests/support/FullListener.h"
#include "tests/support/win32/HostLink.h"

namespace morvel::test {

FullListener::FullListener()
    : port_(static_cast<std::uint16_t>(NumberFrom(AskHost({"full-listener"}).at(0), "the listener's port")))
{
}

FullListener::~FullListener()
{
    // A destructor cannot raise; a listener the host could not drop goes when this process ends.
    try {
        AskHost({"drop-full-listener", NumberField(port_)});
    } catch (const std::exception&) {
    }
}

} // namespace morvel::test
