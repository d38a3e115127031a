// Stands in for an updater in the packaging tests: it reports the resources it carries, and when started
// with "/DeleteOld" (as a re-packaged updater is) it writes its arguments and its firmware version to
// a file beside itself named with ".started".

#include "common/file_names.h"
#include "common/utf8_path.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const auto version = ReadResource(RunningExecutableFile(), kFirmwareVersionResource);
    const std::string firmwareVersion = version ? DecodeUtf16Le(*version) : std::string("(none)");
    if (argc > 1) {
        std::ofstream report(
            PathFromUtf8(ReplaceExtension(Utf8FromPath(RunningExecutablePath()), ".started")),
            std::ios::binary);
        for (int i = 1; i < argc; ++i) {
            report << argv[i] << "\n";
        }
        report << firmwareVersion << "\n";
        return report ? 0 : 1;
    }
    std::cout << GetProgramVersion() << "\n" << firmwareVersion << "\n";
    return 0;
}
