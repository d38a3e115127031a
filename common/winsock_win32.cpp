#include "common/winsock_win32.h"

#include "common/windows_error_win32.h"

#include <system_error>

CWinsockSession::CWinsockSession() {
    WSADATA details{};
    // WSAStartup reports its failure as its result; WSAGetLastError is not usable before it succeeded.
    if (const int result = ::WSAStartup(MAKEWORD(2, 2), &details); result != 0) {
        throw WindowsError(static_cast<unsigned long>(result), "WSAStartup");
    }
}

CWinsockSession::~CWinsockSession() {
    ::WSACleanup();
}

void CWinSocket::Reset(SOCKET socket) noexcept {
    if (socket_ != INVALID_SOCKET) {
        ::closesocket(socket_);
    }
    socket_ = socket;
}

// When this throws, the destructor does not run, so an invalid event is never closed.
CWSAEvent::CWSAEvent() : event_(::WSACreateEvent()) {
    if (event_ == WSA_INVALID_EVENT) {
        ThrowWinsockError("WSACreateEvent");
    }
}

CWSAEvent::~CWSAEvent() {
    ::WSACloseEvent(event_);
}

void ThrowWinsockError(const char* what) {
    throw WindowsError(static_cast<unsigned long>(::WSAGetLastError()), what);
}
