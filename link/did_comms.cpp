#include "link/did_comms.h"

#include "common/exception.h"
#include "link/device_target.h"
#include "link/link.h"
#include "link/link_kinds.h"

#include <chrono>

CDIDComms::CDIDComms() = default;

// The link closes itself as it goes.
CDIDComms::~CDIDComms() = default;

void CDIDComms::RefuseSecondOpen() const {
    // Opening one kind over another is never done by a caller; refused so that the open link is neither
    // lost nor left half-tracked.
    if (link_) {
        throw CException(std::string(link_->AlreadyOpenMessage()));
    }
}

void CDIDComms::Open(const CDeviceTarget& target) {
    RefuseSecondOpen();
    const SLinkKind* kind = FindLinkKind(target.kind);
    if (kind == nullptr) {
        throw CException("No kind of link is called \"" + target.kind + "\".");
    }
    link_ = kind->open(target.address);
}

void CDIDComms::OpenSerial(const std::string& portName) {
    Open(CDeviceTarget::Serial(portName));
}

void CDIDComms::OpenSocket(const std::string& address, const std::string& port) {
    Open(CDeviceTarget::Tcp(address, port));
}

void CDIDComms::Close() {
    if (!link_) {
        throw CException("Closing failed: nothing was open.");
    }
    link_->Close();
    link_.reset();
}

void CDIDComms::WaitUntilDelivered() {
    if (link_) {
        link_->WaitUntilDelivered(std::chrono::milliseconds(DeliveryTimeoutMs));
    }
}

std::string CDIDComms::Describe() const {
    return link_ ? link_->Describe() : std::string();
}

std::int32_t CommsRead(void* link, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) {
    auto* comms = static_cast<CDIDComms*>(link);
    // A count of 0 or less asks for nothing; answering it with 0 keeps a negative count from being
    // mistaken for a reply.
    if (comms == nullptr || !comms->link_ || count <= 0) {
        return 0;
    }
    return comms->link_->Read(buffer, count, timeoutMs);
}

void CommsWrite(void* link, const std::uint8_t* bytes, std::int32_t count) {
    auto* comms = static_cast<CDIDComms*>(link);
    if (comms == nullptr || !comms->link_ || count <= 0) {
        return;
    }
    comms->link_->Write(bytes, count);
}
