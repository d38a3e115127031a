#include "cli/image_commands.h"

#include "cli/exit_codes.h"
#include "cli/image_error_text.h"
#include "common/firmware_version.h"
#include "common/printable_text.h"
#include "common/system_error.h"
#include "common/utf8_path.h"
#include "loader/image_error.h"
#include "loader/image_file.h"
#include "loader/image_summary.h"
#include "packaging/embedded_firmware.h"
#include "packaging/executable_file.h"
#include "packaging/image_file_problem.h"
#include "packaging/resources.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

// The wire time of a load at 38400 baud, 10 bits a byte in both directions: the commands before the
// image with their replies, each packet with its one-byte answer, and "CC".
double SerialSeconds(const CImageSummary& summary) {
    constexpr double kBitsPerSecond = 38400.0;
    // 28 bytes in all. With 1000 packets of 100000 bytes together, the total is 28 + 100000 + 1000
    // + 2 = 101030 bytes, or about 26.3 s.
    constexpr std::uint64_t kPreparationBytes = (5 + 5) + (9 + 1) + (4 + 1) + (2 + 1);
    const std::uint64_t bytes = kPreparationBytes + summary.packetBytes + summary.packets + 2;
    return static_cast<double>(bytes) * 10.0 / kBitsPerSecond;
}

// Over TCP every packet waits for its answer, so the load time is governed by the round trips.
constexpr double kAssumedRoundTripSeconds = 0.002;

