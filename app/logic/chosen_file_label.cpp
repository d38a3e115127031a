#include "app/logic/chosen_file_label.h"

SChosenFileLabel ChosenFileLabel(const std::string& fileName, bool fileUsed, std::string_view separators) {
    SChosenFileLabel label;
    label.visible = fileUsed || !fileName.empty();
    // A file chosen but not used stays in sight, greyed, so that unchecking the built-in image brings it
    // back.
    label.enabled = fileUsed;
    if (fileName.empty()) {
        label.text = "No file chosen";
        return label;
    }
    const std::size_t separator = fileName.find_last_of(separators);
    const std::string name = separator == std::string::npos ? fileName : fileName.substr(separator + 1);
    label.text = "File: " + (name.empty() ? fileName : name);
    label.wholeName = fileName;
    return label;
}
