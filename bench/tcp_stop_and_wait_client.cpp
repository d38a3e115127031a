// The least a TCP updater can do: the load sequence of an image file and its packets, each sent with one
// send() and acknowledged by one recv(), nothing checked beyond the reply's first byte. The overhead of
// `didfw update` is measured against this program.
#include "loader/image_plan.h"
#include "loader/load_packet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Exchange(int socket, const void* bytes, std::size_t size, char expected) {
    char reply[16];
    if (::send(socket, bytes, size, 0) != static_cast<ssize_t>(size) ||
        ::recv(socket, reply, sizeof reply, 0) <= 0 || (expected != 0 && reply[0] != expected)) {
        std::fprintf(stderr, "tcp_stop_and_wait_client: the device did not answer\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tcp_stop_and_wait_client ADDRESS PORT IMAGE\n");
        return 2;
    }
    std::ifstream image(argv[3], std::ios::binary);
    const CImagePlan plan = ReadImagePlan(image);

    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    ::inet_pton(AF_INET, argv[1], &address.sin_addr);
    // The updater turns Nagle off as well; the reference must not be slower for a reason of its own.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    Exchange(socket, "gsetM", 5, 0);
    Exchange(socket, "\rgufe=99\r", 9, 'G');
    Exchange(socket, "GLDN", 4, 'K');
    Exchange(socket, "EM", 2, 'N');
    for (const auto& packet : plan.packets) {
        const CLoadPacketBytes bytes = BuildLoadPacket(packet.address, packet.Data());
        Exchange(socket, bytes.bytes.data(), bytes.size, 'N');
    }
    ::send(socket, "CC", 2, 0);
    ::close(socket);
    return 0;
}
