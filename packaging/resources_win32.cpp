#include "common/utf8_path.h"
#include "common/wide_text_win32.h"
#include "packaging/executable_file.h"
#include "packaging/file_replace_win32.h"
#include "packaging/pe_resources.h"
#include "packaging/resources.h"
#include "packaging/windows_handle_win32.h"

#include <stdexcept>
#include <utility>

// A Windows executable carries the resources in its resource section: FIRMWARE and FIRMWAREVER as RCDATA
// with the neutral language, the program version as the version resource that the build compiles in. The
// running program reads them from its loaded image; other files are read by the portable PE reader and
// written with the system's resource update.

namespace {

const WORD kNeutralLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
// The wide forms of RT_RCDATA and RT_VERSION, whatever the build says of UNICODE.
const wchar_t* const kRcdataType = MAKEINTRESOURCEW(10);
const wchar_t* const kVersionType = MAKEINTRESOURCEW(16);

// The bytes of one resource of the running program, found the way the system finds it.
std::optional<std::vector<std::uint8_t>> ModuleResource(const wchar_t* type, const wchar_t* name) {
    HRSRC found = FindResourceExW(nullptr, type, name, kNeutralLanguage);
    if (found == nullptr) {
        found = FindResourceW(nullptr, name, type);
    }
    const HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    const auto* bytes = loaded != nullptr ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) {
        return std::nullopt;
    }
    // A loaded resource is part of the program's image and is never freed.
    return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(nullptr, found));
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    if (!IS_INTRESOURCE(name)) {
        // The enumeration hands our pointer back as the integer it took it as.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        reinterpret_cast<std::vector<std::wstring>*>(names)->emplace_back(name);
    }
    return TRUE;
}

CResourceTable ReadModuleResources() {
    CResourceTable resources;
    std::vector<std::wstring> names;
    // Fails only when the program has no RCDATA at all.
    EnumResourceNamesW(nullptr, kRcdataType, &CollectName, reinterpret_cast<LONG_PTR>(&names));
    for (const std::wstring& name : names) {
        if (auto data = ModuleResource(kRcdataType, name.c_str())) {
            resources.emplace(Utf8FromWide(name), std::move(*data));
        }
    }
    const auto version = ModuleResource(kVersionType, MAKEINTRESOURCEW(VS_VERSION_INFO));
    if (const auto text = version ? ParseFileVersionText(*version) : std::nullopt) {
        resources.emplace(kFileVersionResource, std::vector<std::uint8_t>(text->begin(), text->end()));
    }
    return resources;
}

// A resource update begun on a file; discarded unless it is committed.
class CResourceUpdate {
public:
    explicit CResourceUpdate(const std::filesystem::path& file)
        : file_(file), handle_(BeginUpdateResourceW(file.c_str(), FALSE)) {
        if (handle_ == nullptr) {
            throw LastWindowsError("Could not open " + Utf8FromPath(file) + " for a resource update");
        }
    }
    ~CResourceUpdate() {
        if (handle_ != nullptr) {
            EndUpdateResourceW(handle_, TRUE);
        }
    }
    CResourceUpdate(const CResourceUpdate&) = delete;
    CResourceUpdate& operator=(const CResourceUpdate&) = delete;

    void Set(const std::string& name, const std::vector<std::uint8_t>& data) {
        const std::wstring wideName = WideFromUtf8(name);
        // No data and a null pointer would delete the resource: an empty one still gets a valid pointer.
        static const std::uint8_t kNothing = 0;
        void* bytes = const_cast<std::uint8_t*>(data.empty() ? &kNothing : data.data());
        if (!UpdateResourceW(handle_, kRcdataType, wideName.c_str(), kNeutralLanguage, bytes,
                             static_cast<DWORD>(data.size()))) {
            throw LastWindowsError("Could not set the resource " + name + " of " + Utf8FromPath(file_));
        }
    }

    void Commit() {
        const BOOL written = EndUpdateResourceW(std::exchange(handle_, nullptr), FALSE);
        if (!written) {
            throw LastWindowsError("Could not write the resources of " + Utf8FromPath(file_));
        }
    }

private:
    std::filesystem::path file_;
    HANDLE handle_;
};

// A new file beside the destination, removed on the way out unless it was put in place. Made here, before
// anything is copied into it, so that a destination that cannot be made is reported as such.
class CTemporaryCopy {
public:
    explicit CTemporaryCopy(const std::filesystem::path& destination) {
        for (int attempt = 0;; ++attempt) {
            path_ = TemporaryNameBeside(destination);
            const CWindowsHandle created(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            if (created) {
                return;
            }
            if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS || attempt == 100) {
                const auto folder = destination.parent_path();
                const std::string what = "Could not create a file in " +
                                         (folder.empty() ? std::string(".") : Utf8FromPath(folder));
                throw WindowsError(error, what.c_str());
            }
        }
    }
    ~CTemporaryCopy() {
        if (!kept_) {
            DeleteFileW(path_.c_str());
        }
    }
    CTemporaryCopy(const CTemporaryCopy&) = delete;
    CTemporaryCopy& operator=(const CTemporaryCopy&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Windows executables are PE files; another kind of file carries nothing this system reads or writes.
constexpr CExecutableKind kExecutableKinds[] = {
    {"a Windows executable (PE)", true, &BeginsAsPeFile, &ReadPeExecutable},
};

} // namespace

std::span<const CExecutableKind> ExecutableKinds() {
    return kExecutableKinds;
}

CResourceTable ReadResources(const std::filesystem::path& executable) {
    if (executable == RunningExecutableFile()) {
        return ReadModuleResources();
    }
    return ReadPeFileResources(executable).value_or(CResourceTable{});
}

void WriteResources(const std::filesystem::path& executable, const CResourceTable& changes) {
    WriteResources(executable, changes, executable);
}

void WriteResources(const std::filesystem::path& source, const CResourceTable& changes,
                    const std::filesystem::path& destination) {
    const auto current = ReadPeFileResources(source);
    if (!current) {
        throw std::runtime_error(Utf8FromPath(source) + " is not a Windows executable.");
    }
    // Firmware goes only into an updater: any other program would carry it without ever loading it.
    if (!current->contains(kFirmwareResource)) {
        throw std::runtime_error(Utf8FromPath(source) +
                                 " carries no embedded firmware: it is not a KESTA DALI interface updater "
                                 "(didfw.exe or didfwupdate.exe), and no other program is given one.");
    }
    CTemporaryCopy copy(destination);
    if (!CopyFileW(source.c_str(), copy.Path().c_str(), FALSE)) {
        throw LastWindowsError("Could not copy " + Utf8FromPath(source));
    }
    CResourceUpdate update(copy.Path());
    for (const auto& [name, data] : changes) {
        if (name == kFileVersionResource) {
            // The program version is the version resource that the build compiles in; a table read from the
            // file gives it back unchanged, and only then is it accepted.
            const auto found = current->find(name);
            if (found == current->end() || found->second != data) {
                throw std::runtime_error(
                    "The program version of a Windows executable is set when it is built.");
            }
            continue;
        }
        update.Set(name, data);
    }
    update.Commit();
    FlushToDisk(copy.Path());
    MoveIntoPlace(copy.Path(), destination);
    copy.Keep();
}
