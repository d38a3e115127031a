#pragma once

#include "common/file_names.h"

#include <string>
#include <string_view>

// What the label under the file choice (lblFileName) shows, the same in every window.
struct SChosenFileLabel {
    bool visible = false;
    bool enabled = false;
    // "File: NAME" with the file's own name, or "No file chosen".
    std::string text;
    // The whole path, for a window that can show it on demand (a tool tip); empty without a file.
    std::string wholeName;
};

// The label for the image file a run with chkUseBuiltin unchecked loads (empty: none); fileUsed says whether
// it is unchecked now. With the built-in image and no file the label is hidden; the file's own name (after
// the last of separators) is what the user recognises, the whole path when it has none.
SChosenFileLabel ChosenFileLabel(const std::string& fileName, bool fileUsed,
                                 std::string_view separators = PathSeparators());
