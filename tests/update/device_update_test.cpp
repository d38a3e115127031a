// The one update of a device, as a front end observes it, against the simulated device over TCP.
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"
#include "update/device_update.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Writes down what the update tells, in order, one line per event; can tap the link to see each read as
// the protocol asks for it.
class CRecordingObserver final : public IUpdateObserver {
public:
    void OnStage(EUpdateStage stage) override {
        // The stage's numeric value picks the name, so the array must keep the order of
        // EUpdateStage, and a new stage needs its name here.
        static constexpr const char* kNames[] = {"connecting", "version", "loading", "confirming"};
        events.push_back(std::string("stage ") + kNames[static_cast<int>(stage)]);
    }
    void OnNote(std::string_view text) override { events.push_back("note " + std::string(text)); }
    void OnDeviceVersion(const FirmwareVersion& version) override {
        events.push_back("version " + FirmwareVersionText(version));
    }
    void OnErased() override { events.push_back("erased"); }
    void OnProgress(int percent) override {
        // Only the two ends are written down: a test compares the whole event list, and the steps
        // between them would make that list depend on how finely the load reports.
        if (percent == 0 || percent == 100) {
            events.push_back("progress " + std::to_string(percent));
        }
    }
    // The question is recorded before the prepared answer goes back, so a refused downgrade also
    // leaves its "asked" line. Only the verdict is kept of the question.
    EDowngradeAnswer AskDowngrade(const CDowngradeQuestion& question) override {
        events.push_back("asked " + question.verdict);
        return answer;
    }
    void OnConfirmed(const FirmwareVersion& version) override {
        events.push_back("confirmed " + FirmwareVersionText(version));
    }
    // Keeps the real callbacks and puts Read in front of the read one, with this observer as its
    // context; writes go straight to the link. The observer must therefore outlive every read made
    // through the returned callbacks.
    CLinkCallbacks TapLink(const CLinkCallbacks& link) override {
        tapped_ = link;
        return {Read, this, link.write, link.writeContext};
    }

    // Set by a test before the run; unless changed, it plays a front end that has nobody to ask.
    EDowngradeAnswer answer = EDowngradeAnswer::CannotAsk;
    std::vector<std::string> events;
    // Clearing the events between table rows leaves this list as it is, so it covers all runs of
    // one test.
    std::vector<std::int32_t> readTimeouts; // of every read through the tap

private:
    // Static because the link takes a plain function and a context pointer; the context is the
    // observer that TapLink handed over. The time-out is noted before the call is passed on, so a
    // read that brings nothing is listed too.
    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count,
                             std::int32_t timeoutMs) {
        auto& self = *static_cast<CRecordingObserver*>(context);
        self.readTimeouts.push_back(timeoutMs);
        return self.tapped_.read(self.tapped_.readContext, buffer, count, timeoutMs);
    }

    // Filled by TapLink, which has to run before Read can pass anything on.
    CLinkCallbacks tapped_;
};

// GoogleTest makes a new fixture for each test, so folder, plan and observer start fresh there.
// The rows of a table share one fixture, which is why each row clears the events and starts a
// simulator of its own.
class DeviceUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        std::ifstream sample(DIDFW_SAMPLE_IMAGE, std::ios::binary);
        plan_ = ReadImagePlan(sample);
    }

    std::unique_ptr<CSimulatorProcess> Simulator(std::vector<std::string> options) {
        // Port 0 lets the kernel choose a free port, so tests can run side by side; the
        // simulator's ready line then gives the real one, read through TcpPort().
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--log", (folder_ / "sim.log").string()});
        return std::make_unique<CSimulatorProcess>(options);
    }

    // The update most tests run: an embedded 3.4.0 image against the given simulator. The settings
    // come by value because the confirmation bound is overwritten here, whatever the caller put in
    // it.
    CUpdateResult Run(const CSimulatorProcess& simulator, CUpdateSettings settings = {}) {
        CUpdateImage image;
        // The image only points at the fixture's plan, which has to stay in place until the update
        // has run.
        image.plan = &plan_;
        image.embeddedVersion = FirmwareVersion{3, 4, 0};
        image.expectedVersion = image.embeddedVersion;
        // This bound is where "within 3 seconds" in the expected error texts comes from; change
        // both together.
        settings.confirmation.bound = milliseconds(3000);
        return CDeviceUpdate(CDeviceTarget::Tcp("127.0.0.1", simulator.TcpPort()), image, std::move(settings),
                             observer_)
            .Run();
    }

    // Takes the whole log as it stands at this moment; a file that cannot be opened gives an empty
    // string.
    std::string Log() const {
        std::ifstream log(folder_ / "sim.log");
        return {std::istreambuf_iterator<char>(log), {}};
    }

    CTemporaryFolder folder_;
    CImagePlan plan_;
    CRecordingObserver observer_;
};

