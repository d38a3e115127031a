#pragma once

#include "common/callbacks.h"
#include "loader/image_plan.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

// The erase command. Once its bytes have left, the device holds no firmware until the load has ended: a
// caller that must know when that point comes watches its write callback for exactly these bytes.
inline constexpr std::string_view kEraseMainCommand = "EM";

// Switches the device into GL Protocol Mode and reads the version of the firmware it runs into version
// (major, minor, build). Conversion stops at the first pair of characters that is not hexadecimal or
// did not arrive; the components from there on keep the caller's values. Returns true only when all three
// came from the reply: a version read in part is unknown, not a lower one. Throws CException.
[[nodiscard]] bool GetDeviceFirmwareVersion(CommsReadFunc read, void* readContext, CommsWriteFunc write,
                                            void* writeContext, std::span<std::uint8_t, 3> version);

// What a device answered to a version query made with short waits, as after its restart.
enum class EVersionReply {
    None,       // nothing came within the time-out
    Unreadable, // bytes came, but characters 3 to 8 of the version reply gave no whole version
    Whole,      // the version holds major, minor and build
};

// Asks the version as GetDeviceFirmwareVersion does ("gsetM", then "gife\r"), waiting at most timeoutMs for
// each reply, and gathers a version reply that arrives in pieces until it holds the version. A missing or
// unreadable reply is a result, not an error; errors of the callbacks pass through. The version is stored
// only when the result is Whole.
[[nodiscard]] EVersionReply QueryFirmwareVersion(CommsReadFunc read, void* readContext, CommsWriteFunc write,
                                                 void* writeContext, std::int32_t timeoutMs,
                                                 std::span<std::uint8_t, 3> version);

// Loads a plain image of one of the ImageFormats() (told apart by its first line) into the device: checks
// the whole image, then runs the mode switch, loader start, loader access and erase, reports progress 0 and
// sends the image. Nothing reaches the device unless the whole image is sound, as the options judge it. The
// stream stays the caller's and is left at its start. Throws CException.
void LoadFirmware(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                  ProgressFunc progress, void* progressContext, std::istream& image,
                  const CImageCheckOptions& options = {});

// The same load from an image read and checked before (ReadImagePlan). The plan is only read, so that one
// plan serves loads into several devices at once.
void LoadFirmware(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                  ProgressFunc progress, void* progressContext, const CImagePlan& plan);
