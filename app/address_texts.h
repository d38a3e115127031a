#pragma once

#include "link/ipv4_address.h"

#include <string_view>

// What the IP address and port fields must hold before an IP run may use them. The address texts are the
// link's own (link/ipv4_address.h), so that the window and didfw take the same addresses.

// True for a TCP port: a number from 1 to 65535 without leading zeros.
bool IsPortText(std::string_view text);
