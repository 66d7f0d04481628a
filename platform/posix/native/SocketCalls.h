#pragma once

// The socket calls of a POSIX system, for the platform's sources that are the same on every system.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
