# The firmware passphrase enters the build from a file named by a cache setting, so that a vendor
# builds with its own value without touching the sources. The value goes into one generated header,
# read only by the cipher; it is never printed, and no message below shows any part of it.

set(DIDFW_FIRMWARE_PASSPHRASE_FILE "${PROJECT_SOURCE_DIR}/firmware/development.passphrase"
    CACHE FILEPATH "File holding the 200-character firmware passphrase (ASCII letters and digits)")

function(didfw_generate_passphrase_header output)
    get_filename_component(passphrase_file "${DIDFW_FIRMWARE_PASSPHRASE_FILE}" ABSOLUTE
                           BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${passphrase_file}" OR IS_DIRECTORY "${passphrase_file}")
        message(FATAL_ERROR "DIDFW_FIRMWARE_PASSPHRASE_FILE names no readable file: ${passphrase_file}")
    endif()
    # A change of the file runs the configuration again, which regenerates the header.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${passphrase_file}")

    file(READ "${passphrase_file}" passphrase)
    string(REGEX REPLACE "\r?\n$" "" passphrase "${passphrase}")
    string(LENGTH "${passphrase}" length)
    if(NOT length EQUAL 200 OR NOT passphrase MATCHES "^[A-Za-z0-9]+$")
        unset(passphrase)
        message(FATAL_ERROR "The firmware passphrase file ${passphrase_file} must hold exactly 200 ASCII "
                            "letters and digits on one line (a final line break is allowed). "
                            "Its content is not shown here.")
    endif()

    string(HEX "${passphrase}" hex)
    unset(passphrase)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    unset(hex)
    # file(CONFIGURE) rewrites the header only when its content changes, so the cipher is not rebuilt
    # at every configuration.
    file(CONFIGURE OUTPUT "${output}" CONTENT "#pragma once

#include <array>
#include <cstdint>

// Generated from DIDFW_FIRMWARE_PASSPHRASE_FILE at configure time. Not to be included anywhere but in
// the firmware cipher.
inline constexpr std::array<std::uint8_t, 200> kFirmwarePassphrase{${bytes}};
" @ONLY)
endfunction()
