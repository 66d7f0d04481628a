#pragma once

namespace morvel::posix {

// The end of a pipe that becomes readable, and stays so, once a stop is requested: the waits of the
// platform watch it beside their own descriptors, so that a signal ends them at once. -1 (which poll
// passes over) while nothing watches for stops.
int StopNoticeFile();

} // namespace morvel::posix
