#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

class CByteStream;
class CExchangeLog;
class CSimDevice;
class CStopSignal;

// How the line's time is modelled on one connection.
struct SSessionTiming {
    std::optional<std::uint32_t> baud; // each byte takes 10 bits at this rate
    bool replyAsBlock = false;         // TCP: a reply leaves in one piece once its wire time has passed
    std::chrono::milliseconds replyDelay{0};
};

enum class ESessionEnd { PeerClosed, DeviceClosed, Stopped };

// When the first byte of a connection arrived and when its last byte, in or out, crossed the line: the
// span that a stopwatch on the wire would see, without the host's start and its port set-up.
struct SExchangeSpan {
    std::optional<std::chrono::steady_clock::time_point> firstIn;
    std::chrono::steady_clock::time_point lastByte{};

    std::chrono::microseconds Length() const;
};

// Serves one connection to the device until the peer goes, a fault drops the line or a stop signal comes:
// feeds the bytes to the device, logs every unit, waits as the timing says, sends the replies, and writes the
// flash file after each completed load. The span is kept up to date as the bytes come and go.
// Logs that the device's restart is over and which firmware now runs; connected: on the connection that
// carried the load, where a garbled firmware's answers are noise.
void NoteRestartOver(const CSimDevice& device, CExchangeLog& log, bool connected);

ESessionEnd ServeConnection(CByteStream& stream, CSimDevice& device, CStopSignal& stop, CExchangeLog& log,
                            const SSessionTiming& timing,
                            const std::optional<std::filesystem::path>& flashFile, SExchangeSpan& span);
