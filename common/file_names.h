#pragma once

#include <string>
#include <string_view>

// Replaces the extension of fileName (from the last '.' after the last '/', dot included) by
// newExtension, or appends newExtension when the name has no such dot.
// "/fw/image.s37" + ".enc" gives "/fw/image.enc"; "/fw.old/image" + ".enc" gives "/fw.old/image.enc".
std::string ReplaceExtension(std::string_view fileName, std::string_view newExtension);
