#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// One open connection to a DID, of whichever kind: what CDIDComms hands the loader's reads and writes to.
// A link is open from the moment its kind's opener returns it until Close or its destruction.
class ILink {
public:
    virtual ~ILink() = default;

    // Stores up to count (at least 1) bytes that arrive within timeoutMs; returns how many, 0 when none came
    // in time. How the time-out applies (to each byte, or to one receive) is the kind's own.
    virtual std::int32_t Read(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) = 0;

    // Hands the whole block (count at least 1) to the link, or throws.
    virtual void Write(const std::uint8_t* bytes, std::int32_t count) = 0;

    // Waits until everything written has left this machine (and, where the link tells, reached the
    // device), for at most limit. Throws CException, made with NotDeliveredMessage, when it did not.
    virtual void WaitUntilDelivered(std::chrono::milliseconds limit) = 0;

    // Ends the connection. Never fails; a link that is closed reads and writes nothing.
    virtual void Close() noexcept = 0;

    // The link for messages: "serial port ttyUSB0", "TCP 10.0.0.5:10001".
    virtual std::string Describe() const = 0;

    // What a second open of the same CDIDComms is told while this link is open.
    virtual std::string_view AlreadyOpenMessage() const = 0;
};

// The message of a failed wait for delivery, from what the link knows of the cause.
std::string NotDeliveredMessage(std::string_view cause);

// "5 seconds": a time-out as the messages name it.
std::string TimeoutText(std::chrono::milliseconds time);
