#pragma once

#include "link/link.h"

#include <memory>
#include <string>

// Connects to an IPv4 address and a decimal port as a link: a read returns what one receive delivers
// within the time-out, which also bounds the writes after it (60 seconds before the first read). A port
// text that is not a whole number throws std::invalid_argument; every other failure throws CException.
std::unique_ptr<ILink> OpenTcpLink(const std::string& address, const std::string& port);

// The same for "ADDRESS:PORT", split at its last colon.
std::unique_ptr<ILink> OpenTcpLinkAt(const std::string& addressAndPort);
