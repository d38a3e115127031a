#pragma once

#include <filesystem>
#include <string>
#include <vector>

// EnumSerialPorts over another root than "/": a tree of sys/ and proc/ as Linux lays them out, which
// tests fake.
void EnumSerialPorts(std::vector<std::string>* names, std::vector<std::string>* descriptions,
                     std::vector<std::string>* deviceIds, const std::filesystem::path& systemRoot);
