#pragma once

// What a CTcpClient holds on a POSIX system, shared by its POSIX part and the part of the system it runs
// on (tcp_client_linux.cpp). Included only by those files.

#include "common/file_descriptor.h"
#include "link/tcp_client.h"

#include <chrono>

struct CTcpClient::SState {
    CFileDescriptor socket;
    // The receive time-out applied to the socket last. Zero is the system's "no limit", which this client
    // never asks for: it marks "not set yet".
    std::chrono::milliseconds receiveTimeoutSet{0};
};
