#pragma once

#include "common/firmware_version.h"
#include "sim/fault_plan.h"
#include "sim/flash_memory.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the device is in the loader protocol. A new connection starts in Application.
enum class ESimState {
    Application,   // its firmware runs; it listens only for "gsetM"
    ProtocolMode,  // GL Protocol Mode: "gsetM", "gife\r" and "\rgufe=99\r"
    LoaderStarted, // its firmware loader runs and waits for "GLDN"
    LoaderOpen,    // access granted; waits for "EM"
    Loading,       // erased; takes load packets, "EM" again, and "CC"
};

// One complete unit the device received (a command, a load packet or bytes it could not use) and what it
// does about it.
struct SSimEvent {
    std::vector<std::uint8_t> received;
    bool replies = false; // false: the device stays silent
    std::vector<std::uint8_t> reply;
    std::int64_t lateMs = 0; // wait this long before the reply
    bool closeAfter = false; // drop the connection once the reply is out
    // Once the reply is out, read nothing more and send acknowledgements ahead, until the peer goes.
    bool stopReading = false;
    bool loadDone = false; // "CC" came: the memory is now the device's firmware
};

// Counts of one connection.
struct SSimCounts {
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t packets = 0;         // load packets received while loading, repeats included
    std::uint64_t packetsAccepted = 0; // answered 'N' and written
    std::uint64_t retriesAsked = 0;    // answered 'R'
    std::uint64_t loadsCompleted = 0;
};

// The device side of the loader protocol, fed one received byte at a time, with its memory and fault plan.
// It never blocks and never touches the operating system: the transport sends the replies, waits, and writes
// the flash file.
//
// A strict device: a command it knows but that does not belong to the present state, a load packet before
// "EM" (read whole by its length byte), and a byte that starts no command at all are each answered with '?'
// once the device knows the unit is unusable. A length byte below 03 or above 1E (27 data bytes) is
// answered '?' at once; the device does not resynchronise, and the bytes that follow are read as new
// commands. In Application state the device is not in the protocol and ignores every byte but "gsetM".
class CSimDevice {
public:
    static constexpr std::uint8_t kNotUnderstood = '?';

    CSimDevice(FirmwareVersion version, const SFaultSettings& faults);

    // A new connection: the protocol starts again in Application, the packet count and the fault generator
    // restart, the counts are cleared. The memory is kept.
    void BeginConnection();

    // Takes one byte from the wire; returns the units it completed (usually none, at most two).
    std::vector<SSimEvent> Receive(std::uint8_t byte);

    // The reply to "gsetM" and the reply to "gife\r" (characters 3 to 8 are the version in hex).
    static std::string ModeReply();
    std::string VersionReply() const;

    ESimState State() const { return state_; }
    const CFlashMemory& Memory() const { return memory_; }
    const SSimCounts& Counts() const { return counts_; }

private:
    void ReceiveInApplication(std::uint8_t byte, std::vector<SSimEvent>& events);
    void ReceiveInProtocol(std::uint8_t byte, std::vector<SSimEvent>& events);
    SSimEvent HandleCommand(std::string_view command);
    SSimEvent HandleStep(ESimStep step, std::string reply, ESimState next);
    SSimEvent HandlePacket();
    SSimEvent NotUnderstood();
    void Finish(SSimEvent& event, std::vector<SSimEvent>& events);

    FirmwareVersion version_;
    CFaultPlan faults_;
    CFlashMemory memory_;
    ESimState state_ = ESimState::Application;
    std::vector<std::uint8_t> pending_;
    std::int64_t packetNumber_ = 0;
    SSimCounts counts_;
};
