# Fails when a core subsystem, or the update pieces that both front ends share, includes a project header
# it may not use, or any Qt header. The libraries link only what they may use, so a wrong call already fails
# to link; this catches a wrong include that uses nothing but a header.
set(allowed_common common)
set(allowed_loader common loader)
set(allowed_link common link)
# Re-packaging checks the image it embeds as a load would.
set(allowed_packaging common loader packaging)
set(allowed_discovery common discovery)
# What the front ends share around an update: the whole core, but neither front end.
set(allowed_update common loader link packaging discovery update)

set(violations "")
foreach(subsystem common loader link packaging discovery update)
    file(GLOB sources "${SOURCE_DIR}/${subsystem}/*.cpp" "${SOURCE_DIR}/${subsystem}/*.h")
    foreach(source ${sources})
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line ${includes})
            if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
                list(FIND allowed_${subsystem} "${CMAKE_MATCH_1}" found)
                if(found EQUAL -1)
                    string(APPEND violations "\n  ${source}: ${line}")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*<Q")
                string(APPEND violations "\n  ${source}: ${line} (the core does not use Qt)")
            endif()
        endforeach()
    endforeach()
endforeach()
if(violations)
    message(FATAL_ERROR "Includes across the core's layers:${violations}")
endif()
