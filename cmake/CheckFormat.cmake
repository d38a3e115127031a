# Fails when a source file of ours differs from what clang-format makes of it.
file(GLOB_RECURSE sources
    "${SOURCE_DIR}/common/*.[ch]pp" "${SOURCE_DIR}/common/*.h"
    "${SOURCE_DIR}/link/*.[ch]pp" "${SOURCE_DIR}/link/*.h"
    "${SOURCE_DIR}/loader/*.[ch]pp" "${SOURCE_DIR}/loader/*.h"
    "${SOURCE_DIR}/packaging/*.[ch]pp" "${SOURCE_DIR}/packaging/*.h"
    "${SOURCE_DIR}/discovery/*.[ch]pp" "${SOURCE_DIR}/discovery/*.h"
    "${SOURCE_DIR}/app/*.[ch]pp" "${SOURCE_DIR}/app/*.h"
    "${SOURCE_DIR}/cli/*.[ch]pp" "${SOURCE_DIR}/cli/*.h"
    "${SOURCE_DIR}/sim/*.[ch]pp" "${SOURCE_DIR}/sim/*.h"
    "${SOURCE_DIR}/bench/*.[ch]pp" "${SOURCE_DIR}/bench/*.h"
    "${SOURCE_DIR}/tests/*.[ch]pp" "${SOURCE_DIR}/tests/*.h")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "These files differ from clang-format's layout (run clang-format -i on them):\n${errors}")
endif()