TEST_F(DeviceUpdateTest, AConfirmedUpdateTellsEachStepInItsOrder) {
    auto simulator = Simulator({"--firmware-version", "3.3.0"});
    const CUpdateResult result = Run(*simulator);
    EXPECT_EQ(result.outcome, EUpdateOutcome::Confirmed);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_TRUE(result.erased);
    // The parentheses keep the preprocessor from splitting the braces at their commas into further
    // macro arguments.
    EXPECT_EQ(result.versionBefore, (FirmwareVersion{3, 3, 0}));
    EXPECT_EQ(result.versionAfter, (FirmwareVersion{3, 4, 0}));
    // Comparing the whole list checks the order as well, and that no other note or question came
    // between the steps.
    EXPECT_EQ(observer_.events,
              (std::vector<std::string>{"stage connecting", "stage version", "version 3.3.0", "stage loading",
                                        "erased", "progress 0", "progress 100", "stage confirming",
                                        "confirmed 3.4.0"}));
    // A tap sees the reads as the protocol asks for them, never the short waits the confirmation is cut into.
    for (const std::int32_t timeout : observer_.readTimeouts) {
        // A read asked for with 0 or with 1000 ms and more passes; one of 100 ms, say, would be a
        // piece of a longer wait and fails.
        EXPECT_TRUE(timeout == 0 || timeout >= 1000) << timeout;
    }
}

