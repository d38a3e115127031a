#include "cli/file_commands.h"

#include "cli/exit_codes.h"
#include "common/exception.h"
#include "common/utf8_path.h"
#include "packaging/firmware_files.h"
#include "packaging/patch_executable.h"

#include <ostream>
#include <string>
#include <system_error>

namespace {

template <typename Command>
int ReportFileCommand(CConsole console, Command&& command) {
    try {
        // The command runs to its end before anything is said: "Wrote" must never precede a failure.
        const std::string written = command();
        console.out << "Wrote " << written << std::endl;
        return ExitSuccess;
    } catch (const CNotAnImageError& error) {
        console.err << "didfw: " << error.what() << " Give --force to write it anyway." << std::endl;
        return ExitFileCommandFailed;
    } catch (const CException& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFileCommandFailed;
    } catch (const std::system_error& error) {
        // A file that could not be written to its end: the message names it and the system's reason.
        console.err << "didfw: " << error.what() << std::endl;
        return ExitFileCommandFailed;
    }
}

} // namespace

int RunEncrypt(const std::string& file, CConsole console) {
    return ReportFileCommand(console, [&] { return EncryptFirmwareFile(file); });
}

int RunDecrypt(const std::string& file, bool force, CConsole console) {
    return ReportFileCommand(
        console, [&] { return force ? DecryptFirmwareFileWithoutCheck(file) : DecryptFirmwareFile(file); });
}

int RunPatch(const std::filesystem::path& input, const std::string& imageFile, const std::string& versionText,
             const std::filesystem::path& output, CConsole console) {
    return ReportFileCommand(console, [&] {
        WritePatchedUpdater(input, imageFile, versionText, output);
        return Utf8FromPath(output);
    });
}
