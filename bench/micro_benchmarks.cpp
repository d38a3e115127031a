// In-process figures without process start or file system: the cipher over memory streams, the
// image check of an S-record image held in memory, and a discovery's list of interfaces under a flood of
// distinct replies.
#include "discovery/discovered_interfaces.h"
#include "loader/image_summary.h"
#include "packaging/firmware_cipher.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fixed seed makes each call with the same size return the same bytes, so that runs are
// measured on equal input. Every byte is the low eight bits of one generator step.
std::string RandomBytes(std::size_t size) {
    std::mt19937_64 generator(1);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFFU);
    }
    return bytes;
}

void EncryptMemory(benchmark::State& state) {
    const std::string plain = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Built anew in each pass, because the pass before leaves its source read to the end; this
        // copy of the input is therefore part of the measured time.
        std::istringstream source(plain);
        std::ostringstream destination;
        EncryptFirmwareStream(source, destination);
        benchmark::DoNotOptimize(destination.view().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(EncryptMemory)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void DecryptMemory(benchmark::State& state) {
    std::istringstream plain(RandomBytes(static_cast<std::size_t>(state.range(0))));
    std::ostringstream encrypted;
    // Encrypted once before the loop, so that only decryption is timed.
    EncryptFirmwareStream(plain, encrypted);
    const std::string cipherText = encrypted.str();
    for (auto _ : state) {
        std::istringstream source(cipherText);
        std::ostringstream destination;
        DecryptFirmwareStream(source, destination);
        benchmark::DoNotOptimize(destination.view().data());
    }
    // Counts plain bytes, not encrypted ones, so the rate compares directly with EncryptMemory's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(DecryptMemory)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// S1 records of 32 data bytes over the 16-bit address space, again and again, as srec_cat writes them.
std::string SRecordImage(std::size_t records) {
    const std::string data = RandomBytes(32);
    std::string image = "S00600004844521B\n";
    char line[96];
    for (std::size_t record = 0; record < records; ++record) {
        const unsigned address = static_cast<unsigned>(record * 32) & 0xFFFFU;
        int length = std::snprintf(line, sizeof line, "S123%04X", address);
        unsigned sum = 0x23 + (address >> 8) + (address & 0xFFU);
        for (const char byte : data) {
            const auto value = static_cast<unsigned>(static_cast<unsigned char>(byte));
            sum += value;
            length +=
                std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "%02X", value);
        }
        // The record's checksum, as the check demands.
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "%02X\n",
                                ~sum & 0xFFU);
        image.append(line, static_cast<std::size_t>(length));
    }
    return image + "S9030000FC\n";
}

void CheckImageInMemory(benchmark::State& state) {
    const std::string image = SRecordImage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::istringstream stream(image);
        benchmark::DoNotOptimize(CheckImage(stream).packets);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(CheckImageInMemory)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every reply of a flood is a new interface: the cost per interface must not grow with those found so far.
void DiscoveredInterfacesDistinct(benchmark::State& state) {
    std::vector<TDiscoveredInterface> replies;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        const auto byte = [index](int shift) { return static_cast<std::uint8_t>((index >> shift) & 0xFF); };
        replies.push_back(
            {"10." + std::to_string(byte(16)) + "." + std::to_string(byte(8)) + "." + std::to_string(byte(0)),
             {0x00, 0x20, 0x4A, byte(16), byte(8), byte(0)}});
    }
    for (auto _ : state) {
        CDiscoveredInterfaces found;
        for (const TDiscoveredInterface& reply : replies) {
            benchmark::DoNotOptimize(found.Add(reply));
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DiscoveredInterfacesDistinct)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
