#pragma once

#include <istream>
#include <string>
#include <string_view>

// The message of an image file that the whole-image check refused: the file's name, the check's message,
// and, when the file does not begin as an image does, what it is instead: an image encrypted by didfw
// encrypt (with the command that decrypts it), or a file of another kind (with what an image begins with
// and what this one does). image is the open file; it is read from its start and put back there.
std::string ImageFileProblem(std::string_view name, std::istream& image, std::string_view message);

// Only what ImageFileProblem adds to the check's message: empty for a file that begins as an image does,
// else a new line and what the file is instead.
std::string ForeignImageNote(std::string_view name, std::istream& image);
