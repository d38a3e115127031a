#include "cli/image_commands.h"

#include "cli/exit_codes.h"
#include "packaging/image_file_problem.h"
#include "cli/srecord_checksums.h"
#include "common/printable_text.h"
#include "common/utf8_path.h"
#include "loader/image_error.h"
#include "loader/image_file.h"
#include "loader/image_summary.h"
#include "packaging/embedded_firmware.h"
#include "packaging/resources.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

// The wire time of a load at 38400 baud, 10 bits a byte in both directions: the commands before the
// image with their replies, each packet with its one-byte answer, and "CC".
double SerialSeconds(const CImageSummary& summary) {
    constexpr double kBitsPerSecond = 38400.0;
    constexpr std::uint64_t kPreparationBytes = (5 + 5) + (9 + 1) + (4 + 1) + (2 + 1);
    const std::uint64_t bytes = kPreparationBytes + summary.packetBytes + summary.packets + 2;
    return static_cast<double>(bytes) * 10.0 / kBitsPerSecond;
}

// Over TCP every packet waits for its answer, so the load time is governed by the round trips.
constexpr double kAssumedRoundTripSeconds = 0.002;

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The error text with the line it names, also for the messages that do not say it themselves.
std::string Describe(const CImageError& error) {
    std::string message = error.what();
    if (error.Line() > 0 && !message.starts_with("Line ")) {
        return "Line " + std::to_string(error.Line()) + ": " + message;
    }
    return message;
}

// Names the S-record lines whose checksums are wrong; the load would send them as they are.
void WarnOfChecksumFaults(std::istream& image, const std::string& name, CConsole console) {
    image.clear();
    image.seekg(0);
    const std::vector<SSRecordChecksumFault> faults = FindSRecordChecksumFaults(image);
    char text[32];
    for (const SSRecordChecksumFault& fault : faults) {
        std::snprintf(text, sizeof text, "%02X, the bytes give %02X", fault.stored, fault.computed);
        console.err << "didfw: warning: " << name << ": line " << fault.line << ": the checksum is " << text
                    << "." << std::endl;
    }
    if (!faults.empty()) {
        console.err << "didfw: warning: " << faults.size()
                    << (faults.size() == 1 ? " line has" : " lines have")
                    << " a wrong checksum. The device does not check them and would load these lines as "
                       "they stand: the file may be damaged."
                    << std::endl;
    }
}

// Checks and describes one image; returns an EExitCode.
int Summarise(std::istream& image, const std::string& name, bool json, CConsole console) {
    CImageSummary summary;
    try {
        summary = CheckImage(image);
    } catch (const CImageError& error) {
        console.err << "didfw: " << ImageFileProblem(name, image, Describe(error)) << std::endl;
        return ExitBadImage;
    } catch (const CException& error) {
        console.err << "didfw: " << name << ": " << error.what() << std::endl;
        return ExitBadImage;
    }
    if (json) {
        image.clear();
        image.seekg(0);
        nlohmann::json faults = nlohmann::json::array();
        if (summary.format->name == "S-record") {
            for (const SSRecordChecksumFault& fault : FindSRecordChecksumFaults(image)) {
                faults.push_back(
                    {{"line", fault.line}, {"stored", fault.stored}, {"computed", fault.computed}});
            }
        }
        nlohmann::json result{{"image", name},
                              {"kind", summary.format->name},
                              {"lines", summary.lines},
                              {"load_packets", summary.packets},
                              {"data_bytes", summary.dataBytes},
                              {"serial_seconds", SerialSeconds(summary)},
                              {"checksum_faults", faults}};
        if (summary.dataBytes > 0) {
            result["lowest_address"] = summary.lowestAddress;
            result["highest_address"] = summary.highestAddress;
        }
        console.out << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        return ExitSuccess;
    }
    auto& out = console.out;
    out << "Image: " << name << "\n";
    out << "Kind: " << summary.format->name << "\n";
    out << "Lines: " << summary.lines << "\n";
    out << "Load packets: " << summary.packets << "\n";
    out << "Data bytes: " << summary.dataBytes << "\n";
    if (summary.dataBytes > 0) {
        out << "Addresses: " << Hex(summary.lowestAddress) << " to " << Hex(summary.highestAddress) << "\n";
    }
    char estimate[160];
    std::snprintf(estimate, sizeof estimate,
                  "Load time: at least %.1f s over serial at 38400 baud; about %.1f s over TCP "
                  "(%llu round trips at 2 ms)\n",
                  SerialSeconds(summary), static_cast<double>(summary.packets + 4) * kAssumedRoundTripSeconds,
                  static_cast<unsigned long long>(summary.packets) + 4);
    out << estimate << std::flush;
    if (summary.format->name == "S-record") {
        WarnOfChecksumFaults(image, name, console);
    }
    return ExitSuccess;
}

} // namespace

