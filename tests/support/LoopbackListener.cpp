/*
 * Gets an address that refuses by opening a listener that is not dead, and copying its address out
 * before the listener goes at the return.
 */
#include "tests/support/LoopbackListener.h"

namespace morvel::test {

SocketAddress RefusingAddress(const std::string& ip)
{
    const LoopbackListener gone(ip, false);
    return gone.Address();
}

} // namespace morvel::test
