#include "app/logic/progress_broadcast_win32.h"

#include <windows.h>

CWindowMessageBroadcast::CWindowMessageBroadcast() : progressMessage_(RegisterWindowMessageW(kMessageName)) {}

void CWindowMessageBroadcast::Send(std::int32_t percent) {
    if (progressMessage_ == 0) {
        return;
    }
    PostMessageW(HWND_BROADCAST, progressMessage_, static_cast<WPARAM>(percent), 0);
}
