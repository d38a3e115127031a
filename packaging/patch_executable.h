#pragma once

#include <filesystem>
#include <functional>
#include <string>

class IPatchFileOperations;

// Makes the updater at executable carry a new image: encrypts imageFile, copies the executable to ".NEW",
// writes FIRMWARE and FIRMWAREVER into the copy, deletes ".OLD", moves the executable to ".OLD" and
// ".NEW" to the executable's path. progress receives 25, 50, 75 and 100 on the way. Before any of it,
// the version text must be three numbers from 0 to 255 separated by dots and the image must pass the
// whole-image check of a load, and neither ".NEW" nor ".OLD" may be anything but a regular file (or
// nothing), nor the image. Throws CException with the message of the step that failed, followed on a
// line of its own by the cause (for a file: the file and the system's reason); a failed final rename puts
// the old executable back first.
void PatchUpdaterExecutable(const std::filesystem::path& executable, const std::string& imageFile,
                            const std::string& versionText, const std::function<void(int)>& progress);

// The same with the file steps taken by the given operations.
void PatchUpdaterExecutable(const std::filesystem::path& executable, const std::string& imageFile,
                            const std::string& versionText, const std::function<void(int)>& progress,
                            IPatchFileOperations& files);

// Writes a copy of the updater at input (a regular file, a whole executable of this system) to output
// with its own image and version, checked as above, replacing nothing else and starting nothing. An output
// that is a link replaces the file the link names; one that is no regular file, or that is the input or the
// image, is refused with "Can't create new executable." before anything is read. Throws CException.
void WritePatchedUpdater(const std::filesystem::path& input, const std::string& imageFile,
                         const std::string& versionText, const std::filesystem::path& output);

// Starts the executable with the single argument "/DeleteOld" (no shell). Throws CException
// "Could not run new executable." followed on a line of its own by the file and the system's reason when it
// cannot be started.
void StartPatchedUpdater(const std::filesystem::path& executable);
