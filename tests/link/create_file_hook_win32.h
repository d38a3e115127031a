#pragma once

// Windows only: CreateFileW as this test program calls it, seen and answered by the test. The entry of
// CreateFileW in the program's import table is pointed at a recorder while the object lives, so every call
// the program's own code makes (the serial port's open among them) is recorded with its arguments as the
// system would receive them, and either passed on or answered with an error as Windows would answer it.
// Wine does not keep a COM port for the first program that opens it without sharing; Windows does, and
// refuses every further open with ERROR_ACCESS_DENIED: the request is what the program controls.

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

struct SCreateFileRequest {
    std::wstring path;
    DWORD access = 0;
    DWORD shareMode = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

class CCreateFileHook {
public:
    // refusal: the error every call is answered with; nothing passes each call on to the system.
    explicit CCreateFileHook(std::optional<DWORD> refusal = std::nullopt);
    ~CCreateFileHook();
    CCreateFileHook(const CCreateFileHook&) = delete;
    CCreateFileHook& operator=(const CCreateFileHook&) = delete;

    const std::vector<SCreateFileRequest>& Requests() const { return requests_; }

private:
    static HANDLE WINAPI Recorder(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);

    std::optional<DWORD> refusal_;
    std::vector<SCreateFileRequest> requests_;
    void** slot_ = nullptr;
    void* original_ = nullptr;
};
