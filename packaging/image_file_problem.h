#pragma once

#include <istream>
#include <string>
#include <string_view>

// The command that decrypts an encrypted image file into a loadable one, its file's name following at once.
inline constexpr std::string_view kDidfwDecryptCommand = "didfw decrypt ";

// The message of an image file that the whole-image check refused: the file's name, the check's message,
// and, when the file does not begin as an image does, what it is instead: an image encrypted by didfw
// encrypt (with decryptCommand and the file's name, the command that decrypts it), or a file of another
// kind (with what an image begins with and what this one does). image is the open file; it is read from
// its start and put back there.
std::string ImageFileProblem(std::string_view name, std::istream& image, std::string_view message,
                             std::string_view decryptCommand = kDidfwDecryptCommand);

// Only what ImageFileProblem adds to the check's message: empty for a file that begins as an image does,
// else a new line and what the file is instead.
std::string ForeignImageNote(std::string_view name, std::istream& image,
                             std::string_view decryptCommand = kDidfwDecryptCommand);
