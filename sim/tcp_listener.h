#pragma once

#include "common/file_descriptor.h"

#include <string>

// The Ethernet interface's TCP server side: listens on an IPv4 address and port (0: the system chooses).
class CTcpListener {
public:
    // endpoint is "A.B.C.D:PORT". Throws CException for a malformed endpoint, std::system_error when the
    // address cannot be bound.
    explicit CTcpListener(const std::string& endpoint);

    int Descriptor() const { return socket_.Get(); }
    // "A.B.C.D:PORT" with the port actually bound.
    const std::string& LocalEndpoint() const { return local_; }

    // Takes the next waiting connection; peer receives "A.B.C.D:PORT". Nothing (a closed descriptor) when
    // the client gave up before it was taken. Throws std::system_error.
    CFileDescriptor Accept(std::string& peer);

private:
    CFileDescriptor socket_;
    std::string local_;
};

// Splits "A.B.C.D:PORT" into its parts; throws CException naming the option when it is not that form.
void ParseIpv4Endpoint(const std::string& endpoint, std::string& address, std::uint16_t& port);
