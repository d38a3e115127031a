#pragma once

// A device of the test's own on 127.0.0.1: it answers the load sequence of an image file and then does
// what a broken peer does (resets the connection, stops reading). One connection, served on a thread.

#include "support/loopback_listener.h"
#include "support/test_stream.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class CLoopbackPeer {
public:
    using CScenario = std::function<void(CLoopbackPeer&)>;

    // receiveBuffer: the listening socket's SO_RCVBUF (0 keeps the system's), so a peer that stops reading
    // fills up soon.
    explicit CLoopbackPeer(CScenario scenario, int receiveBuffer = 0);
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    std::string Port() const { return listener_.PortText(); }
    // Waits until the scenario has ended (the connection is closed by then or the updater is gone).
    void Join();

    // Reads exactly count bytes; throws when they do not come within the limit.
    std::string Receive(std::size_t count);
    void Send(std::string_view bytes) { connection_->Send(bytes); }

    // Answers "gsetM", "\rgufe=99\r", "GLDN" and "EM" of a load from an image file.
    void AnswerLoadStart();
    // Reads one load packet ('S', length, then length bytes) and accepts it.
    void AcceptPacket();
    // Closes with an RST instead of a FIN, as a peer that crashes or resets does.
    void Reset();
    // Sends acknowledgements ahead without ever reading again, until the updater has gone.
    void AcknowledgeWithoutReading();

private:
    CLoopbackListener listener_;
    std::optional<CTestStream> connection_;
    std::jthread thread_;
};
