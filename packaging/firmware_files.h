#pragma once

#include <string>

// Writes the encrypted form of a file next to it, its extension replaced by ".enc", and returns the
// output's name. Throws CException "Error opening source file." or "Could not create output file.".
// The output appears only when complete, and never replaces the source.
std::string EncryptFirmwareFile(const std::string& sourceName);

// The same with decryption and ".rec".
std::string DecryptFirmwareFile(const std::string& sourceName);
