# Configures passphrase_project with passphrase files of every kind and checks the outcome: a good file
# gives a header with its bytes, a bad one stops the configuration with a message that shows none of the
# file's content. Run with -DSOURCE_DIR (this folder) -DCMAKE_DIR (the project's cmake/) -DWORK_DIR.

function(configure_with name content expect_success)
    set(file "${WORK_DIR}/${name}.passphrase")
    file(WRITE "${file}" "${content}")
    file(REMOVE_RECURSE "${WORK_DIR}/${name}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/passphrase_project" -B "${WORK_DIR}/${name}"
                            "-DDIDFW_CMAKE_DIR=${CMAKE_DIR}" "-DDIDFW_FIRMWARE_PASSPHRASE_FILE=${file}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(STRIP "${content}" value)
    if(expect_success)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: a good passphrase file was refused:\n${output}")
        endif()
        file(READ "${WORK_DIR}/${name}/firmware_passphrase.h" header)
        string(SUBSTRING "${value}" 0 2 first)
        string(HEX "${first}" first_hex)
        string(REGEX REPLACE "(..)(..)" "0x\\1,0x\\2," first_bytes "${first_hex}")
        if(NOT header MATCHES "\\{${first_bytes}")
            message(FATAL_ERROR "${name}: the header does not start with the passphrase's bytes")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "${name}: a bad passphrase file was accepted")
    endif()
    string(LENGTH "${value}" length)
    if(length GREATER 20)
        string(SUBSTRING "${value}" 0 20 value)
    endif()
    if(NOT value STREQUAL "" AND output MATCHES "${value}")
        message(FATAL_ERROR "${name}: the configuration showed the passphrase")
    endif()
endfunction()

string(REPEAT "Ab3" 66 body) # 198 characters
configure_with(exact_length "${body}xY" TRUE)
configure_with(final_line_break "${body}xY\n" TRUE)
configure_with(one_short "${body}x" FALSE)
configure_with(one_long "${body}xYz" FALSE)
configure_with(not_a_letter_or_digit "${body}x-" FALSE)
configure_with(blank_inside "${body} Y" FALSE)
configure_with(two_line_breaks "${body}xY\n\n" FALSE)
configure_with(empty "" FALSE)
