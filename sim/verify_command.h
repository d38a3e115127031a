#pragma once

#include <iosfwd>
#include <string>

// didfw-sim verify: exit status 0 when the flash file holds every byte the image defines at its address,
// 1 when some differ (the first differences are listed on out), 2 when a file cannot be read or the image is
// malformed (the reason goes to errors).
int RunVerify(const std::string& flashFile, const std::string& imageFile, std::ostream& out,
              std::ostream& errors);
