/*
 * Runs the built updater as a child process and judges it by its exit status, its output and the
 * files it leaves. The tests with a window go through a private X display, where a script answers
 * the message boxes, and they are skipped when the tools for that are missing. The help, version
 * and missing display tests belong to a separate suite without that fixture, so they also run on a
 * machine without X tools. Loads go to a simulator started for each case, whose flash file shows
 * whether the device was really written.
 */
#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"
#include "support/child_process.h"
#include "support/simulator_process.h"
#include "tests/app/app_test_support.h"

#include <algorithm>
#include <sys/wait.h>

namespace {

// The shell's own lookup decides, with its output thrown away. system() returns 0 only if the
// shell ran and the command ended with 0.
bool Found(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Inside single quotes bash takes spaces and characters such as $ literally, so a screenshot
// folder with a space in its name stays one argument.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The real didfwupdate, started as a user or a script would, with a lock folder of its own.
class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!Found("xvfb-run") || !Found("xdotool") || !Found("import")) {
            GTEST_SKIP() << "needs xvfb-run, xdotool and imagemagick's import";
        }
        WriteWholeFile(imageFile, SmallImage());
    }

    // Runs program with switches on a private X display, answering its message boxes with Return.
    // Returns the exit status.
    int Run(const std::string& program, const std::vector<std::string>& switches,
            const std::string& screenshot = "-") {
        // -a makes xvfb-run look for a free display number, so parallel runs do not clash. The
        // words after its options form the command: the answering script, which gets the
        // screenshot argument, the program and then the program's switches.
        std::vector<std::string> arguments{
            "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", DIDFW_ANSWERING_SCRIPT, screenshot, program};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const CProcessResult result = RunProcess(arguments, {}, std::chrono::minutes(3), Environment());
        // Kept for the failure messages of the tests. Each call overwrites it, so it has to be
        // read before the next Run.
        WriteWholeFile(folder / "run.out", result.out + result.err);
        return result.exitStatus;
    }

    // A lock folder of the test's own. The X and font libraries keep caches until the process ends, which
    // LeakSanitizer would report.
    CChildProcess::TOptions Environment() const {
        CChildProcess::TOptions options;
        options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        options.environment["XDG_RUNTIME_DIR"] = folder.Path().string();
        return options;
    }

    CTemporaryFolder folder;
    std::filesystem::path imageFile = folder / "small.s37";
};

TEST_F(ProcessTest, UnattendedIPRunExitsWithTheOutcome) {
    struct TRow {
        const char* description;
        std::vector<std::string> faults;
        int exitStatus;
    };
    const TRow rows[] = {
        {"load succeeds", {}, 0},
        {"device rejects the erase", {"--fault-wrong-reply", "EM"}, 1},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> options = row.faults;
        // The system chooses the port, and TcpPort() tells the updater which one it was.
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--flash", (folder / "flash.bin").string()});
        // Lives for one row: it must outlast Run, and the next row starts with a device that has
        // no faults left over.
        CSimulatorProcess simulator(options);
        EXPECT_EQ(Run(DIDFWUPDATE_EXECUTABLE,
                      {"/LIP", "/NoWarning", "/QUIT", "/IP:127.0.0.1", "/Port:" + simulator.TcpPort()}),
                  row.exitStatus)
            << row.description << ": " << ReadWholeFile(folder / "run.out");
        // One comparison covers both rows: after status 0 the flash file must exist, after the
        // rejected erase it must not.
        EXPECT_EQ(std::filesystem::exists(folder / "flash.bin"), row.exitStatus == 0) << row.description;
        // A file left by the successful row would look like a written flash in the row after it,
        // which expects none.
        std::filesystem::remove(folder / "flash.bin");
    }
}