std::string Hex(std::uint32_t value) {
    char text[16];
    // Four digits at least, more when needed: 0x1F gives 0x001F and 0x12345 gives 0x12345. The
    // longest result, 0xFFFFFFFF, fits the buffer.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// What one damaged record holds: "the checksum is 00, the bytes give C3".
std::string FaultText(const CChecksumFault& fault) {
    char text[64];
    if (fault.stored) {
        std::snprintf(text, sizeof text, "the checksum is %02X, the bytes give %02X", *fault.stored,
                      fault.computed);
    } else {
        std::snprintf(text, sizeof text, "the record has no checksum after its data; the bytes give %02X",
                      fault.computed);
    }
    return text;
}

nlohmann::json FaultsJson(const std::vector<CChecksumFault>& faults) {
    nlohmann::json list = nlohmann::json::array();
    for (const CChecksumFault& fault : faults) {
        list.push_back({{"line", fault.line},
                        {"stored", fault.stored ? nlohmann::json(*fault.stored) : nlohmann::json(nullptr)},
                        {"computed", fault.computed}});
    }
    return list;
}

std::string Json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A failure is said on standard error; with json also as an error event on standard output, so that a
// program that reads only the output learns why it holds no description.
void ReportFailure(CConsole& console, bool json, const std::string& message, nlohmann::json event = {}) {
    console.err << "didfw: " << message << std::endl;
    if (json) {
        event["event"] = "error";
        event["kind"] = "image";
        event["message"] = message;
        console.out << Json(event) << std::endl;
    }
}

// Checks and describes one image; returns an EExitCode.
int Summarise(std::istream& image, const std::string& name, const CImageCheckOptions& options, bool json,
              CConsole console) {
    CImageSummary summary;
    try {
        summary = CheckImage(image, options);
    } catch (const CChecksumError& error) {
        // Every damaged line is named, then what that means for a load.
        for (const CChecksumFault& fault : error.Faults()) {
            console.err << "didfw: " << name << ": line " << fault.line << ": " << FaultText(fault) << "."
                        << std::endl;
        }
        const std::size_t count = error.Faults().size();
        console.err << "didfw: " << name << ": " << count << (count == 1 ? " line has" : " lines have")
                    << " a wrong checksum, so the file is damaged: a load refuses it, unless "
                       "--ignore-checksums loads these lines as they stand."
                    << std::endl;
        if (json) {
            console.out << Json({{"event", "error"},
                                 {"kind", "image"},
                                 {"message", ImageErrorText(name, error)},
                                 {"line", error.Line()},
                                 {"checksum_faults", FaultsJson(error.Faults())}})
                        << std::endl;
        }
        return ExitBadImage;
    } catch (const CImageError& error) {
        ReportFailure(console, json, ImageErrorText(name, error) + ForeignImageNote(name, image),
                      {{"line", error.Line()}});
        return ExitBadImage;
    } catch (const CException& error) {
        ReportFailure(console, json, name + ": " + error.what());
        return ExitBadImage;
    }
    if (json) {
        nlohmann::json result{{"image", name},
                              {"kind", summary.format->name},
                              {"lines", summary.lines},
                              {"load_packets", summary.packets},
                              {"data_bytes", summary.dataBytes},
                              {"serial_seconds", SerialSeconds(summary)},
                              {"checksum_faults", FaultsJson(summary.checksumFaults)}};
        if (summary.dataBytes > 0) {
            result["lowest_address"] = summary.lowestAddress;
            result["highest_address"] = summary.highestAddress;
        }
        console.out << Json(result) << std::endl;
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
    // Only --ignore-checksums lets such records through; the user still learns of each of them.
    for (const CChecksumFault& fault : summary.checksumFaults) {
        console.err << "didfw: warning: " << name << ": line " << fault.line << ": " << FaultText(fault)
                    << "." << std::endl;
    }
    if (!summary.checksumFaults.empty()) {
        const std::size_t count = summary.checksumFaults.size();
        console.err << "didfw: warning: " << count << (count == 1 ? " line has" : " lines have")
                    << " a wrong checksum: the file is damaged, and --ignore-checksums loads these lines as "
                       "they stand."
                    << std::endl;
    }
    return ExitSuccess;
}

} // namespace

int RunCheck(const std::string& imageFile, const std::filesystem::path& executable,
             const CImageCheckOptions& options, bool json, CConsole console) {
    if (imageFile.empty()) {
        const CEmbeddedFirmware firmware = ReadEmbeddedFirmware(executable);
        if (!firmware.image) {
            ReportFailure(console, json, Utf8FromPath(executable) + " carries no firmware image.");
            return ExitBadImage;
        }
        std::istringstream image(*firmware.image);
        return Summarise(image,
                         "embedded firmware " + PrintableText(firmware.versionText.value_or("(no version)")),
                         options, json, console);
    }
    std::unique_ptr<std::istream> image;
    try {
        image = OpenImageFile(PathFromUtf8(imageFile));
    } catch (const CImageFileError& error) {
        ReportFailure(console, json, error.what());
        return ExitBadImage;
    }
    return Summarise(*image, imageFile, options, json, console);
}

int RunInfo(const std::filesystem::path& executable, bool json, CConsole console) {
    // Said on standard error, and with json as an error event on standard output too.
    const auto fail = [&](int status, const std::string& message) {
        console.err << "didfw: " << message << std::endl;
        if (json) {
            console.out << Json({{"event", "error"}, {"kind", "executable"}, {"message", message}})
                        << std::endl;
        }
        return status;
    };
    std::error_code error;
    const std::filesystem::file_status fileStatus = std::filesystem::status(executable, error);
    if (fileStatus.type() == std::filesystem::file_type::not_found) {
        return fail(ExitUsage, Utf8FromPath(executable) + " does not exist.");
    }
    if (error) {
        return fail(ExitUsage,
                    Utf8FromPath(executable) + " cannot be read: " + SystemReason(error).message() + ".");
    }
    // The resources are found from the end of the file, which a pipe or a device does not have.
    if (!std::filesystem::is_regular_file(fileStatus)) {
        return fail(ExitUsage,
                    Utf8FromPath(executable) +
                        " is not a regular file: an executable's resources are read from the end of "
                        "its file.");
    }
    CExecutableFile file;
    try {
        file = ReadExecutableFile(executable);
    } catch (const CNotAnExecutableError& notAnUpdater) {
        return fail(ExitBadImage, notAnUpdater.what());
    } catch (const std::system_error& unreadable) {
        return fail(ExitFailure, unreadable.what());
    }
    const auto versionResource = file.resources.find(kFileVersionResource);
    const std::string programVersion =
        versionResource == file.resources.end()
            ? std::string()
            : std::string(versionResource->second.begin(), versionResource->second.end());
    const CEmbeddedFirmware firmware = EmbeddedFirmwareOf(file.resources);
    std::optional<CImageSummary> summary;
    std::string problem;
    if (firmware.image) {
        std::istringstream image(*firmware.image);
        try {
            summary = CheckImage(image);
        } catch (const CImageError& fault) {
            problem = ImageErrorText("The embedded firmware", fault);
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
            if (!summary) {
                embeddedImage["problem"] = problem;
            }
        }
        const nlohmann::json result{
            {"executable", Utf8FromPath(executable)},
            {"program_version", text(programVersion.empty() ? std::nullopt : std::optional(programVersion))},
            {"embedded_firmware_version", text(firmware.versionText)},
            {"embedded_image", embeddedImage}};
        console.out << Json(result) << std::endl;
        if (!summary && firmware.image) {
            console.err << "didfw: " << problem << std::endl;
        }
        return status;
    }
    auto& out = console.out;
    out << "Executable: " << Utf8FromPath(executable) << "\n";
    // Both texts come from the file, which may be anyone's.
    out << "Program version: " << (programVersion.empty() ? "(none)" : PrintableText(programVersion)) << "\n";
    out << "Embedded firmware version: " << PrintableText(firmware.versionText.value_or("(none)"));
    if (firmware.versionText && !ParseFirmwareVersionText(*firmware.versionText)) {
        out << " (not a version: a load takes the firmware's version as unknown)";
    }
    out << "\n";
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
