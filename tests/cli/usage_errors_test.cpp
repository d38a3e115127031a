#include "cli/usage_errors.h"

#include <gtest/gtest.h>

namespace {

TEST(ClosestName, FindsTheNameMeantAndNothingFarOff) {
    const std::vector<std::string> options{"--serial", "--ip", "--port", "--image",
                                           "--json",   "-q",   "--quiet"};
    struct Row {
        const char* name;
        const char* typed;
        std::optional<std::string> meant;
    };
    const Row rows[] = {
        {"another case", "--IP", "--ip"},
        {"one dash short", "-ip", "--ip"},
        {"two letters swapped", "--imgae", "--image"},
        {"a letter missing", "--seral", "--serial"},
        {"the start of a name", "--ser", "--serial"},
        {"a letter short", "--i", "--ip"},
        {"two slips in a short word", "--s", std::nullopt},
        {"another word", "--frobnicate", std::nullopt},
        {"a short option in another case", "-Q", "-q"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClosestName(row.typed, options), row.meant) << row.name;
    }
}

} // namespace
