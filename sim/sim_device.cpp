#include "sim/sim_device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

namespace {

constexpr std::string_view kModeSwitch = "gsetM";
constexpr std::string_view kVersionQuery = "gife\r";
constexpr std::string_view kStartLoader = "\rgufe=99\r";
constexpr std::string_view kLoaderAccess = "GLDN";
constexpr std::string_view kEraseMain = "EM";
constexpr std::string_view kEndOfLoad = "CC";
// No command here is the start of another and none begins with 'S', so a full match can be acted
// on at once and never be confused with a load packet.
constexpr std::array<std::string_view, 6> kCommands{kModeSwitch,   kVersionQuery, kStartLoader,
                                                    kLoaderAccess, kEraseMain,    kEndOfLoad};

// What a firmware whose serial line comes up garbled sends: short replies, the version's characters no
// hexadecimal digits.
constexpr std::string_view kGarbledModeReply = "g\xEC\x80";
constexpr std::string_view kGarbledVersionReply{"if\xE5\x80\xF8\x00\x9C\xFE\xC0", 9};

constexpr std::uint8_t kPacketMarker = 'S';
// The length byte counts address, data and checksum: 3 with no data, 30 with the most a packet may carry.
constexpr std::uint8_t kShortestLength = 3;
constexpr std::uint8_t kLongestLength = 30;

// The view points into the vector's own storage, so it is good only until the vector changes.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsPrefixOfCommand(std::string_view text) {
    return std::any_of(kCommands.begin(), kCommands.end(),
                       [&](std::string_view command) { return command.starts_with(text); });
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A reply that the updater must not take for the right one, but of the same length.
std::string WrongReply(ESimStep step, std::string reply) {
    // The version case overwrites characters 3 to 8, so it needs the full reply; HandleStep
    // therefore calls this before it shortens anything.
    switch (step) {
    case ESimStep::gsetM:
        std::fill(reply.begin(), reply.end(), '?');
        break;
    case ESimStep::gife:
        // The version characters are no hexadecimal digits, so no version can be read from them.
        std::fill(reply.begin() + 3, reply.begin() + 9, 'z');
        break;
    case ESimStep::gufe:
    case ESimStep::GLDN:
    case ESimStep::EM:
        // 'g' for 'G', 'k' for 'K', 'n' for 'N': right letter, wrong case.
        reply[0] = static_cast<char>(reply[0] + ('a' - 'A'));
        break;
    }
    return reply;
}

// Whether a packet carries the end of a record: an updater sends a long record as several packets, the
// last of which holds the record's last bytes at their own address.
bool EndsRecord(const SRecordContent& record, std::uint16_t address, std::span<const std::uint8_t> data) {
    // A packet without data can only end a record that has no data either.
    if (data.size() > record.data.size() || (data.empty() && !record.data.empty())) {
        return false;
    }
    // A 40-byte record at 0x1000 whose last packet holds 13 bytes gives offset 27, so that packet
    // must be addressed to 0x101B.
    const std::size_t offset = record.data.size() - data.size();
    return static_cast<std::uint16_t>(record.address + offset) == address &&
           std::equal(data.begin(), data.end(), record.data.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace

std::string SimVersionText(const FirmwareVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

std::string DescribeRestart(const SSimRestart& restart) {
    const std::string boot = "boot " + std::to_string(restart.bootTime.count()) + " ms, ";
    const std::string firmware = "firmware " + SimVersionText(restart.version);
    if (!restart.fault) {
        return boot + firmware;
    }
    switch (*restart.fault) {
    case ERestartFault::never:
        return "no answer on this connection; " + firmware + " on the next";
    case ERestartFault::old:
        return boot + firmware + " (the old firmware started)";
    case ERestartFault::garbage:
        return boot + firmware + " answering garbage on this connection";
    }
    return boot + firmware;
}

CSimDevice::CSimDevice(const SSimFirmware& firmware, const SFaultSettings& faults)
    : firmware_(firmware), runningVersion_(firmware.running), faults_(faults) {}

void CSimDevice::BeginConnection() {
    if (state_ != ESimState::Restarting || !restartEnds_) {
        state_ = ESimState::Application;
    }
    garbled_ = false;
    pending_.clear();
    packetNumber_ = 0;
    faults_.Restart();
    counts_ = {};
}

std::string CSimDevice::ModeReply() const {
    return garbled_ ? std::string(kGarbledModeReply) : "gl=1\r";
}

std::string CSimDevice::VersionReply() const {
    if (garbled_) {
        return std::string(kGarbledVersionReply);
    }
    char text[16];
    std::snprintf(text, sizeof text, "ife%02X%02X%02X OK\r", runningVersion_[0], runningVersion_[1],
                  runningVersion_[2]);
    return text;
}

bool CSimDevice::Advance(SimTime now) {
    now_ = std::max(now_, now);
    if (state_ != ESimState::Restarting || !restartEnds_ || now_ < *restartEnds_) {
        return false;
    }
    state_ = ESimState::Application;
    restartEnds_.reset();
    return true;
}

std::vector<SSimEvent> CSimDevice::Receive(std::uint8_t byte, SimTime arrived) {
    ++counts_.bytesIn;
    Advance(arrived);
    std::vector<SSimEvent> events;
    if (state_ == ESimState::Restarting) {
        // The processor is starting: the byte reaches nothing that could hear it.
        ++counts_.bytesLost;
        SSimEvent lost;
        lost.received = {byte};
        lost.lost = true;
        events.push_back(std::move(lost));
    } else if (state_ == ESimState::Application) {
        ReceiveInApplication(byte, events);
    } else {
        ReceiveInProtocol(byte, events);
    }
    return events;
}

void CSimDevice::ReceiveInApplication(std::uint8_t byte, std::vector<SSimEvent>& events) {
    pending_.push_back(byte);
    // The running firmware speaks its own protocol; anything that cannot become "gsetM" passes unanswered.
    std::size_t skip = 0;
    while (!kModeSwitch.starts_with(AsText(pending_).substr(skip))) {
        ++skip;
    }
    if (skip > 0) {
        SSimEvent ignored;
        ignored.received.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(skip));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(skip));
        Finish(ignored, events);
    }
    // If the fault plan keeps the device silent, the state stays Application and the updater has
    // to send the whole command again.
    if (AsText(pending_) == kModeSwitch) {
        auto event = HandleStep(ESimStep::gsetM, ModeReply(), ESimState::ProtocolMode);
        Finish(event, events);
    }
}

void CSimDevice::ReceiveInProtocol(std::uint8_t byte, std::vector<SSimEvent>& events) {
    // Once a packet has begun, its length byte alone decides where it ends; an 'S' or a command's
    // letters inside it are plain data.
    if (!pending_.empty() && pending_.front() == kPacketMarker) {
        pending_.push_back(byte);
        if (pending_.size() == 2 && (byte < kShortestLength || byte > kLongestLength)) {
            auto event = NotUnderstood();
            Finish(event, events);
            return;
        }
        // The length byte leaves out the marker and itself, hence the 2: length 3 makes a 5-byte
        // packet, length 30 one of 32. HandlePacket indexes the buffer relying on this.
        if (pending_.size() >= 2 && pending_.size() == static_cast<std::size_t>(pending_[1]) + 2) {
            auto event = HandlePacket();
            Finish(event, events);
        }
        return;
    }
    if (pending_.empty() && byte == kPacketMarker) {
        pending_.push_back(byte);
        return;
    }
    pending_.push_back(byte);
    if (IsPrefixOfCommand(AsText(pending_))) {
        if (std::find(kCommands.begin(), kCommands.end(), AsText(pending_)) != kCommands.end()) {
            auto event = HandleCommand(AsText(pending_));
            Finish(event, events);
        }
        return;
    }
    // A lone byte that starts nothing is the whole unit. This also ends the recursion below, which
    // re-reads its byte with an empty buffer.
    if (pending_.size() == 1) {
        auto event = NotUnderstood();
        Finish(event, events);
        return;
    }
    // The unit went wrong at this byte: what came before it is answered as unusable, and the byte itself
    // is read again as the start of the next unit.
    pending_.pop_back();
    // After "gif", an 'E' gives '?' for "gif" and is then kept as the possible start of "EM".
    auto event = NotUnderstood();
    Finish(event, events);
    ReceiveInProtocol(byte, events);
}

SSimEvent CSimDevice::HandleCommand(std::string_view command) {
    if (command == kModeSwitch && state_ == ESimState::ProtocolMode) {
        return HandleStep(ESimStep::gsetM, ModeReply(), ESimState::ProtocolMode);
    }
    if (command == kVersionQuery && state_ == ESimState::ProtocolMode) {
        return HandleStep(ESimStep::gife, VersionReply(), ESimState::ProtocolMode);
    }
    if (command == kStartLoader && state_ == ESimState::ProtocolMode) {
        return HandleStep(ESimStep::gufe, "G", ESimState::LoaderStarted);
    }
    if (command == kLoaderAccess && state_ == ESimState::LoaderStarted) {
        return HandleStep(ESimStep::GLDN, "K", ESimState::LoaderOpen);
    }
    if (command == kEraseMain && (state_ == ESimState::LoaderOpen || state_ == ESimState::Loading)) {
        auto event = HandleStep(ESimStep::EM, "N", ESimState::Loading);
        if (event.replies) {
            memory_.Erase();
        }
        return event;
    }
    if (command == kEndOfLoad && state_ == ESimState::Loading) {
        return Restart();
    }
    return NotUnderstood();
}

// The load is complete: the loader hands over to the firmware it wrote, which starts like after power-on.
SSimEvent CSimDevice::Restart() {
    const auto fault = faults_.Settings().restart;
    if (fault != ERestartFault::old) {
        runningVersion_ = firmware_.loaded;
    }
    state_ = ESimState::Restarting;
    if (fault == ERestartFault::never) {
        restartEnds_.reset();
    } else {
        restartEnds_ = now_ + firmware_.bootTime;
    }
    garbled_ = fault == ERestartFault::garbage;

    SSimEvent event;
    event.received = pending_;
    event.loadDone = true;
    event.restart = SSimRestart{firmware_.bootTime, runningVersion_, fault};
    ++counts_.loadsCompleted;
    counts_.lastRestart = event.restart;
    return event;
}

SSimEvent CSimDevice::HandleStep(ESimStep step, std::string reply, ESimState next) {
    const SReplyFault fault = faults_.ForStep(step);
    SSimEvent event;
    event.received = pending_;
    if (fault.silent) {
        // The device did not hear the command: no answer, and it stays where it was.
        return event;
    }
    if (fault.wrong) {
        reply = WrongReply(step, std::move(reply));
    }
    // "gl=1\r" is cut to "gl". The one-letter loader replies cannot be cut and go out whole.
    if (fault.shortened && reply.size() > 1) {
        reply.resize(reply.size() / 2);
    }
    event.replies = true;
    event.reply = Bytes(reply);
    event.lateMs = fault.lateMs;
    // The state advances even when the reply is wrong, short or late: only the answer is spoilt,
    // not the step.
    state_ = next;
    return event;
}

SSimEvent CSimDevice::HandlePacket() {
    if (state_ != ESimState::Loading) {
        return NotUnderstood();
    }
    // Repeats are numbered too, from 1 for the first packet, so a packet sent again asks the fault
    // plan under a new number. "EM" does not restart the numbering.
    ++packetNumber_;
    ++counts_.packets;
    const SReplyFault fault = faults_.ForPacket(packetNumber_);
    // The sum takes in the marker and the checksum byte and must be a multiple of 256: 53 03 10 00
    // adds up to 0x66, so the checksum is 9A.
    const unsigned sum = std::accumulate(pending_.begin(), pending_.end(), 0U);

    SSimEvent event;
    event.received = pending_;
    event.lateMs = fault.lateMs;
    event.closeAfter = fault.closeAfter;
    event.stopReading = fault.stopReading;
    // The close and stop flags are already set, so a silent packet can still drop the line. Its
    // data is not written, even with a good checksum.
    if (fault.silent) {
        return event;
    }
    event.replies = true;
    if (sum % 256U != 0U || fault.retry) {
        ++counts_.retriesAsked;
        event.reply = {'R'};
        return event;
    }
    const auto address = static_cast<std::uint16_t>(pending_[2] << 8 | pending_[3]);
    // The 5 bytes left out are marker, length, two address bytes and checksum. The span looks into
    // pending_, so it must be used before Finish clears the buffer.
    const auto data = std::span(pending_).subspan(4, pending_.size() - 5);
    memory_.Write(address, data);
    ++counts_.packetsAccepted;
    if (const auto& last = faults_.Settings().closeBeforeEnd; last && EndsRecord(*last, address, data)) {
        event.closeAfter = true;
    }
    // A wrong acknowledgement differs only in case; the data has been written and counted as
    // accepted all the same.
    event.reply = {static_cast<std::uint8_t>(fault.wrong ? 'n' : 'N')};
    return event;
}

SSimEvent CSimDevice::NotUnderstood() {
    SSimEvent event;
    event.received = pending_;
    event.replies = true;
    event.reply = {kNotUnderstood};
    return event;
}

// Clears the whole buffer, so event.received must be filled beforehand. The event is moved from
// and must not be used by the caller afterwards.
void CSimDevice::Finish(SSimEvent& event, std::vector<SSimEvent>& events) {
    pending_.clear();
    if (event.replies) {
        counts_.bytesOut += event.reply.size();
    }
    events.push_back(std::move(event));
}
