#include "create_file_hook_win32.h"

#include <cstring>
#include <stdexcept>

namespace {

// The hook that the recorder answers for; one at a time, as the import table has one entry.
CCreateFileHook* active = nullptr;

// The import table entry through which this program calls kernel32's CreateFileW.
void** ImportSlot() {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "kernel32.dll") != 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "CreateFileW") == 0) {
                return reinterpret_cast<void**>(&addresses->u1.Function);
            }
        }
    }
    throw std::runtime_error("this program does not import CreateFileW from kernel32.dll");
}

void Store(void** slot, void* value) {
    DWORD previous = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), previous, &previous);
}

} // namespace

CCreateFileHook::CCreateFileHook(std::optional<DWORD> refusal) : refusal_(refusal), slot_(ImportSlot()) {
    original_ = *slot_;
    active = this;
    Store(slot_, reinterpret_cast<void*>(&Recorder));
}

CCreateFileHook::~CCreateFileHook() {
    Store(slot_, original_);
    active = nullptr;
}

HANDLE WINAPI CCreateFileHook::Recorder(LPCWSTR path, DWORD access, DWORD shareMode,
                                        LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                        HANDLE templateFile) {
    active->requests_.push_back({path, access, shareMode, disposition, flags});
    if (active->refusal_) {
        SetLastError(*active->refusal_);
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<decltype(&CreateFileW)>(active->original_)(path, access, shareMode, security,
                                                                       disposition, flags, templateFile);
}
