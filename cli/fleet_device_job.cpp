#include "cli/fleet_device_job.h"

#include "cli/device_state.h"
#include "cli/fleet_signals.h"
#include "common/exception.h"
#include "common/update_messages.h"
#include "link/did_comms.h"
#include "loader/load_sequence.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace {

using namespace UpdateMessages;

std::string VersionText(const FirmwareVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

// A device's update ends here with its result; the kind names the failure as the JSON error events do.
struct CDeviceEnd {
    EFleetResult result;
    std::string kind;
    std::string message;
};

// Sits between the loader and one device's link: notes when the erase command leaves, and until then
// gives up as soon as a second interrupt has come, so that such a device is left with its firmware.
class CFleetGuardLink {
public:
    CFleetGuardLink(CDIDComms& link, CFleetBoard& board, std::size_t device)
        : link_(link), board_(board), device_(device) {}

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count,
                             std::int32_t timeoutMs) {
        auto& self = *static_cast<CFleetGuardLink*>(context);
        self.StopIfAsked();
        return CommsRead(&self.link_, buffer, count, timeoutMs);
    }

    static void Write(void* context, const std::uint8_t* bytes, std::int32_t count) {
        auto& self = *static_cast<CFleetGuardLink*>(context);
        self.StopIfAsked();
        if (!self.erased_ && static_cast<std::size_t>(count) == kEraseMainCommand.size() &&
            std::equal(kEraseMainCommand.begin(), kEraseMainCommand.end(), bytes)) {
            // From here on the device holds no firmware until the load ends: nothing may stop it.
            self.erased_ = true;
            self.board_.SetErased(self.device_);
        }
        CommsWrite(&self.link_, bytes, count);
    }

    bool Erased() const { return erased_; }

private:
    void StopIfAsked() const {
        if (!erased_ && FleetSignals::Count() >= 2) {
            throw CException("Stopped before its erase by a second " +
                             std::string(FleetSignals::Name(FleetSignals::First())) +
                             "; its firmware is unchanged.");
        }
    }

    CDIDComms& link_;
    CFleetBoard& board_;
    std::size_t device_;
    bool erased_ = false;
};

// Runs one step against the device; a failure becomes the device's end.
template <typename Step>
std::optional<CDeviceEnd> DeviceStep(Step&& step) {
    try {
        step();
    } catch (const CImageError& error) {
        return CDeviceEnd{EFleetResult::Failed, "image", error.what()};
    } catch (const CException& error) {
        return CDeviceEnd{EFleetResult::Failed, "device", error.what()};
    } catch (const std::system_error& error) {
        return CDeviceEnd{EFleetResult::Failed, "device",
                          std::string("The link to the device failed: ") + error.what()};
    }
    return std::nullopt;
}

// A failure's message followed by what the device holds now, as a single update ends. The message goes on
// one line in the summary, so a cause that does not end a sentence (a system's reason) gets its full stop.
void AddDeviceState(CDeviceEnd& end, std::string_view state) {
    if (!end.message.empty() && std::string_view(".:?!").find(end.message.back()) == std::string_view::npos) {
        end.message += '.';
    }
    end.message += "\n" + std::string(state);
}

CDeviceEnd Update(const CFleetImage& image, bool allowDowngrade, std::string_view program, CFleetBoard& board,
                  std::size_t device, const CDeviceTarget& target) {
    if (FleetSignals::Count() >= 2) {
        return {EFleetResult::NotStarted, "interrupted", "An interrupt came before its turn."};
    }
    board.SetStage(device, EFleetStage::Connecting);
    CDIDComms link;
    try {
        link.Open(target);
    } catch (const CException& error) {
        return {EFleetResult::Failed, "link",
                std::string(error.what()) + std::string(target.OpenFailedHint()) + "\n" +
                    std::string(kUnchangedDevice)};
    } catch (const std::invalid_argument& error) {
        return {EFleetResult::Failed, "link", std::string("The TCP port is not a number: ") + error.what()};
    }
    CFleetGuardLink guarded(link, board, device);

    if (image.embedded) {
        board.SetStage(device, EFleetStage::Version);
        FirmwareVersion deviceVersion{};
        bool versionKnown = false;
        if (auto failed = DeviceStep([&] {
                versionKnown = GetDeviceFirmwareVersion(CFleetGuardLink::Read, &guarded,
                                                        CFleetGuardLink::Write, &guarded, deviceVersion);
            })) {
            if (FleetSignals::Count() >= 2) {
                failed->result = EFleetResult::Stopped;
                failed->kind = "interrupted";
            } else {
                AddDeviceState(*failed, kUnchangedDevice);
            }
            return *failed;
        }
        const CDowngradeCheck downgrade{image.embeddedVersionText, image.embeddedVersion,
                                        versionKnown ? std::optional(deviceVersion) : std::nullopt};
        if (versionKnown) {
            board.SetVersion(device, VersionText(deviceVersion));
        }
        // A version that could not be read may be any version, a newer one too.
        if (downgrade.PossibleDowngrade()) {
            const std::string what = downgrade.Text();
            if (!allowDowngrade) {
                return {EFleetResult::RefusedDowngrade, "downgrade",
                        what + " Nothing was loaded; give --allow-downgrade to load it anyway."};
            }
            board.AddNote(device, what + " Loading it anyway (--allow-downgrade).");
        }
    }

    board.SetStage(device, EFleetStage::Loading);
    CFleetBoard::CProgressContext progress{&board, device};
    if (auto failed = DeviceStep([&] {
            LoadFirmware(CFleetGuardLink::Read, &guarded, CFleetGuardLink::Write, &guarded,
                         CFleetBoard::ProgressCallback, &progress, image.plan);
            // Complete only once the end command has surely left for the device.
            link.WaitUntilDelivered();
        })) {
        if (!guarded.Erased() && FleetSignals::Count() >= 2) {
            // The message says the firmware is unchanged.
            failed->result = EFleetResult::Stopped;
            failed->kind = "interrupted";
        } else if (guarded.Erased()) {
            AddDeviceState(*failed, ErasedDeviceState(SingleUpdateCommand(program, target,
                                                                          image.embedded ? "" : image.name,
                                                                          image.imageCheck),
                                                      image.embedded, allowDowngrade));
        } else {
            AddDeviceState(*failed, kUnchangedDevice);
        }
        return *failed;
    }
    link.Close();
    return {EFleetResult::Loaded, {}, {}};
}

} // namespace

void UpdateFleetDevice(const CFleetImage& image, bool allowDowngrade, std::string_view program,
                       CFleetBoard& board, std::size_t device) {
    const CDeviceTarget target = board.Target(device);
    CDeviceEnd end{EFleetResult::Failed, "failure", {}};
    try {
        end = Update(image, allowDowngrade, program, board, device, target);
    } catch (const std::exception& error) {
        end = {EFleetResult::Failed, "failure", error.what()};
    }
    board.Finish(device, end.result, std::move(end.kind), std::move(end.message));
}