TEST_F(ProcessTest, EncryptAndDecryptWriteTheirFilesAndClose) {
    // This switch is written with a dash and in lower case, the one for decryption below with a
    // slash and a capital, so the pair also covers both spellings.
    EXPECT_EQ(Run(DIDFWUPDATE_EXECUTABLE, {"-encrypt:" + imageFile.string()}), 0);
    ASSERT_TRUE(std::filesystem::exists(folder / "small.enc"));
    EXPECT_NE(ReadWholeFile(folder / "small.enc"), ReadWholeFile(imageFile));
    EXPECT_EQ(Run(DIDFWUPDATE_EXECUTABLE, {"/Decrypt:" + (folder / "small.enc").string()}), 0);
    // The decrypted text goes to a file with a suffix of its own, so small.s37 is still the
    // untouched original and the comparison is a true round trip.
    EXPECT_EQ(ReadWholeFile(folder / "small.rec"), ReadWholeFile(imageFile));
}

TEST_F(ProcessTest, PatchWithoutVersionOrFileNameIsRefused) {
    // Each call leaves out one of the two things that a patch needs, first the version and then
    // the file name. Both must end with status 3.
    EXPECT_EQ(Run(DIDFWUPDATE_EXECUTABLE, {"/Patch", "/FileName:" + imageFile.string()}), 3);
    EXPECT_EQ(Run(DIDFWUPDATE_EXECUTABLE, {"/Patch", "/Version:3.5.0"}), 3);
}

TEST_F(ProcessTest, PatchReplacesTheExecutableAndTheNewInstanceRemovesTheOldOne) {
    // The patch replaces the very program that runs it, so the test works on a copy and leaves the
    // built executable unchanged for the other tests.
    const std::filesystem::path copy = folder / "didfwupdate";
    std::filesystem::copy_file(DIDFWUPDATE_EXECUTABLE, copy);
    // Read before the patch, to compare with at the end.
    const auto programVersion = ReadResource(copy, kFileVersionResource);
    EXPECT_EQ(Run(copy.string(), {"/Patch", "/Version:3.5.0", "/FileName:" + imageFile.string()}), 0)
        << ReadWholeFile(folder / "run.out");
    // Neither the replaced program nor the newly prepared one may stay behind under its temporary
    // name.
    EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.OLD"));
    EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.NEW"));
    const auto version = ReadResource(copy, kFirmwareVersionResource);
    ASSERT_TRUE(version.has_value());
    // The version is stored in the resource as UTF-16 and must be decoded before it can be
    // compared with the text given to /Version.
    EXPECT_EQ(DecodeUtf16Le(*version), "3.5.0");
    const auto image = ReadResource(copy, kFirmwareResource);
    ASSERT_TRUE(image.has_value());
    // The resource holds the firmware encrypted, so it is decrypted here before it is compared
    // with the plain image.
    std::istringstream encrypted(std::string(image->begin(), image->end()));
    std::ostringstream plain;
    DecryptFirmwareStream(encrypted, plain);
    EXPECT_EQ(plain.str(), ReadWholeFile(imageFile));
    // Patching exchanges the firmware and its version; the version of the program itself must come
    // through unchanged.
    EXPECT_EQ(ReadResource(copy, kFileVersionResource), programVersion);
}

TEST_F(ProcessTest, ScreenshotOfTheWindow) {
    const std::filesystem::path screenshot =
        std::filesystem::path(DIDFW_SCREENSHOT_FOLDER) / "didfwupdate.png";
    // The screenshot folder outlives the test, so a picture from an earlier run would otherwise
    // satisfy the checks below.
    std::filesystem::remove(screenshot);
    // Without QUIT the window stays; the script closes it by answering nothing and ending the display.
    CChildProcess::TOptions options;
    options.environment["XDG_RUNTIME_DIR"] = folder.Path().string();
    // The updater runs in the background, has three seconds to draw its window, and is stopped
    // through $!, the process id of the last background command. The exit status is not checked;
    // the picture is the result.
    RunProcess({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "bash", "-c",
                std::string(DIDFWUPDATE_EXECUTABLE) + " & sleep 3; import -window root " +
                    Quoted(screenshot.string()) + "; kill $!"},
               {}, std::chrono::minutes(3), options);
    ASSERT_TRUE(std::filesystem::exists(screenshot));
    // Rules out an empty or barely started file. It says nothing about what the picture shows.
    EXPECT_GT(std::filesystem::file_size(screenshot), 1000U);
}

