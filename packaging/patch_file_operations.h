#pragma once

#include "packaging/resources.h"

#include <filesystem>
#include <string_view>
#include <vector>

// The file steps of re-packaging the updater, one call per step, so that each step's failure can be
// provoked and the state it leaves checked. Each throws when its step fails.
class IPatchFileOperations {
public:
    virtual ~IPatchFileOperations() = default;

    // Copies the executable, replacing a file of the destination's name, with the same permission bits.
    virtual void CopyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Opens an executable's resources for a change; returns the resources it carries now.
    virtual CResourceTable BeginUpdate(const std::filesystem::path& executable) = 0;
    // Sets one resource in the pending table.
    virtual void UpdateResource(CResourceTable& pending, std::string_view name,
                                std::vector<std::uint8_t> data) = 0;
    // Writes the pending table into the executable.
    virtual void CommitUpdate(const std::filesystem::path& executable, const CResourceTable& pending) = 0;
    // Removes a file; a folder of the name stays and the step fails.
    virtual void Remove(const std::filesystem::path& file) = 0;
    virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

// The steps on the real file system.
class CFileSystemPatchOperations final : public IPatchFileOperations {
public:
    void CopyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) override;
    CResourceTable BeginUpdate(const std::filesystem::path& executable) override;
    void UpdateResource(CResourceTable& pending, std::string_view name,
                        std::vector<std::uint8_t> data) override;
    void CommitUpdate(const std::filesystem::path& executable, const CResourceTable& pending) override;
    void Remove(const std::filesystem::path& file) override;
    void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
};
