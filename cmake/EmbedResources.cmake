# Gives an updater executable its embedded firmware: the sample image (encrypted under the build's
# passphrase), its version text and the program version.
# Linux: after each link, didfw-embed writes them into the file's resource table. Nothing may strip the
# executable afterwards: strip drops the table.
# Windows: they are real resources, compiled by windres from a resource script and placed by the linker.
# The encrypted image and the UTF-16 version text come from didfw-embed, run under the cross-compiling
# emulator (Wine), since only our own cipher can encrypt the image; the executable itself is never
# rewritten after linking.

set(DIDFW_EMBEDDED_FIRMWARE_IMAGE "${CMAKE_CURRENT_LIST_DIR}/../firmware/did_sample_3.4.0.s37"
    CACHE FILEPATH "Plain S-record image embedded into the updaters")
set(DIDFW_EMBEDDED_FIRMWARE_VERSION "3.4.0" CACHE STRING "Version text of the embedded firmware image")

# Windows: the target that writes the resources' contents, and the script that names them. Called once,
# where didfw-embed is defined.
function(didfw_add_embedded_contents)
    get_filename_component(image "${DIDFW_EMBEDDED_FIRMWARE_IMAGE}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    set(folder "${PROJECT_BINARY_DIR}/embedded")
    set(firmware "${folder}/firmware.bin")
    set(firmware_version "${folder}/firmwarever.bin")
    add_custom_command(OUTPUT "${firmware}" "${firmware_version}"
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:didfw-embed>" --contents "${image}"
                "${DIDFW_EMBEDDED_FIRMWARE_VERSION}" "${firmware}" "${firmware_version}"
        DEPENDS didfw-embed "${image}"
        WORKING_DIRECTORY "${folder}"
        COMMENT "Encrypting the embedded firmware ${DIDFW_EMBEDDED_FIRMWARE_VERSION}"
        VERBATIM)
    add_custom_target(didfw-embedded-contents DEPENDS "${firmware}" "${firmware_version}")
endfunction()

# DESCRIPTION: what Windows shows as the program's description (Explorer's details, the Task Manager).
function(didfw_embed_resources target)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
    get_filename_component(image "${DIDFW_EMBEDDED_FIRMWARE_IMAGE}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(WIN32)
        set(folder "${PROJECT_BINARY_DIR}/embedded")
        set(DIDFW_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
        if(NOT DIDFW_FILE_DESCRIPTION)
            set(DIDFW_FILE_DESCRIPTION "KESTA DALI Interface Firmware Updater")
        endif()
        set(DIDFW_ORIGINAL_FILENAME "${target}.exe")
        set(script "${folder}/${target}_resources.rc")
        configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_resources.rc.in" "${script}" @ONLY)
        target_sources(${target} PRIVATE "${script}")
        add_dependencies(${target} didfw-embedded-contents)
        set_source_files_properties("${script}" PROPERTIES
            OBJECT_DEPENDS "${folder}/firmware.bin;${folder}/firmwarever.bin")
        return()
    endif()
    add_dependencies(${target} didfw-embed)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND didfw-embed "$<TARGET_FILE:${target}>" "${image}" "${DIDFW_EMBEDDED_FIRMWARE_VERSION}"
                "${PROJECT_VERSION}"
        COMMENT "Embedding firmware ${DIDFW_EMBEDDED_FIRMWARE_VERSION} into ${target}"
        VERBATIM)
    # A new image, or a new version text through a reconfiguration, links the target again so that the
    # embedding runs again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${image}")
endfunction()
