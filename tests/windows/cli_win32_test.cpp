// didfw.exe's own command line under Wine: what it says about itself and how it meets the console.

#include "support/wine_session.h"

#include <gtest/gtest.h>

namespace {

class CliWin32Test : public ::testing::Test {
protected:
    CWineSession wine_;
    std::filesystem::path didfw_{DIDFW_EXE_PATH};
};

TEST_F(CliWin32Test, VersionNamesProgramAndEmbeddedFirmware) {
    const auto result = wine_.Run(didfw_, {"--version"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(DIDFW_PROGRAM_VERSION), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(DIDFW_FIRMWARE_VERSION), std::string::npos) << result.out;
}

} // namespace
