#pragma once

#include "tests/support/ScriptWire.h"

namespace morvel::test {

// Asks the Linux host that started this test program (tests/support/posix/ScriptHost.cpp) over one
// connection to 127.0.0.1 for the whole process; the host keeps what the connection made until it closes.
// Gives the fields of an "ok" reply after the "ok"; raises std::runtime_error naming the request for an
// "error" reply, a broken connection, or a program not started by the host.
WireMessage AskHost(const WireMessage& request);

} // namespace morvel::test
