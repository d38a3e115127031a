#pragma once

#include <string>
#include <string_view>

namespace UpdateMessages {

// The texts the updater shows around an update, the same in the window (didfwupdate) and at the
// terminal (didfw).

inline constexpr std::string_view kSerialPreparation =
    "To update the USB DALI Interface:\n- KESTA Setup or KESTA Designer software must\n  be closed.\n- USB "
    "Interface must be connected to the PC.\n- USB Interface must be connected to a DALI line\n  that has "
    "power "
    "applied during the update.\n\nPlease set these conditions NOW.\n\nWhen ready, select YES";

// Unlike the preparation text, which names YES as the answer, this one ends in a plain question,
// so whatever shows it must offer the choice.
inline constexpr std::string_view kDamageWarning =
    "The update process can damage a DALI Interface Device.\n\nTo avoid damage please observe the "
    "following:\n- "
    "POWER MUST NOT BE INTERRUPTED.\n- IF UPDATING OVER ETHERNET THE NETWORK MUST BE\nCONTINUOUSLY "
    "STABLE.\n\nDo not "
    "perform an update if there is a chance of power being\nremoved during the update.\n\nIf power is "
    "removed during "
    "an update the device will be\ninoperative AND NOT RECOVERABLE.\n\nDo not perform an update over a VPN, "
    "or if "
    "there is any chance\nyour network will have communication problems or power removed.\n\nIf the update "
    "cannot "
    "complete the device will be inoperative\nAND NOT RECOVERABLE.\n\nContinue with the firmware update?";

// Starts with a line break, so that it can be appended directly to another message and still begin
// on its own line.
inline constexpr std::string_view kOpenLinkHint = "\nIf opening the port has failed, check that\nKESTA Setup "
                                                  "and KESTA Designer software\nare closed and the USB "
                                                  "interface is connected\nto a powered DALI line.";

inline constexpr std::string_view kDowngradeTitle = "Firmware downgrade.";
// Speaks of a version that could be compared; where none could be read, kUnknownVersionQuestion
// fits instead.
inline constexpr std::string_view kDowngradeQuestion =
    "The firmware you are loading into the DID\nappears to be an earlier version than is\nalready "
    "present.\n\nDo you "
    "really want to load a firmware downgrade?";

// The device answered the version query, but not with a whole version: it is unknown, and may be newer.
inline constexpr std::string_view kVersionUnreadable =
    "The device's firmware version could not be read: its version reply was too short or not hexadecimal.";
// Ends in the same question as kDowngradeQuestion, since an unknown version leaves a downgrade
// possible.
inline constexpr std::string_view kUnknownVersionQuestion =
    "The firmware version present in the DID\ncould not be read, so the firmware you\nare loading may be an "
    "earlier version\nthan is already present.\n\nDo you really want to load a firmware downgrade?";

// The end message of a load, with what is known of the firmware the device runs now in the middle.
inline std::string LoadCompleteText(std::string_view deviceNow) {
    return "Firmware load complete.\n\n" + std::string(deviceNow) +
           "\n\nYou can now close this updater program.";
}

// What the window knows of a load whose confirmation was left out ("NoConfirm").
inline constexpr std::string_view kNotConfirmedByChoice =
    "Not confirmed: the device was not asked which firmware it runs after its restart (/NoConfirm).";

// The version text embedded with the firmware is missing or no version: the firmware may be older.
inline constexpr std::string_view kUnknownEmbeddedVersionQuestion =
    "The version of the firmware included with this\nupdater could not be read, so the firmware\nyou are "
    "loading may be an earlier version\nthan is already present.\n\nDo you really want to load a firmware "
    "downgrade?";

} // namespace UpdateMessages