int RunCheck(const std::string& imageFile, const std::filesystem::path& executable, bool json,
             CConsole console) {
    if (imageFile.empty()) {
        const CEmbeddedFirmware firmware = ReadEmbeddedFirmware(executable);
        if (!firmware.image) {
            console.err << "didfw: " << Utf8FromPath(executable) << " carries no firmware image."
                        << std::endl;
            return ExitBadImage;
        }
        std::istringstream image(*firmware.image);
        return Summarise(image,
                         "embedded firmware " + PrintableText(firmware.versionText.value_or("(no version)")),
                         json, console);
    }
    std::unique_ptr<std::istream> image;
    try {
        image = OpenImageFile(PathFromUtf8(imageFile));
    } catch (const CImageFileError& error) {
        console.err << "didfw: " << error.what() << std::endl;
        return ExitBadImage;
    }
    return Summarise(*image, imageFile, json, console);
}

int RunInfo(const std::filesystem::path& executable, bool json, CConsole console) {
    std::error_code error;
    // The resources are found from the end of the file, which a pipe or a device does not have.
    if (!std::filesystem::is_regular_file(executable, error)) {
        console.err << "didfw: " << Utf8FromPath(executable)
                    << " is not a regular file: an executable's resources are read from the end of its file."
                    << std::endl;
        return ExitUsage;
    }
    const std::string programVersion = GetFileVersionText(executable);
    const CEmbeddedFirmware firmware = ReadEmbeddedFirmware(executable);
    std::optional<CImageSummary> summary;
    std::string problem;
    if (firmware.image) {
        std::istringstream image(*firmware.image);
        try {
            summary = CheckImage(image);
        } catch (const CException& fault) {
            problem = fault.what();
        }
    }
    const int status = firmware.image && !summary ? ExitBadImage : ExitSuccess;
    if (json) {
        // Texts that are not there are null, as are an image's kind and packets when it does not load.
        const auto text = [](const std::optional<std::string>& value) {
            return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
        };
        nlohmann::json embeddedImage = nullptr;
        if (firmware.image) {
            embeddedImage = {
                {"bytes", firmware.image->size()},
                {"loadable", summary.has_value()},
                {"kind", summary ? nlohmann::json(summary->format->name) : nlohmann::json(nullptr)},
                {"load_packets", summary ? nlohmann::json(summary->packets) : nlohmann::json(nullptr)}};
        }
        const nlohmann::json result{
            {"executable", Utf8FromPath(executable)},
            {"program_version", text(programVersion.empty() ? std::nullopt : std::optional(programVersion))},
            {"embedded_firmware_version", text(firmware.versionText)},
            {"embedded_image", embeddedImage}};
        console.out << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        if (!summary && firmware.image) {
            console.err << "didfw: " << problem << std::endl;
        }
        return status;
    }
    auto& out = console.out;
    out << "Executable: " << Utf8FromPath(executable) << "\n";
    // Both texts come from the file, which may be anyone's.
    out << "Program version: " << (programVersion.empty() ? "(none)" : PrintableText(programVersion)) << "\n";
    out << "Embedded firmware version: " << PrintableText(firmware.versionText.value_or("(none)")) << "\n";
    if (!firmware.image) {
        out << "Embedded image: (none)" << std::endl;
    } else if (summary) {
        out << "Embedded image: " << summary->format->name << ", " << firmware.image->size() << " bytes, "
            << summary->packets << " load packets" << std::endl;
    } else {
        out << "Embedded image: " << firmware.image->size() << " bytes that do not form a loadable image"
            << std::endl;
        console.err << "didfw: " << problem << std::endl;
    }
    return status;
}
