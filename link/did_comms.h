#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ILink;
struct CDeviceTarget;

// The one link through which the updater talks to a DID: a serial port (USB interface, 38400 baud) or a
// TCP connection (Ethernet interface), or any other kind of link a target names. Open once, read and write
// through CommsRead and CommsWrite, Close.
class CDIDComms {
public:
    CDIDComms();
    // A link that is still open closes itself.
    ~CDIDComms();
    CDIDComms(const CDIDComms&) = delete;
    CDIDComms& operator=(const CDIDComms&) = delete;

    // Opens a link of the target's kind to its address.
    // Throws CException when a link is open already or no kind of link has the target's name.
    void Open(const CDeviceTarget& target);

    // Open for the serial kind: opens the serial port (a bare name such as ttyUSB0 means /dev/ttyUSB0; a path
    // is used as it is) at 38400 baud, RTS raised and DTR lowered. Throws CException; when the file is no
    // serial port (the controlling terminal, a file that is not a terminal device) a second line of the
    // message says why.
    void OpenSerial(const std::string& portName);

    // Open for the TCP kind: connects to an IPv4 address and a decimal port. A port text that is not a whole
    // number throws std::invalid_argument (not a CException); every other failure throws CException.
    void OpenSocket(const std::string& address, const std::string& port);

    // Closes whatever is open. Throws CException when nothing is.
    void Close();

    // Waits until everything written has left this machine and, over TCP, has been acknowledged by the
    // device, for at most DeliveryTimeoutMs. Throws CException when the device closed or reset the
    // connection, the serial port hung up, or the time passed: after a load, the device may then not
    // have its new firmware active. A link that is not open has nothing to deliver.
    void WaitUntilDelivered();

    static constexpr std::int32_t DeliveryTimeoutMs = 5000;

    bool IsOpen() const noexcept { return link_ != nullptr; }

    // The open link for messages ("serial port ttyUSB0", "TCP 10.0.0.5:10001"); empty when none is open.
    std::string Describe() const;

private:
    friend std::int32_t CommsRead(void* link, std::uint8_t* buffer, std::int32_t count,
                                  std::int32_t timeoutMs);
    friend void CommsWrite(void* link, const std::uint8_t* bytes, std::int32_t count);

    // Refuses to open a second link over the one that is open, whatever kind either is.
    void RefuseSecondOpen() const;

    std::unique_ptr<ILink> link_;
};

// The loader's read callback over a CDIDComms (the context). Serial: the time-out applies to each byte.
// Socket: what one receive delivers within the time-out, 0 on time-out or when the peer closed.
// A link that is not open reads 0.
std::int32_t CommsRead(void* link, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);

// The loader's write callback over a CDIDComms (the context). A link that is not open ignores it.
// Serial: a write that fails or that the device does not take in time throws CException.
void CommsWrite(void* link, const std::uint8_t* bytes, std::int32_t count);
