#pragma once

#include "common/firmware_version.h"
#include "sim/fault_plan.h"
#include "sim/flash_memory.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The device's time, handed in by the transport: when a byte had wholly arrived.
using SimTime = std::chrono::steady_clock::time_point;

// Where the device is in the loader protocol. A new connection starts in Application, unless the device is
// still restarting.
enum class ESimState {
    Application,   // its firmware runs; it listens only for "gsetM"
    ProtocolMode,  // GL Protocol Mode: "gsetM", "gife\r" and "\rgufe=99\r"
    LoaderStarted, // its firmware loader runs and waits for "GLDN"
    LoaderOpen,    // access granted; waits for "EM"
    Loading,       // erased; takes load packets, "EM" again, and "CC"
    Restarting,    // after "CC" the processor restarts: every byte is lost until the new firmware runs
};

// The firmware the device runs, the one a load gives it, and how long it takes to start after a load.
struct SSimFirmware {
    FirmwareVersion running{3, 3, 0};
    FirmwareVersion loaded{3, 4, 0}; // the image carries no version: the simulator is told it
    std::chrono::milliseconds bootTime{500};
};

// One restart after a load, as the log and the figures describe it.
struct SSimRestart {
    std::chrono::milliseconds bootTime{0};
    FirmwareVersion version{}; // what the firmware that starts reports
    std::optional<ERestartFault> fault;
};

// "3.4.0"
std::string SimVersionText(const FirmwareVersion& version);

// "boot 500 ms, firmware 3.4.0", with what the fault changes.
std::string DescribeRestart(const SSimRestart& restart);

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
    bool loadDone = false;              // "CC" came: the memory is now the device's firmware
    std::optional<SSimRestart> restart; // with loadDone: the restart that has begun
    bool lost = false;                  // the byte came while the device restarted: nobody heard it
};

// Counts of one connection.
struct SSimCounts {
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t packets = 0;         // load packets received while loading, repeats included
    std::uint64_t packetsAccepted = 0; // answered 'N' and written
    std::uint64_t retriesAsked = 0;    // answered 'R'
    std::uint64_t loadsCompleted = 0;
    std::uint64_t bytesLost = 0; // arrived while the device restarted
    std::optional<SSimRestart> lastRestart;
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
//
// "CC" restarts the device: for the boot time it hears nothing, then the loaded firmware runs, in
// Application state, and reports the loaded version. The link (a USB interface's serial chip, an Ethernet
// interface's device server) stays up meanwhile; only the DID's processor restarts.
class CSimDevice {
public:
    static constexpr std::uint8_t kNotUnderstood = '?';

    CSimDevice(const SSimFirmware& firmware, const SFaultSettings& faults);

    // A new connection: the protocol starts again in Application, the packet count and the fault generator
    // restart, the counts are cleared. The memory is kept, and so is a restart under way: the processor does
    // not care about the link. A device that would never have answered again is found running, as after a
    // power cycle.
    void BeginConnection();

    // Takes one byte from the wire that had arrived at the given time (times never go back); returns the
    // units it completed (usually none, at most two).
    std::vector<SSimEvent> Receive(std::uint8_t byte, SimTime arrived);

    // Lets time pass without a byte: true when the restart has ended by now and the firmware runs.
    bool Advance(SimTime now);
    // When the restart under way ends; nothing when none is under way or it never ends.
    std::optional<SimTime> RestartEnds() const { return restartEnds_; }

    // The reply to "gsetM" and the reply to "gife\r" (characters 3 to 8 are the version in hex), as the
    // running firmware gives them.
    std::string ModeReply() const;
    std::string VersionReply() const;
    FirmwareVersion RunningVersion() const { return runningVersion_; }
    bool AnswersGarbage() const { return garbled_; }

    ESimState State() const { return state_; }
    const CFlashMemory& Memory() const { return memory_; }
    const SSimCounts& Counts() const { return counts_; }

private:
    void ReceiveInApplication(std::uint8_t byte, std::vector<SSimEvent>& events);
    void ReceiveInProtocol(std::uint8_t byte, std::vector<SSimEvent>& events);
    SSimEvent HandleCommand(std::string_view command);
    SSimEvent Restart();
    SSimEvent HandleStep(ESimStep step, std::string reply, ESimState next);
    SSimEvent HandlePacket();
    SSimEvent NotUnderstood();
    void Finish(SSimEvent& event, std::vector<SSimEvent>& events);

    SSimFirmware firmware_;
    FirmwareVersion runningVersion_;
    CFaultPlan faults_;
    CFlashMemory memory_;
    ESimState state_ = ESimState::Application;
    std::vector<std::uint8_t> pending_;
    std::int64_t packetNumber_ = 0;
    SSimCounts counts_;
    SimTime now_{};                      // the latest time handed in
    std::optional<SimTime> restartEnds_; // while Restarting; nothing: it never answers on this connection
    bool garbled_ = false;               // the firmware's answers are noise, until the connection ends
};
