/*
 * Plays the device on a thread that accepts one connection and then hands this object to the
 * test's scenario. The scenario calls Receive, Send and the answer methods in protocol order; an
 * exception from one of them ends the scenario and stays in the thread.
 */
#include "support/loopback_peer.h"

#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

constexpr std::chrono::milliseconds kLimit(30000);

} // namespace

CLoopbackPeer::CLoopbackPeer(CScenario scenario, int receiveBuffer) : listener_(receiveBuffer) {
    thread_ = std::jthread([this, scenario = std::move(scenario)] {
        try {
            connection_.emplace(listener_.Accept(kLimit));
            scenario(*this);
        } catch (const std::exception&) {
            // The updater went away first (or never came); what the test checks is the updater's side.
        }
    });
}

void CLoopbackPeer::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string CLoopbackPeer::Receive(std::size_t count) {
    const std::string bytes = connection_->Receive(count, kLimit);
    if (bytes.size() < count) {
        throw std::runtime_error("the updater sent too little or closed the connection");
    }
    return bytes;
}

void CLoopbackPeer::AnswerLoadStart() {
    // The counts are the lengths of the expected texts, 5, 9, 4 and 2 bytes; their content is not
    // compared.
    Receive(5);
    Send("gl=1\r");
    Receive(9);
    Send("G");
    Receive(4);
    Send("K");
    Receive(2);
    Send("N");
}

void CLoopbackPeer::AcceptPacket() {
    const auto head = Receive(2);
    // Without the cast a length byte above 127 could turn negative where char is signed: 0xFA must
    // give 250, not -6.
    Receive(static_cast<unsigned char>(head[1]));
    Send("N");
}

void CLoopbackPeer::Reset() {
    const CFileDescriptor connection = connection_->Release();
    // Linger on with zero seconds makes the close at the end of this scope drop the connection
    // with an RST.
    const linger abort{1, 0};
    ::setsockopt(connection.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void CLoopbackPeer::AcknowledgeWithoutReading() {
    const timeval limit{kLimit.count() / 1000, 0};
    ::setsockopt(connection_->Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string acknowledgements(4096, 'N');
    while (::send(connection_->Get(), acknowledgements.data(), acknowledgements.size(), MSG_NOSIGNAL) > 0) {
    }
}
