# Fails when clang-tidy, with the checked-in .clang-tidy, finds anything in the sources of the given
# folders. Takes RUN_CLANG_TIDY, CLANG_TIDY, SOURCE_DIR, BUILD_DIR (holding compile_commands.json), FOLDERS
# (separated by commas) and JOBS.
string(REPLACE "," "|" folders "${FOLDERS}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_dir "${SOURCE_DIR}")
execute_process(COMMAND "${RUN_CLANG_TIDY}" -clang-tidy-binary "${CLANG_TIDY}" -p "${BUILD_DIR}" -j "${JOBS}" -quiet
                        "^${source_dir}/(${folders})/[^/]*\\.cpp$"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    # run-clang-tidy always asks for colours; a test log wants plain text.
    string(ASCII 27 escape)
    string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" output "${output}")
    message(FATAL_ERROR "clang-tidy has findings (fix them, or say in the code why a rule does not apply):\n"
                        "${output}\n${errors}")
endif()
