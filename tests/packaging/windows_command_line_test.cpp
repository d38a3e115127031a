/*
 * Compares QuoteWindowsArgument's exact output with each row of the shared table and names the row
 * that differs.
 */
#include "packaging/windows_command_line.h"
#include "windows_command_line_cases.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteWindowsArgument, WritesEachArgumentAsWindowsSplitsItBack) {
    for (const auto& row : packaging_test::kQuotingCases) {
        EXPECT_EQ(QuoteWindowsArgument(row.argument), row.quoted) << row.name;
    }
}

} // namespace
