#pragma once

#include "common/exception.h"

#include <iosfwd>
#include <string>

// Writes the encrypted form of a file next to it, its extension replaced by ".enc", and returns the
// output's name. Throws CException "Error opening source file." (also for a source that is no regular file)
// or "Could not create output file.", each followed on a line of its own by the file and the reason, and
// std::system_error (naming both) when the output cannot be written. The output appears only when complete,
// never replaces the source nor anything that is no regular file (a device, a named pipe, a folder,
// /dev/stdout: "Could not create output file."), follows a symbolic link to the file it replaces, and has the
// source's permission bits.
std::string EncryptFirmwareFile(const std::string& sourceName);

// The result of a decryption that does not begin as an image does: the source was never encrypted, or
// under another passphrase.
class CNotAnImageError : public CException {
public:
    using CException::CException;
};

// The same with decryption and ".rec". A result that does not begin as an image does (the first character
// of one of the loader's image formats on its first line, read as the loader reads it) is refused with
// CNotAnImageError and nothing is written.
std::string DecryptFirmwareFile(const std::string& sourceName);

// DecryptFirmwareFile that writes whatever the decryption gives.
std::string DecryptFirmwareFileWithoutCheck(const std::string& sourceName);

// True when the image does not begin as an image does but its decryption under the build's passphrase
// does, and reads as text: a file that EncryptFirmwareFile wrote, which must be decrypted before it can be
// loaded. Reads the start of the stream and puts it back at 0.
bool IsEncryptedImage(std::istream& image);
