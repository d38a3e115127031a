#pragma once

#include "app/logic/progress_broadcast.h"

#include <QDBusConnection>
#include <chrono>
#include <cstdint>
#include <optional>

// Tells other programs how far a load has come: the D-Bus signal DIDFWUpdateWinMsg (interface
// com.kesta.DIDFWUpdate, object /DIDFWUpdate) with the percentage as its one int32 argument.
class CProgressBroadcast : public IProgressBroadcast {
public:
    static constexpr char kObjectPath[] = "/DIDFWUpdate";
    static constexpr char kInterface[] = "com.kesta.DIDFWUpdate";
    static constexpr char kMember[] = "DIDFWUpdateWinMsg";

    // How long the session bus may take to answer when the first percentage is sent. A bus that takes
    // longer is not used for the rest of the program's run.
    static constexpr std::chrono::milliseconds kConnectTimeout{250};

    // Broadcasts on the user's session bus, connected at the first Send: a window that never loads never
    // touches the bus, and a bus that does not answer costs one short wait.
    CProgressBroadcast() = default;
    // Broadcasts on the given connection.
    explicit CProgressBroadcast(QDBusConnection connection);

    // Queues the signal and returns at once. Without a bus nothing is sent and nothing fails.
    void Send(std::int32_t percent) override;

    // Called once the application object exists and before any window is made. On a display, Qt's
    // accessibility bridge connects to the session bus as the first window is made and would wait for a
    // stalled bus for minutes: a bus that does not answer within kConnectTimeout is hidden from the whole
    // program. Offscreen there is no such bridge, and the bus is not asked.
    static void HideStalledSessionBus();

private:
    void Connect();

    std::optional<QDBusConnection> connection_;
    bool connectTried_ = false;
};