// The help needs no display: it is printed before the application object exists, which would need one.
TEST(ProcessHelpTest, HelpListsEverySwitchWithoutADisplay) {
    for (const char* help : {"/?", "-h", "--help"}) {
        // env -u removes each variable for this child only, so the test also means something when
        // it is run from a desktop session.
        const CProcessResult result = RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                                  "-u", "QT_QPA_PLATFORM", DIDFWUPDATE_EXECUTABLE, help});
        EXPECT_EQ(result.exitStatus, 0) << help << ": " << result.err;
        for (const char* name :
             {"/ComPort:", "/IP:", "/Port:", "/FileName:", "/NoWarning", "/LC ", "/LIP", "/QUIT",
              "/Invisible", "/Encrypt:", "/Decrypt:", "/Patch", "/Version:", "/DeleteOld"}) {
            // The line break and the two spaces tie the name to the start of an entry in the list,
            // so a switch merely mentioned in another entry's text does not count.
            EXPECT_NE(result.out.find(std::string("\n  ") + name), std::string::npos)
                << help << " lacks " << name;
        }
        EXPECT_NE(result.out.find("Exit status:"), std::string::npos) << help;
    }
}

// As didfw --version, also where there is no display (a server, an ssh session): the program and its
// firmware. "/Version:" stays the version text of "Patch".
TEST(ProcessHelpTest, VersionIsPrintedWithoutADisplay) {
    // The second spelling shows that the case of the letters does not matter.
    for (const char* version : {"--version", "--VERSION"}) {
        const CProcessResult result = RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                                  "-u", "QT_QPA_PLATFORM", DIDFWUPDATE_EXECUTABLE, version});
        EXPECT_EQ(result.exitStatus, 0) << version << ": " << result.err;
        // Just the start is compared, so a new minor version does not break the test.
        EXPECT_TRUE(result.out.starts_with("didfwupdate 1.")) << version << ": " << result.out;
        EXPECT_NE(result.out.find("\nembedded firmware 3.4.0\n"), std::string::npos)
            << version << ": " << result.out;
        EXPECT_EQ(result.err, "") << version;
    }
    // With a version text the switch must not print anything: the program goes on towards its
    // window and fails for want of a display, which the error output proves.
    const CProcessResult patchVersion =
        RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                    DIDFWUPDATE_EXECUTABLE, "/Version:3.5.0"});
    EXPECT_EQ(patchVersion.out, "") << "no version request";
    EXPECT_NE(patchVersion.err.find("no display"), std::string::npos) << patchVersion.err;
}

// Without a display the window cannot be shown: one line says so and names didfw, and the program ends
// with the status of an error before the window existed. Without one it would be Qt's abort.
TEST(ProcessHelpTest, WithoutADisplayOneLineSaysSoAndSuggestsDidfw) {
    // A display number that no X server of this machine serves.
    int unused = 700;
    // A local X server has a socket here that is named after its display number. If X700 and X701
    // exist, the search stops at 702.
    while (unused < 800 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) {
        ++unused;
    }
    struct TRow {
        const char* description;
        std::vector<std::string> environment;
        const char* says;
    };
    const TRow rows[] = {
        {"nothing set", {}, "no display to show the window on"},
        {"the X11 platform asked for", {"QT_QPA_PLATFORM=xcb"}, "no display to show the window on"},
        {"a display that nobody serves",
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + std::to_string(unused)},
         "cannot open the display"},
    };
    for (const TRow& row : rows) {
        // env expects its options first, then NAME=value pairs, then the command. A row's
        // QT_QPA_PLATFORM is therefore set after the inherited one has been removed.
        std::vector<std::string> command{"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                         "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        command.insert(command.end(), row.environment.begin(), row.environment.end());
        command.insert(command.end(), {DIDFWUPDATE_EXECUTABLE, "/NoWarning"});
        const CProcessResult result = RunProcess(command);
        EXPECT_EQ(result.exitStatus, 4) << row.description << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << row.description;
        // Exactly one line break means exactly one line, so any extra message from Qt would fail
        // the test.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << row.description << ": " << result.err;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix.
        EXPECT_EQ(result.err.rfind("didfwupdate: ", 0), 0U) << row.description << ": " << result.err;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << row.description << ": " << result.err;
        EXPECT_NE(result.err.find("use didfw instead"), std::string::npos) << row.description;
    }
}

} // namespace
