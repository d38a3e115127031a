// How the IP Helper's adapter list becomes records and adapters: GetAdaptersInfo's records made by hand, and
// a GetAdaptersInfo of the test's own that answers the calls as the system would.
#include "common/exception.h"
#include "discovery/network_adapters.h"
#include "discovery/network_interfaces_win32.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One adapter as GetAdaptersInfo writes it, with an optional second address.
struct TAdapter {
    const char* description;
    UINT type;
    const char* address;
    const char* mask;
    const char* secondAddress = nullptr;
};

// The records of the adapters, linked in the given order, as GetAdaptersInfo fills its buffer. The second
// addresses live in their own list, as the system keeps them outside the record too.
class CAdapterRecords {
public:
    // Both vectors get their full size before any link is made and do not grow afterwards, so the
    // element addresses stored in the Next fields stay valid for the life of this object.
    explicit CAdapterRecords(const std::vector<TAdapter>& adapters)
        : records_(adapters.size()), secondAddresses_(adapters.size()) {
        for (std::size_t index = 0; index < adapters.size(); ++index) {
            IP_ADAPTER_INFO& record = records_[index];
            const TAdapter& adapter = adapters[index];
            // The vectors zero their elements, and strncpy stops one byte short of the field, so
            // even a text that fills it stays terminated. The address fields hold 16 characters,
            // hence the 15 below.
            std::strncpy(record.Description, adapter.description, sizeof record.Description - 1);
            record.Type = adapter.type;
            std::strncpy(record.IpAddressList.IpAddress.String, adapter.address, 15);
            std::strncpy(record.IpAddressList.IpMask.String, adapter.mask, 15);
            if (adapter.secondAddress != nullptr) {
                std::strncpy(secondAddresses_[index].IpAddress.String, adapter.secondAddress, 15);
                std::strncpy(secondAddresses_[index].IpMask.String, adapter.mask, 15);
                record.IpAddressList.Next = &secondAddresses_[index];
            }
            // Three adapters give record 0 to record 1 to record 2 to null; a single adapter
            // points to null at once.
            record.Next = index + 1 < adapters.size() ? &records_[index + 1] : nullptr;
        }
    }
    const IP_ADAPTER_INFO* First() const { return records_.empty() ? nullptr : records_.data(); }
    ULONG Size() const { return static_cast<ULONG>(records_.size() * sizeof(IP_ADAPTER_INFO)); }

    // Copies the records into a caller's buffer, linking them there.
    void CopyTo(IP_ADAPTER_INFO* buffer) const {
        for (std::size_t index = 0; index < records_.size(); ++index) {
            buffer[index] = records_[index];
            // The struct copy brings along a Next that points into records_, so it is set again to
            // stay within the buffer. A second address is not copied: its link still leads into
            // secondAddresses_, so this object must outlive any reading of the buffer.
            buffer[index].Next = index + 1 < records_.size() ? &buffer[index + 1] : nullptr;
        }
    }

private:
    std::vector<IP_ADAPTER_INFO> records_;
    std::vector<IP_ADDR_STRING> secondAddresses_;
};

// Runs the records through CNetworkAdapters and copies out what it kept, in index order, so that a
// test can compare the whole list at once. The copies are needed because the adapters object ends
// with this function.
std::vector<TNetworkAdapter> AdaptersOf(const std::vector<TInterfaceRecord>& records) {
    const CNetworkAdapters adapters(records);
    std::vector<TNetworkAdapter> found;
    for (std::size_t index = 0; index < adapters.Count(); ++index) {
        found.push_back(*adapters.GetAdapter(index));
    }
    return found;
}

TEST(AdaptersInfoTest, OnlyWiredAndWirelessAdaptersWithAnAddress) {
    const CAdapterRecords records({
        {"Loopback Pseudo-Interface", 24, "127.0.0.1", "255.0.0.0"},
        {"Intel Ethernet", 6, "192.168.1.20", "255.255.255.0"},
        {"Tunnel Adapter", 131, "10.8.0.2", "255.255.255.0"},
        {"Wi-Fi", 71, "10.1.2.3", "255.0.0.0"},
        {"Unplugged Ethernet", 6, "0.0.0.0", "0.0.0.0"},
        {"PPP Adapter", 23, "10.64.0.9", "255.255.255.255"},
        {"Two Addresses", 6, "10.20.0.5", "255.255.0.0", "10.30.0.5"},
        {"Broken Text", 6, "10.1.2.", "255.0.0.0"},
    });
    const std::vector<TInterfaceRecord> interfaces = InterfaceRecordsFrom(records.First());
    // Nothing is filtered at this stage: tunnel, unplugged and malformed entries all still have
    // their record. The drop from eight to three happens in CNetworkAdapters.
    ASSERT_EQ(interfaces.size(), 8U) << "one record per adapter";

    const std::vector<TNetworkAdapter> expected = {
        {"Intel Ethernet", "192.168.1.20", "255.255.255.0", "192.168.1.255"},
        {"Wi-Fi", "10.1.2.3", "255.0.0.0", "10.255.255.255"},
        {"Two Addresses", "10.20.0.5", "255.255.0.0", "10.20.255.255"}, // its first address only
    };
    EXPECT_EQ(AdaptersOf(interfaces), expected);
}

