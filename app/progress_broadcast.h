#pragma once

#include <QDBusConnection>
#include <cstdint>

// Tells other programs how far a load has come: the D-Bus signal DIDFWUpdateWinMsg (interface
// com.kesta.DIDFWUpdate, object /DIDFWUpdate) with the percentage as its one int32 argument.
class CProgressBroadcast {
public:
    static constexpr char kObjectPath[] = "/DIDFWUpdate";
    static constexpr char kInterface[] = "com.kesta.DIDFWUpdate";
    static constexpr char kMember[] = "DIDFWUpdateWinMsg";

    // Broadcasts on the user's session bus.
    CProgressBroadcast();
    // Broadcasts on the given connection.
    explicit CProgressBroadcast(QDBusConnection connection);

    // Queues the signal and returns at once. Without a bus nothing is sent and nothing fails.
    void Send(std::int32_t percent);

private:
    QDBusConnection connection_;
};
