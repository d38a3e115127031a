# What the cross-build for Windows needs besides the toolchain file: the header-only libraries the programs use,
# taken from the build machine's Debian packages (headers only, no host library is linked), and GoogleTest
# built for the target from Debian's googletest source.

# A folder holding only the wanted headers, so that the rest of /usr/include (glibc's) never meets MinGW's.
set(host_headers "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(folder CLI nlohmann)
    if(NOT EXISTS "/usr/include/${folder}")
        message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup")
    endif()
    file(CREATE_LINK "/usr/include/${folder}" "${host_headers}/${folder}" SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${host_headers}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${host_headers}")
set(CLI11_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

function(didfw_add_googletest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endfunction()

# A program that ships goes without its debug information: it is built with it (-g), which is then moved
# into NAME.debug beside the program, and the program carries a link to that file (.gnu_debuglink), by which
# gdb finds it for the analysis of a crash. The resources are a section of the program and stay in it, so
# the tests run the very files that ship.
function(didfw_split_debug_information target)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "objcopy of MinGW-w64's binutils is missing: run scripts/setup --test")
    endif()
    set(debug "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.debug")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "${debug}"
        COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=${debug}" "$<TARGET_FILE:${target}>"
        COMMENT "Moving the debug information of ${target} into $<TARGET_FILE_BASE_NAME:${target}>.debug"
        VERBATIM)
endfunction()