TEST(AdaptersInfoTest, NoRecordIsNoAdapter) {
    EXPECT_TRUE(InterfaceRecordsFrom(nullptr).empty());
}

TEST(AdaptersInfoTest, TheSecondCallGetsTheSizeTheFirstReported) {
    const CAdapterRecords records({
        {"Ethernet 1", 6, "10.0.1.1", "255.255.255.0"},
        {"Ethernet 2", 6, "10.0.2.1", "255.255.255.0"},
        {"Ethernet 3", 6, "10.0.3.1", "255.255.255.0"},
    });
    std::vector<ULONG> offered;
    // The first call offers room for one record, too little for three, so it gets the needed size
    // and an overflow. The second call offers that size and has its buffer filled.
    const auto interfaces = ReadAdaptersInfo([&](IP_ADAPTER_INFO* buffer, ULONG* size) -> ULONG {
        offered.push_back(*size);
        if (*size < records.Size()) {
            *size = records.Size();
            return ERROR_BUFFER_OVERFLOW;
        }
        records.CopyTo(buffer);
        return NO_ERROR;
    });
    EXPECT_EQ(offered, (std::vector<ULONG>{sizeof(IP_ADAPTER_INFO), records.Size()}));
    ASSERT_EQ(interfaces.size(), 3U);
    EXPECT_EQ(interfaces[2].Name, "Ethernet 3");
}

TEST(AdaptersInfoTest, TheListIsAskedForTwiceEvenWhenTheFirstCallSucceeded) {
    const CAdapterRecords records({{"Ethernet", 6, "10.0.1.1", "255.255.255.0"}});
    int calls = 0;
    const auto interfaces = ReadAdaptersInfo([&](IP_ADAPTER_INFO* buffer, ULONG* size) -> ULONG {
        ++calls;
        // Checked on both calls: one record fits from the start and the size is left as it was, so
        // the second call offers the same amount again.
        EXPECT_EQ(*size, sizeof(IP_ADAPTER_INFO));
        records.CopyTo(buffer);
        return NO_ERROR;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(interfaces.size(), 1U);
}

TEST(AdaptersInfoTest, AFailedSecondCallIsTheAdapterError) {
    struct Row {
        const char* name;
        ULONG secondResult;
    };
    const Row rows[] = {
        {"no adapter at all", ERROR_NO_DATA},
        {"the list grew between the calls", ERROR_BUFFER_OVERFLOW},
        {"other failure", ERROR_NOT_SUPPORTED},
    };
    for (const Row& row : rows) {
        int calls = 0;
        try {
            // The first call always overflows and asks for two records, so the outcome of each row
            // rests on the second result alone.
            ReadAdaptersInfo([&](IP_ADAPTER_INFO*, ULONG* size) -> ULONG {
                *size = 2 * sizeof(IP_ADAPTER_INFO);
                return ++calls == 1 ? ERROR_BUFFER_OVERFLOW : row.secondResult;
            });
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // rows still run.
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const CException& error) {
            EXPECT_STREQ(error.what(), "Getting adaptor information failed.") << row.name;
        }
        // A second overflow is not answered with a third call, even though a new size was
        // reported; it fails like the other errors.
        EXPECT_EQ(calls, 2) << row.name;
    }
}

TEST(AdaptersInfoTest, TheDescriptionIsReadInTheAnsiCodePage) {
    // Bytes above 7F mean different characters in different code pages, so on another system the
    // expected text would not apply and the test is skipped.
    if (::GetACP() != 1252) {
        GTEST_SKIP() << "the example text is one of code page 1252; this system's is " << ::GetACP();
    }
    // Byte 96 is an en dash in this code page and U+2013 in Unicode, so a plain widening of bytes
    // would fail here. A hex escape runs on while hex digits follow; the space or the r after each
    // one ends it.
    EXPECT_EQ(AnsiToUtf8("Intel\xAE Wi-Fi 6 AX201 \x96 Netzwerkkarte f\xFCr 160 MHz"),
              "Intel\u00AE Wi-Fi 6 AX201 \u2013 Netzwerkkarte f\u00FCr 160 MHz");
    EXPECT_EQ(AnsiToUtf8(""), "");
}

} // namespace
