#include "link/ipv4_address.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// A connection to these reaches no single device: Linux takes 0.0.0.0 as this computer, and the others
// are groups. The boundaries of the multicast block are where a slip would show.
TEST(Ipv4AddressTest, AddressesOfNoDeviceAreToldFromThoseOfADevice) {
    struct TRow {
        const char* address;
        std::optional<std::string> reason;
    };
    const TRow rows[] = {
        {"0.0.0.0", "it stands for this computer"},
        {"255.255.255.255", "it is the broadcast address"},
        {"224.0.0.0", "it is a multicast address"},
        {"224.0.0.251", "it is a multicast address"},
        {"239.255.255.255", "it is a multicast address"},
        {"0.0.0.1", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"192.168.1.255", std::nullopt},
        {"223.255.255.255", std::nullopt},
        {"240.0.0.1", std::nullopt},
        {"255.255.255.254", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const TRow& row : rows) {
        const auto reason = NoDeviceAddressReason(row.address);
        EXPECT_EQ(reason ? std::optional<std::string>(*reason) : std::nullopt, row.reason) << row.address;
    }
}

TEST(Ipv4AddressTest, OnlyFourDecimalNumbersUpTo255AreAnAddress) {
    for (const char* text : {"192.168.1.50", "0.0.0.0", "255.255.255.255"}) {
        EXPECT_TRUE(IsIPv4AddressText(text)) << text;
    }
    for (const char* text : {"", "192.168.1", "192.168.1.50.1", "192.168.1.256", "010.0.0.1", "1.2.3.-4",
                             "1.2.3.4 ", "a.b.c.d", "1..2.3", "1000.1.1.1"}) {
        EXPECT_FALSE(IsIPv4AddressText(text)) << text;
    }
}

// The window's port field and didfw's --port and targets files take the same texts, through this one check.
TEST(Ipv4AddressTest, OnlyDecimalNumbersFrom1To65535WithoutLeadingZerosArePorts) {
    for (const char* text : {"1", "10001", "65535"}) {
        EXPECT_TRUE(IsTcpPortText(text)) << text;
    }
    for (const char* text : {"", "0", "65536", "99999999999", "010001", "-1", "+1", "1 ", "1e3", "port"}) {
        EXPECT_FALSE(IsTcpPortText(text)) << text;
    }
}

} // namespace
