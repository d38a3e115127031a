#pragma once

#include "link/link.h"

#include <chrono>
#include <memory>
#include <string>

// How long a connection attempt waits for the device's answer. A device on the local network answers at
// once; the system's own limit (two minutes) would only keep the user waiting for a wrong address.
inline constexpr std::chrono::seconds kTcpConnectTimeout{5};

// Connects to an IPv4 address and a decimal port as a link: a read returns what one receive delivers
// within the time-out, which also bounds the writes after it (60 seconds before the first read). A port
// text that is not a whole number throws std::invalid_argument; every other failure throws CException,
// "Opening Socket failed. Probably no device or port." and a second line with the cause: refused,
// unreachable, no answer within kTcpConnectTimeout, or an address or port that is none.
std::unique_ptr<ILink> OpenTcpLink(const std::string& address, const std::string& port);

// The same for "ADDRESS:PORT", split at its last colon.
std::unique_ptr<ILink> OpenTcpLinkAt(const std::string& addressAndPort);
