# Makes a program's manual page from the program's own --help with help2man, so that the page says what
# the program says. A program with subcommands gets a section COMMANDS holding each subcommand's own
# --help (its usage, description, options and exit status), converted by help2man as well.
#
# Run with cmake -P and these variables:
#   HELP2MAN  the help2man program
#   PROGRAM   the built program
#   SUMMARY   the line of the NAME section
#   VERSION   the program version
#   INCLUDE   a help2man include file of sections that --help does not carry (SEE ALSO); optional
#   SLASH_SWITCHES  ON for a program whose switches start with '/' (help2man takes them for paths)
#   OUTPUT    the page to write
cmake_minimum_required(VERSION 3.25)

get_filename_component(name "${PROGRAM}" NAME)

# help2man's page of "PROGRAM help_option", or a fatal error with what help2man said.
function(help2man_page out_var help_option)
    execute_process(
        COMMAND "${HELP2MAN}" --no-info "--version-string=${VERSION}" "--name=${SUMMARY}"
                "--help-option=${help_option}" ${ARGN} "${PROGRAM}"
        OUTPUT_VARIABLE page ERROR_VARIABLE error RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "help2man failed on '${name} ${help_option}':\n${error}")
    endif()
    set(${out_var} "${page}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} --help ended with status ${result}")
endif()

# The commands: the names listed under "Commands:" up to the next empty line.
set(commands "")
if(help MATCHES "\nCommands:\n(([^\n]+\n)+)")
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^  ([a-z][a-z-]*) ")
            list(APPEND commands "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()

set(generated_include "${OUTPUT}.h2m")
set(include_text "")
if(commands)
    string(APPEND include_text "[COMMANDS]\n")
    foreach(command IN LISTS commands)
        help2man_page(page "${command} --help")
        # From the synopsis on, the page's sections become paragraphs under one subsection per command.
        string(FIND "${page}" ".SH SYNOPSIS\n" start)
        if(start LESS 0)
            message(FATAL_ERROR "help2man made no synopsis of '${name} ${command} --help'")
        endif()
        string(SUBSTRING "${page}" ${start} -1 body)
        string(REPLACE ".SH SYNOPSIS\n" ".SS \"${name} ${command}\"\n" body "${body}")
        string(REPLACE ".SH DESCRIPTION\n" ".PP\n" body "${body}")
        string(REPLACE ".SH OPTIONS\n" ".PP\n.B Options:\n" body "${body}")
        string(REGEX REPLACE "\n\\.SS \"([^\"]+)\"\n" "\n.PP\n.B \\1\n" body "${body}")
        string(APPEND include_text "${body}")
    endforeach()
endif()
if(DEFINED INCLUDE AND NOT INCLUDE STREQUAL "")
    file(READ "${INCLUDE}" static_include)
    string(APPEND include_text "${static_include}")
endif()
file(WRITE "${generated_include}" "${include_text}")

help2man_page(page "--help" "--include=${generated_include}")

if(SLASH_SWITCHES)
    # help2man sets "/Name" in italics as a path; a switch is set in bold like any option, and the
    # placeholder of its value in italics.
    string(REGEX REPLACE "\\\\fI\\\\,/([A-Za-z]+)\\\\/\\\\fP" "\\\\fB/\\1\\\\fR" page "${page}")
    string(REGEX REPLACE "\n/([A-Za-z]+):([A-Z]+)\n" "\n\\\\fB/\\1:\\\\fR\\\\fI\\2\\\\fR\n" page "${page}")
    string(REGEX REPLACE "\n/\\?," "\n\\\\fB/?\\\\fR," page "${page}")
endif()
file(WRITE "${OUTPUT}" "${page}")
