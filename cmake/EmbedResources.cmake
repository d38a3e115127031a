# Gives an updater executable its embedded firmware: after each link, didfw-embed writes the sample image
# (encrypted under the build's passphrase), its version text and the program version into the file's
# resource table. Nothing may strip the executable afterwards: strip drops the table.

set(DIDFW_EMBEDDED_FIRMWARE_IMAGE "${CMAKE_CURRENT_LIST_DIR}/../firmware/did_sample_3.4.0.s37"
    CACHE FILEPATH "Plain S-record image embedded into the updaters")
set(DIDFW_EMBEDDED_FIRMWARE_VERSION "3.4.0" CACHE STRING "Version text of the embedded firmware image")

function(didfw_embed_resources target)
    get_filename_component(image "${DIDFW_EMBEDDED_FIRMWARE_IMAGE}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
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
