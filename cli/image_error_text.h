#pragma once

#include "loader/image_error.h"

#include <string>
#include <string_view>

// What didfw says of an image that the whole-image check refused, the same for check, a single update
// and a site: the image's name, the error with the line it names, and for an image that an option of
// didfw would let through, that option.
std::string ImageErrorText(std::string_view imageName, const CImageError& error);
