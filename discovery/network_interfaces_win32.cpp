#include "discovery/network_interfaces_win32.h"

#include "common/exception.h"
#include "discovery/network_interfaces.h"

#include <cstring>
#include <optional>
#include <ws2tcpip.h>

namespace {

constexpr UINT kEthernetType = 6;  // MIB_IF_TYPE_ETHERNET
constexpr UINT kWirelessType = 71; // IF_TYPE_IEEE80211

EInterfaceKind KindOf(UINT type) {
    switch (type) {
    case kEthernetType:
        return EInterfaceKind::Ethernet;
    case kWirelessType:
        return EInterfaceKind::Wireless;
    default:
        return EInterfaceKind::Other;
    }
}

// The text of a fixed character field of a record, up to its terminator or the field's end.
template <std::size_t Size>
std::string_view FieldText(const char (&field)[Size]) {
    return {field, ::strnlen(field, Size)};
}

// A dotted address text as a host-order value.
std::optional<std::uint32_t> ParseAddress(std::string_view text) {
    in_addr address{};
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

// The storage for GetAdaptersInfo: whole records, so that the records the call writes are aligned.
class CAdaptersInfoBuffer {
public:
    explicit CAdaptersInfoBuffer(ULONG size)
        : records_((size + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO)), size_(size) {}

    ULONG Fill(const AdaptersInfoCall& getAdaptersInfo) { return getAdaptersInfo(records_.data(), &size_); }
    // What the last call left in the size variable.
    ULONG Size() const { return size_; }
    const IP_ADAPTER_INFO* First() const { return records_.data(); }

private:
    std::vector<IP_ADAPTER_INFO> records_;
    ULONG size_;
};

} // namespace

std::string AnsiToUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), wideLength);
    const int utf8Length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr, nullptr);
    return utf8;
}

std::vector<TInterfaceRecord> InterfaceRecordsFrom(const IP_ADAPTER_INFO* first) {
    std::vector<TInterfaceRecord> records;
    for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        TInterfaceRecord record;
        record.Name = AnsiToUtf8(FieldText(adapter->Description));
        record.Kind = KindOf(adapter->Type);
        // The list holds only adapters that are enabled; one without a link reports 0.0.0.0.
        record.Up = true;
        // Further addresses of the adapter follow along IpAddressList.Next and add nothing.
        record.IPv4Address = ParseAddress(FieldText(adapter->IpAddressList.IpAddress.String));
        record.IPv4Mask = ParseAddress(FieldText(adapter->IpAddressList.IpMask.String)).value_or(0xFFFFFFFFU);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<TInterfaceRecord> ReadAdaptersInfo(const AdaptersInfoCall& getAdaptersInfo) {
    CAdaptersInfoBuffer buffer(sizeof(IP_ADAPTER_INFO));
    if (buffer.Fill(getAdaptersInfo) != NO_ERROR) {
        buffer = CAdaptersInfoBuffer(buffer.Size());
    }
    // The list comes from the second call, whatever the first one gave.
    if (buffer.Fill(getAdaptersInfo) != NO_ERROR) {
        throw CException("Getting adaptor information failed.");
    }
    return InterfaceRecordsFrom(buffer.First());
}

std::vector<TInterfaceRecord> ReadNetworkInterfaces() {
    return ReadAdaptersInfo(&::GetAdaptersInfo);
}
