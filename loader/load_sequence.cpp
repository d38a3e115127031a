#include "loader/load_sequence.h"

#include "common/exception.h"
#include "common/firmware_version.h"
#include "loader/hex_digits.h"
#include "loader/image_plan.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::int32_t kLongReplyTimeoutMs = 10000;
constexpr std::int32_t kShortReplyTimeoutMs = 5000;

constexpr std::string_view kProtocolMode = "gsetM";
constexpr std::string_view kVersionQuery = "gife\r";
constexpr std::string_view kStartLoader = "\rgufe=99\r";
constexpr std::string_view kLoaderAccess = "GLDN";

constexpr std::int32_t kProtocolModeReplyLength = 5;
constexpr std::int32_t kVersionReplyLength = 13;
// The version reply up to its version's last character (3 to 8).
constexpr std::int32_t kVersionReplyEnd = 9;

class CDeviceCommands {
public:
    CDeviceCommands(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext)
        : read_(read), readContext_(readContext), write_(write), writeContext_(writeContext) {}

    void Send(std::string_view command) {
        // Sends exactly the characters of the view, without a terminating zero; a carriage return
        // goes out only where the constant holds one.
        write_(writeContext_, reinterpret_cast<const std::uint8_t*>(command.data()),
               static_cast<std::int32_t>(command.size()));
    }

    // Reads up to count bytes into the shared reply buffer; returns how many arrived.
    std::int32_t Receive(std::int32_t count, std::int32_t timeoutMs) {
        // count must stay within the 32 bytes of reply_; the largest request here is 13.
        return read_(readContext_, reply_.data(), count, timeoutMs);
    }

    // Reads up to count more bytes into the reply buffer after the first offset bytes.
    std::int32_t ReceiveMore(std::int32_t offset, std::int32_t count, std::int32_t timeoutMs) {
        return read_(readContext_, reply_.data() + offset, count, timeoutMs);
    }

    // Sends a command that the device answers with one byte and checks that byte.
    void Exchange(std::string_view command, std::int32_t timeoutMs, char expected, std::string_view noReply,
                  std::string_view wrongReply) {
        Send(command);
        // A count of 0 is taken as silence and reported apart from a wrong byte, so the two causes
        // can be told from the message.
        if (Receive(1, timeoutMs) == 0) {
            throw CException(noReply);
        }
        if (reply_[0] != static_cast<std::uint8_t>(expected)) {
            throw CException(wrongReply);
        }
    }

    void SwitchToProtocolMode() {
        Send(kProtocolMode);
        // Any reply will do: the mode switch is answered with text that differs between firmware versions.
        if (Receive(kProtocolModeReplyLength, kLongReplyTimeoutMs) == 0) {
            throw CException("Could not switch to GL Protocol Mode. Aborting.");
        }
    }

    const std::array<std::uint8_t, 32>& Reply() const { return reply_; }

private:
    CommsReadFunc read_;
    void* readContext_;
    CommsWriteFunc write_;
    void* writeContext_;
    std::array<std::uint8_t, 32> reply_{};
};

// Characters 3 to 8 of a version reply are the version as three hex pairs; only bytes that arrived count.
// False when a pair did not arrive or is not hexadecimal; the components before it are stored.
bool ReadVersionReply(const std::array<std::uint8_t, 32>& buffer, std::int32_t received,
                      std::span<std::uint8_t, 3> version) {
    const std::string_view reply(reinterpret_cast<const char*>(buffer.data()),
                                 static_cast<std::size_t>(received));
    for (std::size_t component = 0; component < version.size(); ++component) {
        const auto value = HexByteAt(reply, 3 + 2 * component);
        if (!value) {
            return false;
        }
        version[component] = static_cast<std::uint8_t>(*value);
    }
    return true;
}

} // namespace

bool GetDeviceFirmwareVersion(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                              std::span<std::uint8_t, 3> version) {
    CDeviceCommands device(read, readContext, write, writeContext);
    device.SwitchToProtocolMode();

    device.Send(kVersionQuery);
    const std::int32_t received = device.Receive(kVersionReplyLength, kLongReplyTimeoutMs);
    if (received == 0) {
        throw CException("Could not get firmware version. Aborting.");
    }

    return ReadVersionReply(device.Reply(), received, version);
}

EVersionReply QueryFirmwareVersion(CommsReadFunc read, void* readContext, CommsWriteFunc write,
                                   void* writeContext, std::int32_t timeoutMs,
                                   std::span<std::uint8_t, 3> version) {
    CDeviceCommands device(read, readContext, write, writeContext);
    device.Send(kProtocolMode);
    if (device.Receive(kProtocolModeReplyLength, timeoutMs) == 0) {
        return EVersionReply::None;
    }
    device.Send(kVersionQuery);
    // A reply in pieces (a TCP segment each) is read on until it reaches the version's last character.
    std::int32_t received = 0;
    while (received < kVersionReplyEnd) {
        const std::int32_t got = device.ReceiveMore(received, kVersionReplyLength - received, timeoutMs);
        if (got == 0) {
            break;
        }
        received += got;
    }
    FirmwareVersion whole{};
    if (!ReadVersionReply(device.Reply(), received, whole)) {
        return EVersionReply::Unreadable;
    }
    std::ranges::copy(whole, version.begin());
    return EVersionReply::Whole;
}

void LoadFirmware(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                  ProgressFunc progress, void* progressContext, std::istream& image,
                  const CImageCheckOptions& options) {
    const CImagePlan plan = ReadImagePlan(image, options);
    LoadFirmware(read, readContext, write, writeContext, progress, progressContext, plan);
}

void LoadFirmware(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                  ProgressFunc progress, void* progressContext, const CImagePlan& plan) {
    CDeviceCommands device(read, readContext, write, writeContext);
    device.SwitchToProtocolMode();
    device.Exchange(kStartLoader, kLongReplyTimeoutMs, 'G',
                    "Could not start firmware loader on target system. Aborting.",
                    "Firmware loader on target system did not send correct Go-Ahead code. Aborting.");
    device.Exchange(kLoaderAccess, kShortReplyTimeoutMs, 'K',
                    "Target system firmware loader access attempt failed. Aborting.",
                    "Target system firmware loader is not ready for firmware records. Aborting.");
    // Last of the commands because it costs the device its firmware: a failure in the steps before
    // it leaves that firmware in place.
    device.Exchange(kEraseMainCommand, kShortReplyTimeoutMs, 'N',
                    "No reply when erasing main memory. Aborting.",
                    "Target system - bad reply to Erase Main memory request. Aborting.");

    // Reported once the erase is acknowledged and before the image is sent; a null callback is
    // skipped here and passed on as it is.
    if (progress != nullptr) {
        progress(progressContext, 0);
    }
    SendImagePlan(read, readContext, write, writeContext, progress, progressContext, plan);
}
