#include "link/link_kinds.h"

#include "common/update_messages.h"
#include "link/device_target.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"

#include <array>

namespace {

// Every kind of link a target can name. A new kind is the file of its link and opener, and a line here.
constexpr std::array kLinkKinds{
    SLinkKind{"serial", UpdateMessages::kSerialPreparation, UpdateMessages::kOpenLinkHint, &OpenSerialLink},
    // The hint of the USB interface would send the user to check a cable and programs that a network
    // connection does not involve; the connection's message says what to check.
    SLinkKind{"tcp", {}, {}, &OpenTcpLinkAt},
};

} // namespace

const SLinkKind* FindLinkKind(std::string_view name) {
    for (const SLinkKind& kind : kLinkKinds) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

std::string_view CDeviceTarget::Preparation() const {
    const SLinkKind* linkKind = FindLinkKind(kind);
    return linkKind == nullptr ? std::string_view() : linkKind->preparation;
}

std::string_view CDeviceTarget::OpenFailedHint() const {
    const SLinkKind* linkKind = FindLinkKind(kind);
    return linkKind == nullptr ? std::string_view() : linkKind->openFailedHint;
}
