#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

// "A.B.C.D:PORT" of a socket address, as the ready line and the log show it.
inline std::string FormatIpv4Endpoint(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}
