#include "app/logic/switches.h"
#include "app/logic/switches_help.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TFlagRow {
    const char* description;
    std::vector<std::string> parameters;
    const char* flag;
    bool expected;
};

// A flag has to be the whole parameter after a leading "/" or "-", compared without regard to
// case. "/QUITNOW" is too long and "/QUI" too short to be QUIT, and "/Patch:yes" is not the flag
// Patch because the colon and the value belong to the parameter as well.
TEST(SwitchesTest, FlagsMatchTheWholeParameterInAnyCase) {
    const TFlagRow rows[] = {
        {"dash and lower case", {"-quit"}, "QUIT", true},
        {"slash and upper case", {"/QUIT"}, "QUIT", true},
        {"slash and mixed case", {"/Quit"}, "QUIT", true},
        {"longer parameter is another switch", {"/QUITNOW"}, "QUIT", false},
        {"LCX is not LC", {"/LCX"}, "LC", false},
        {"shorter parameter is another switch", {"/QUI"}, "QUIT", false},
        {"no switch character", {"QUIT"}, "QUIT", false},
        {"other switch character", {"\\QUIT"}, "QUIT", false},
        {"found among others", {"/NoWarning", "/LIP", "/IP:10.0.0.1"}, "LIP", true},
        {"a value after the name is no flag", {"/Patch:yes"}, "Patch", false},
        {"invisible any case", {"-invisible"}, "Invisible", true},
        {"InvisibleX is not Invisible", {"/InvisibleX"}, "Invisible", false},
        {"empty parameter", {""}, "QUIT", false},
        {"switch character alone", {"/"}, "QUIT", false},
    };
    for (const TFlagRow& row : rows) {
        EXPECT_EQ(CSwitches(row.parameters).HasFlag(row.flag), row.expected) << row.description;
    }
}

struct TValueRow {
    const char* description;
    std::vector<std::string> parameters;
    const char* name;
    // Absent and empty are different results: "/Port:" gives an empty string, while a list without
    // the name gives std::nullopt.
    std::optional<std::string> expected;
};

// The value is what follows the name in the first parameter that starts with it, less one colon if
// there is one: "/Port::10001" gives ":10001" and "/ComPortCOM4" gives "COM4". The next parameter
// is not looked at, so "/ComPort" followed by "COM4" has an empty value.
TEST(SwitchesTest, ValuesArePrefixMatchesWithOneColonDropped) {
    const TValueRow rows[] = {
        {"colon form", {"/ComPort:COM4"}, "ComPort", "COM4"},
        {"without colon", {"/ComPortCOM4"}, "ComPort", "COM4"},
        {"upper-case name", {"/COMPORT:COM4"}, "ComPort", "COM4"},
        {"dash", {"-comport:ttyUSB0"}, "ComPort", "ttyUSB0"},
        {"name alone gives an empty value", {"/ComPort"}, "ComPort", ""},
        {"separate parameter is never the value", {"/ComPort", "COM4"}, "ComPort", ""},
        {"colon alone gives an empty value", {"/Port:"}, "Port", ""},
        {"first matching parameter wins", {"/IP:10.0.0.1", "/IP:10.0.0.2"}, "IP", "10.0.0.1"},
        {"whole rest kept, later colons included", {"/FileName:/tmp/a.s37"}, "FileName", "/tmp/a.s37"},
        {"drive colon kept", {"/FileName:C:\\img\\a.s37"}, "FileName", "C:\\img\\a.s37"},
        {"only one colon dropped", {"/Port::10001"}, "Port", ":10001"},
        {"no trimming", {"/IP: 10.0.0.1 "}, "IP", " 10.0.0.1 "},
        {"absent", {"/LIP", "/NoWarning"}, "IP", std::nullopt},
        {"not a switch", {"IP:10.0.0.1"}, "IP", std::nullopt},
        {"shorter than the name", {"/Com"}, "ComPort", std::nullopt},
        {"pseudo-terminal path", {"/ComPort:/dev/pts/7"}, "ComPort", "/dev/pts/7"},
        {"version", {"-version:3.5.0"}, "Version", "3.5.0"},
    };
    for (const TValueRow& row : rows) {
        EXPECT_EQ(CSwitches(row.parameters).Value(row.name), row.expected) << row.description;
    }
}

// The whole parameter has to be the request, so neither "/helpme" nor a file name that reads
// "--help" counts.
TEST(SwitchesTest, HelpIsAskedByTheUsualSpellingsOnly) {
    struct TRow {
        const char* description;
        std::vector<std::string> parameters;
        bool expected;
    };
    const TRow rows[] = {
        {"slash question mark", {"/?"}, true},
        {"dash question mark", {"-?"}, true},
        {"short", {"-h"}, true},
        {"short upper case", {"/H"}, true},
        {"long", {"--help"}, true},
        {"long, one dash", {"-help"}, true},
        {"long, slash", {"/Help"}, true},
        {"among other switches", {"/LIP", "/QUIT", "--help"}, true},
        {"no switch character", {"help"}, false},
        {"longer name", {"/helpme"}, false},
        {"the value of another switch", {"/FileName:--help"}, false},
        {"no parameters", {}, false},
        {"other switches", {"/LIP", "/QUIT"}, false},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(AsksForSwitchesHelp(CSwitches(row.parameters)), row.expected) << row.description;
    }
}

} // namespace
