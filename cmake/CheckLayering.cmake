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

# Only the files that carry their system in the name (_posix, _linux, _win32) call the system: every other
# file of these folders builds on any of them, so it includes neither a system's own header nor a
# per-system header of ours (the POSIX descriptor owner counts as one). A _posix file builds on every
# POSIX system, so it includes nothing of Linux's.
set(os_neutral_folders common link packaging discovery update)
set(system_headers "sys/|unistd\\.h|termios\\.h|poll\\.h|fcntl\\.h|signal\\.h|pthread\\.h|netinet/|arpa/|netdb\\.h|ifaddrs\\.h|net/|linux/|windows\\.h|winsock2\\.h|ws2tcpip\\.h")
foreach(folder ${os_neutral_folders})
    file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    foreach(source ${sources})
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        if(source MATCHES "_posix\\.(cpp|h)$")
            foreach(line ${includes})
                if(line MATCHES "#[ \t]*include[ \t]*(<linux/|\"[a-z_/]+_linux\\.h\")")
                    string(APPEND violations "\n  ${source}: ${line} (Linux's own, in a POSIX file)")
                endif()
            endforeach()
        endif()
        if(source MATCHES "_(posix|linux|win32)\\.(cpp|h)$")
            continue()
        endif()
        foreach(line ${includes})
            if(line MATCHES "#[ \t]*include[ \t]*<(${system_headers})" OR
               line MATCHES "#[ \t]*include[ \t]*\"[a-z_/]+_(posix|linux|win32)\\.h\"" OR
               line MATCHES "#[ \t]*include[ \t]*\"common/file_descriptor\\.h\"")
                string(APPEND violations "\n  ${source}: ${line} (only a _posix, _linux or _win32 file may)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes across the core's layers:${violations}")
endif()
