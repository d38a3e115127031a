/*
 * Covers two orders of serial port names that must not be mixed up. JoinAndSortPortList pairs
 * names with descriptions by position and sorts the joined lines as text, while PortNameLess
 * compares runs of digits by their value. The same ports can therefore come out in opposite order.
 */
#include "link/serial_port_list.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(PortListTest, JoinedEntriesSortAsTextWithoutRegardToCase) {
    struct TRow {
        const char* description;
        std::vector<std::string> names;
        std::vector<std::string> descriptions;
        std::vector<std::string> expected;
    };
    // As text, COM10 precedes COM2 because '1' sorts before '2'. An empty description still leaves
    // the colon and blank after the name.
    const TRow rows[] = {
        {"COM10 before COM2",
         {"COM2", "COM10"},
         {"Communications Port (COM2)", "USB Serial Port (COM10)"},
         {"COM10: USB Serial Port (COM10)", "COM2: Communications Port (COM2)"}},
        {"ttyUSB10 before ttyUSB2", {"ttyUSB2", "ttyUSB10"}, {"", ""}, {"ttyUSB10: ", "ttyUSB2: "}},
        {"case does not count", {"ttyS0", "TTYACM0"}, {"a", "b"}, {"TTYACM0: b", "ttyS0: a"}},
        {"empty list", {}, {}, {}},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(JoinAndSortPortList(row.names, row.descriptions), row.expected) << row.description;
    }
}

// Listings count as people do; the window's pick list above keeps its plain text order.
TEST(PortListTest, PortNamesInListingsCountTheirNumbersByValue) {
    struct TRow {
        const char* description;
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    // By value, 010 counts as 10 and so follows 9, although '0' sorts before '9' as text.
    const TRow rows[] = {
        {"COM ports by number", {"COM12", "COM9", "COM1", "COM2"}, {"COM1", "COM2", "COM9", "COM12"}},
        {"Linux ports by kind, then by number",
         {"ttyUSB10", "ttyS10", "ttyUSB2", "ttyS2", "ttyACM0"},
         {"ttyACM0", "ttyS2", "ttyS10", "ttyUSB2", "ttyUSB10"}},
        {"case does not count", {"com3", "COM2"}, {"COM2", "com3"}},
        {"leading zeros do not make a number larger", {"COM010", "COM9"}, {"COM9", "COM010"}},
        {"a name that is the start of another first", {"COM1a", "COM1"}, {"COM1", "COM1a"}},
        {"paths by their numbers too", {"/dev/pts/11", "/dev/pts/3"}, {"/dev/pts/3", "/dev/pts/11"}},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> sorted = row.names;
        std::ranges::sort(sorted, PortNameLess);
        EXPECT_EQ(sorted, row.expected) << row.description;
    }
    // A strict order: names that differ only in case or zeros are not equal.
    EXPECT_NE(PortNameLess("COM1", "com1"), PortNameLess("com1", "COM1"));
    // Exactly one direction must be true: both false would make the names equivalent and leave
    // their sorted order open, both true would break std::ranges::sort.
    EXPECT_NE(PortNameLess("COM01", "COM1"), PortNameLess("COM1", "COM01"));
    EXPECT_FALSE(PortNameLess("COM1", "COM1"));
}
