/*
 * Makes the Windows separators the default for splitting file names.
 */
#include "common/file_names.h"

std::string_view PathSeparators() noexcept {
    return kWindowsPathSeparators;
}
