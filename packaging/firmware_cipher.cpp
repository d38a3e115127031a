/*
 * Runs a stream through the firmware cipher in bounded pieces, transforming each piece in place in
 * one buffer. The public functions differ only in direction and passphrase and all end in
 * TransformStream. It first tries to learn the source's size: a known size must be delivered in
 * full, while a source that cannot seek is read until it ends. Failures are thrown as they occur,
 * so the destination may already hold part of the output by then.
 */
#include "packaging/firmware_cipher.h"

#include "firmware_passphrase.h"
#include "packaging/firmware_block_cipher.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// Bounds the memory a transform needs; a multiple of the block size, so only the last run has a tail.
constexpr std::size_t kBufferLength = std::size_t{8} * 1024 * 1024;

// The bytes from the source's position to its end, or nothing when the stream cannot seek.
std::optional<std::size_t> RemainingSize(std::istream& source) {
    const auto start = source.tellg();
    if (start == std::streampos(-1)) {
        source.clear();
        return std::nullopt;
    }
    source.seekg(0, std::ios::end);
    const auto end = source.tellg();
    source.seekg(start);
    // A failed seek leaves the stream failed, and later reads would then deliver nothing. The
    // state is cleared and the start restored so that the caller can still read to the end.
    if (end == std::streampos(-1) || !source) {
        source.clear();
        source.seekg(start);
        return std::nullopt;
    }
    // Counts from the current position: a 100-byte source standing at 20 gives 80.
    return static_cast<std::size_t>(end - start);
}

// Checking after each run stops at the first failed write instead of transforming the rest for
// nothing.
void Write(std::ostream& destination, const std::vector<char>& buffer, std::size_t count) {
    destination.write(buffer.data(), static_cast<std::streamsize>(count));
    if (!destination) {
        throw std::ios_base::failure("Could not write the transformed firmware image.");
    }
}

void TransformStream(std::istream& source, std::ostream& destination,
                     std::span<const std::uint8_t> passphrase, ECipherDirection direction) {
    // Optional, so that the cipher can be built inside the block below and outlive it. The key is
    // wiped at the end of that block, before the source is read.
    std::optional<CFirmwareCipher> cipher;
    {
        const CFirmwareKey key(passphrase);
        cipher.emplace(key.Bytes(), direction);
    }

    const std::optional<std::size_t> size = RemainingSize(source);
    // A 20 MiB source gets an 8 MiB buffer and runs of 8, 8 and 4 MiB. An empty one gets an empty
    // buffer and skips the loop.
    std::vector<char> buffer(size ? std::min(*size, kBufferLength) : kBufferLength);
    const auto transform = [&](std::size_t count) {
        cipher->Transform(std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), count));
    };

    if (size) {
        std::size_t remaining = *size;
        while (remaining > 0) {
            const std::size_t count = std::min(remaining, buffer.size());
            source.read(buffer.data(), static_cast<std::streamsize>(count));
            if (static_cast<std::size_t>(source.gcount()) != count) {
                // A source that shrinks while it is read must not yield a short image that looks whole.
                throw std::ios_base::failure("The firmware source ended before its size was read.");
            }
            transform(count);
            Write(destination, buffer, count);
            remaining -= count;
        }
    } else {
        // A stream that cannot tell its size is read to its end in whole buffers.
        while (source) {
            // read() falls short only at the end or on a failure, so only the last run can have a
            // tail, as Transform requires. That short read also ends the loop, but gcount still
            // tells how many bytes to handle first.
            source.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = static_cast<std::size_t>(source.gcount());
            if (count == 0) {
                break;
            }
            transform(count);
            Write(destination, buffer, count);
        }
        // Reaching the end sets the fail bit as well, so only the bad bit tells a read error from
        // a normal end.
        if (source.bad()) {
            throw std::ios_base::failure("Could not read the firmware source.");
        }
    }

    // Wipes the key schedule and chaining value before the destination is flushed; when something
    // throws earlier, the optional's destructor does it.
    cipher.reset();
    destination.flush();
    // A destination that cannot seek, such as the CPrefixCopy stream of the file functions,
    // reports -1 and is left where it is. So does one whose flush failed, and its state keeps that
    // failure for the caller to check.
    if (destination.tellp() != std::streampos(-1)) {
        destination.seekp(0);
    }
}

} // namespace

void EncryptFirmwareStream(std::istream& source, std::ostream& destination) {
    EncryptFirmwareStream(source, destination, kFirmwarePassphrase);
}

void DecryptFirmwareStream(std::istream& source, std::ostream& destination) {
    DecryptFirmwareStream(source, destination, kFirmwarePassphrase);
}

void EncryptFirmwareStream(std::istream& source, std::ostream& destination,
                           std::span<const std::uint8_t> passphrase) {
    TransformStream(source, destination, passphrase, ECipherDirection::Encrypt);
}

void DecryptFirmwareStream(std::istream& source, std::ostream& destination,
                           std::span<const std::uint8_t> passphrase) {
    TransformStream(source, destination, passphrase, ECipherDirection::Decrypt);
}
