#pragma once

#include "app/logic/progress_broadcast.h"

#include <cstdint>

// Tells other programs how far a load has come: the registered window message "DIDFWUpdateWinMsg" posted
// to all top-level windows, wParam the percentage and lParam 0.
class CWindowMessageBroadcast : public IProgressBroadcast {
public:
    static constexpr wchar_t kMessageName[] = L"DIDFWUpdateWinMsg";

    // Asks the system for the message's number.
    CWindowMessageBroadcast();

    // Posts the message and returns at once: no receiver is waited for.
    void Send(std::int32_t percent) override;

    // The number the system gave the message (0 when it gave none: nothing is then posted).
    unsigned int Message() const { return progressMessage_; }

private:
    unsigned int progressMessage_;
};
