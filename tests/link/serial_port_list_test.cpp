/*
 * Checks that port names and descriptions are joined as "name: description" and sorted as text.
 */
#include "link/serial_port_list.h"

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
    // The comparison goes character by character, so COM10 precedes COM2 because 1 is less than 2.
    // Each description moves with its name, and an empty one still leaves the colon and space.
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
