#pragma once

#include "common/exception.h"

#include <filesystem>
#include <span>
#include <string>

// A file that a run reads or writes, with what the messages call it ("the report", "the targets file").
struct SRunFile {
    std::string role;
    std::filesystem::path path;
};

// An output of a run that is one of the run's own inputs: writing it would destroy that input.
class CSameFileError : public CException {
public:
    using CException::CException;
};

// Throws CSameFileError, naming both, when an output is the same file as an input: the same device and
// inode, which every name of a file shares (hard and symbolic links, other spellings of its path). An
// output or an input that does not exist is the same as nothing.
void RefuseOutputsThatAreInputs(std::span<const SRunFile> inputs, std::span<const SRunFile> outputs);