TEST_F(DeviceUpdateTest, TheOutcomesAfterTheLoad) {
    struct TRow {
        const char* name;
        std::vector<std::string> simulator;
        bool confirm;
        EUpdateOutcome outcome;
        const char* error; // a part of it
    };
    // No row names a firmware version, so the rows rest on the simulator's default, which the
    // first message shows to be 3.3.0.
    const TRow rows[] = {
        {"the old firmware starts again",
         {"--fault-restart", "old"},
         true,
         EUpdateOutcome::OtherFirmware,
         "The device restarted with firmware 3.3.0, not 3.4.0: the new firmware did not start."},
        {"silence after the restart",
         {"--fault-restart", "never"},
         true,
         EUpdateOutcome::NotConfirmed,
         "were delivered, but the device did not answer within 3 seconds of its restart"},
        {"bytes that read as no version",
         {"--fault-restart", "garbage"},
         true,
         EUpdateOutcome::NotConfirmed,
         "but nothing the device answered within 3 seconds of its restart read as a firmware version"},
        {"no confirmation asked for",
         {"--fault-restart", "never"},
         false,
         EUpdateOutcome::Delivered,
         "the device was not asked afterwards which firmware it runs"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        observer_.events.clear();
        // Lives for one row: it is stopped at the end of the loop body, before the next one starts
        // with the same log path.
        auto simulator = Simulator(row.simulator);
        CUpdateSettings settings;
        settings.confirm = row.confirm;
        const CUpdateResult result = Run(*simulator, settings);
        EXPECT_EQ(result.outcome, row.outcome);
        // Of these outcomes only Delivered counts as success: nobody asked for a confirmation
        // there, while the other rows asked and did not get the one they wanted.
        EXPECT_EQ(result.Succeeded(), row.outcome == EUpdateOutcome::Delivered);
        EXPECT_NE(result.error.find(row.error), std::string::npos) << result.error;
        // True in every row, since what differs between them happens only after the load.
        EXPECT_TRUE(result.erased);
        EXPECT_EQ(std::ranges::count(observer_.events, "stage confirming"), row.confirm ? 1 : 0);
        // Looks for the prefix "confirmed", which "stage confirming" does not match because that
        // event starts with "stage".
        EXPECT_EQ(
            std::ranges::count_if(observer_.events,
                                  [](const std::string& event) { return event.starts_with("confirmed"); }),
            0);
    }
}

TEST_F(DeviceUpdateTest, ADowngradeIsLoadedOnlyWhenAllowedOrAnsweredYes) {
    struct TRow {
        const char* name;
        bool allowed;
        EDowngradeAnswer answer;
        EUpdateOutcome outcome;
        const char* said; // a part of an event or of the error
    };
    // The device runs 3.9.0 and the image is 3.4.0, so every row is a downgrade. The last one
    // keeps CannotAsk to show that the allowance alone is enough, with a note in place of the
    // question.
    const TRow rows[] = {
        {"nobody to ask", false, EDowngradeAnswer::CannotAsk, EUpdateOutcome::RefusedDowngrade,
         "Nothing was loaded; give --allow-downgrade to load it anyway."},
        {"answered No", false, EDowngradeAnswer::Refuse, EUpdateOutcome::RefusedDowngrade,
         "The device runs 3.9.0, the embedded firmware is 3.4.0. Nothing was loaded."},
        {"answered Yes", false, EDowngradeAnswer::Load, EUpdateOutcome::Confirmed,
         "asked Firmware downgrade."},
        {"allowed", true, EDowngradeAnswer::CannotAsk, EUpdateOutcome::Confirmed,
         "note Firmware downgrade. The device runs 3.9.0, the embedded firmware is 3.4.0. Loading it anyway "
         "(--allow-downgrade)."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        observer_.events.clear();
        observer_.answer = row.answer;
        auto simulator = Simulator({"--firmware-version", "3.9.0"});
        CUpdateSettings settings;
        settings.allowDowngrade = row.allowed;
        const CUpdateResult result = Run(*simulator, settings);
        EXPECT_EQ(result.outcome, row.outcome) << result.error;
        // The refusals say their text in the error, the loads in an event, so both are joined and
        // searched as one; the joined text also explains a failed check.
        std::string told = result.error;
        for (const std::string& event : observer_.events) {
            told += "\n" + event;
        }
        EXPECT_NE(told.find(row.said), std::string::npos) << told;
        // A refusal must come before the erase, so the device has been erased exactly in the rows
        // that end confirmed.
        EXPECT_EQ(result.erased, row.outcome == EUpdateOutcome::Confirmed);
    }
}

// The stop before the erase ends an update that the device would have let go on, and only such a one: a
// device that fails on its own meanwhile reports its own failure.
TEST_F(DeviceUpdateTest, AStopBeforeTheEraseIsAStopOnlyWhenItStoppedTheUpdate) {
    struct TRow {
        const char* name;
        std::vector<std::string> simulator;
        EUpdateOutcome outcome;
        const char* error;
    };
    // Both rows delay the answer to GLDN by 500 ms, so that the stop arrives during the wait. They
    // differ only in whether that answer is right.
    const TRow rows[] = {
        {"a device that answers",
         {"--fault-late-step", "GLDN", "--fault-late-reply", "500"},
         EUpdateOutcome::Stopped,
         "Stopped: asked to."},
        {"a device that answers wrongly",
         {"--fault-late-step", "GLDN", "--fault-late-reply", "500", "--fault-wrong-reply", "GLDN"},
         EUpdateOutcome::Failed,
         "Target system firmware loader is not ready for firmware records. Aborting."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        observer_.events.clear();
        auto simulator = Simulator(row.simulator);
        // Asked for while the loader access waits for its answer, which comes half a second late.
        std::atomic<bool> stop = false;
        // Declared after the flag and the simulator, so it is destroyed, and thereby joined,
        // before either of them goes. The flag is atomic because this thread sets it while the
        // update reads it.
        std::jthread asker([this, &stop] {
            // 47 4C 44 4E is "GLDN" in ASCII. The result is not looked at: after 20 seconds
            // without it the stop is asked for anyway.
            WaitForFile((folder_ / "sim.log").string(),
                        [](const std::string& log) { return ReceivedCount(log, "47 4C 44 4E") > 0; },
                        std::chrono::seconds(20));
            // 200 ms into a delay of 500 ms leaves about 300 ms on the far side, so the flag is
            // set well before the answer comes.
            std::this_thread::sleep_for(milliseconds(200));
            stop = true;
        });
        CUpdateSettings settings;
        // A text means stop and becomes the result's error word for word; an empty optional lets
        // the update go on.
        settings.stopBeforeErase = [&stop]() -> std::optional<std::string> {
            if (stop) {
                return "Stopped: asked to.";
            }
            return std::nullopt;
        };
        const CUpdateResult result = Run(*simulator, settings);
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(result.error, row.error);
        EXPECT_FALSE(result.erased);
        EXPECT_EQ(ReceivedCount(Log(), "45 4D"), 0U) << "never erased";
        // Only the failure describes the device's state; a stop that was asked for leaves the text
        // empty.
        EXPECT_EQ(result.deviceState,
                  row.outcome == EUpdateOutcome::Failed ? "Nothing was changed on the device." : "");
    }
}

// Left alone as current, or asked in a dry run: the device hears the version query and nothing else,
// whatever the load would have been.
TEST_F(DeviceUpdateTest, ADeviceLeftAloneOrADryRunHearsOnlyTheVersionQuery) {
    struct TRow {
        const char* name;
        const char* runs; // the simulated device's firmware
        bool embedded;    // the embedded image (3.4.0), else an image file expected to start 3.4.0
        bool skipCurrent;
        bool checkOnly;
        bool allowDowngrade;
        EUpdateOutcome outcome;
        EUpdateVerdict verdict;
    };
    // The last row loads onto a newer device without a downgrade verdict: 3.9.0 is refused for the
    // embedded image, but an image file carries no embedded version.
    const TRow rows[] = {
        {"current, left alone", "3.4.0", true, true, false, false, EUpdateOutcome::AlreadyCurrent,
         EUpdateVerdict::None},
        {"current image file, left alone", "3.4.0", false, true, false, false, EUpdateOutcome::AlreadyCurrent,
         EUpdateVerdict::None},
        {"dry run of an older device", "3.3.0", true, false, true, false, EUpdateOutcome::Checked,
         EUpdateVerdict::Load},
        {"dry run of a current device, not skipped", "3.4.0", true, false, true, false,
         EUpdateOutcome::Checked, EUpdateVerdict::Load},
        {"dry run of a current device, skipped", "3.4.0", true, true, true, false,
         EUpdateOutcome::AlreadyCurrent, EUpdateVerdict::None},
        {"dry run of a newer device", "3.9.0", true, false, true, false, EUpdateOutcome::Checked,
         EUpdateVerdict::RefuseDowngrade},
        {"dry run of a newer device, downgrade allowed", "3.9.0", true, false, true, true,
         EUpdateOutcome::Checked, EUpdateVerdict::LoadDowngrade},
        {"dry run with an image file", "3.9.0", false, false, true, false, EUpdateOutcome::Checked,
         EUpdateVerdict::Load},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        observer_.events.clear();
        auto simulator = Simulator({"--firmware-version", row.runs});
        // Built here and not by Run, which always sets an embedded version.
        CUpdateImage image;
        image.plan = &plan_;
        if (row.embedded) {
            image.embeddedVersion = FirmwareVersion{3, 4, 0};
        }
        image.expectedVersion = FirmwareVersion{3, 4, 0};
        CUpdateSettings settings;
        settings.skipCurrent = row.skipCurrent;
        settings.checkOnly = row.checkOnly;
        settings.allowDowngrade = row.allowDowngrade;
        const CUpdateResult result =
            CDeviceUpdate(CDeviceTarget::Tcp("127.0.0.1", simulator->TcpPort()), image, settings, observer_)
                .Run();
        EXPECT_EQ(result.outcome, row.outcome) << result.error;
        EXPECT_EQ(result.verdict, row.verdict);
        // A dry run that ends as Checked does not count as success, whatever its verdict; only the
        // device found current does.
        EXPECT_EQ(result.Succeeded(), row.outcome == EUpdateOutcome::AlreadyCurrent);
        EXPECT_FALSE(result.erased);
        // A missing version becomes an empty text, which matches no row, so this also checks that
        // the device was asked.
        EXPECT_EQ(result.versionBefore.has_value() ? FirmwareVersionText(*result.versionBefore) : "",
                  row.runs);
        EXPECT_FALSE(result.versionAfter.has_value());
        EXPECT_EQ(std::ranges::count(observer_.events, "stage loading"), 0);
        // Stop waits for the simulator's end, so the log read next is complete and a late receipt
        // cannot slip past the counts.
        simulator->Stop();
        const std::string log = Log();
        EXPECT_EQ(ReceivedCount(log, "67 73 65 74 4D"), 1U) << log;
        EXPECT_EQ(ReceivedCount(log, "67 69 66 65 0D"), 1U) << log;
        // Without a start pattern every receipt counts, so a total of 2 means the two queries
        // above were all. Each must arrive in one piece, and the log must begin anew with every
        // row's simulator.
        EXPECT_EQ(ReceivedCount(log), 2U) << "nothing but \"gsetM\" and \"gife\\r\":\n" << log;
    }
}

// Without skipCurrent, a device that runs the image's version is loaded again, as it always was.
TEST_F(DeviceUpdateTest, ACurrentDeviceIsLoadedAgainUnlessToldToLeaveItAlone) {
    auto simulator = Simulator({"--firmware-version", "3.4.0"});
    const CUpdateResult result = Run(*simulator);
    EXPECT_EQ(result.outcome, EUpdateOutcome::Confirmed) << result.error;
    // The version is 3.4.0 before and after, so it is the erase that shows a load took place.
    EXPECT_TRUE(result.erased);
}

} // namespace
