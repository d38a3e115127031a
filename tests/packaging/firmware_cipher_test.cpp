/*
 * Tests the firmware encryption from its parts up to whole streams. SHA-256 and the AES-256 block
 * function are first held against published examples; the tail tests then use that block function
 * to work out what the stream functions must produce. Further tests cover round trips, chaining
 * across the stream buffer, and sources that start midway or cannot seek. Where an openssl program
 * is configured, key, IV and whole blocks are also compared with its results. Test data comes from
 * PseudoRandomBytes with a fixed second argument for each test.
 */
#include "packaging/firmware_block_cipher.h"
#include "packaging/firmware_cipher.h"
#include "packaging/sha256.h"
#include "packaging_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace packaging_test;

namespace {

// Takes two digits at a time, so "8ea2" gives 8E and A2. A single digit left at the end is
// dropped, and a pair that does not start with a hex digit makes stoi throw.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Writes the high half of each byte first and uses lower-case letters, as the expected digests do;
// upper case would make the text comparisons fail.
std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const auto byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// Returns a view, not a copy, so the string must outlive it. A temporary string lasts until the
// end of the full expression, which is enough for passing the view straight on to ToHex or Sha256.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A passphrase of the form the build takes, other than the build's own.
std::vector<std::uint8_t> TestPassphrase(char first) {
    std::vector<std::uint8_t> passphrase;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Steps through the 62 characters by 7. As 7 and 62 share no factor, all 62 are used before
    // any comes again. From 'K' it runs K, R, Y, f. Two different first letters give passphrases
    // that differ at every position.
    for (std::size_t i = 0; i < 200; ++i) {
        passphrase.push_back(
            static_cast<std::uint8_t>(alphabet[(alphabet.find(first) + i * 7) % alphabet.size()]));
    }
    return passphrase;
}

using CStreamTransform = void (*)(std::istream&, std::ostream&, std::span<const std::uint8_t>);

// Both directions share this path, so every Encrypt and Decrypt call in the tests also checks the
// destination's position. The source is a fresh stream at position 0.
std::string Run(CStreamTransform transform, const std::string& input,
                std::span<const std::uint8_t> passphrase) {
    std::istringstream source(input);
    std::stringstream destination;
    transform(source, destination, passphrase);
    EXPECT_EQ(destination.tellp(), 0) << "the destination's position is set back to 0";
    return destination.str();
}

std::string Encrypt(const std::string& input, std::span<const std::uint8_t> passphrase) {
    return Run(&EncryptFirmwareStream, input, passphrase);
}
std::string Decrypt(const std::string& input, std::span<const std::uint8_t> passphrase) {
    return Run(&DecryptFirmwareStream, input, passphrase);
}

struct CDigestCase {
    const char* name;
    std::string message;
    const char* digest;

    // GoogleTest finds this by the argument's type and prints the row's name instead of its raw
    // bytes.
    friend void PrintTo(const CDigestCase& row, std::ostream* out) { *out << row.name; }
};

class Sha256KnownAnswer : public testing::TestWithParam<CDigestCase> {};

// The 56-byte message is there for the padding: with the one marker byte and the eight length
// bytes it needs 65 bytes, one more than a block holds, so a second block must be hashed.
TEST_P(Sha256KnownAnswer, MatchesThePublishedDigest) {
    EXPECT_EQ(ToHex(Sha256(AsBytes(GetParam().message))), GetParam().digest);
}

// FIPS 180-4 examples as published by NIST, and the digest of the empty message.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256KnownAnswer,
    testing::Values(
        CDigestCase{"one_block_abc", "abc",
                    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        CDigestCase{"two_blocks_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        CDigestCase{"empty_message", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}),
    CRowName());

// FIPS 197 appendix C.3: AES-256.
const auto kFipsKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const auto kFipsPlain = FromHex("00112233445566778899aabbccddeeff");
const auto kFipsCipher = FromHex("8ea2b7ca516745bfeafc49904b496089");

TEST(FirmwareBlockCipher, EncryptsTheFips197Aes256Example) {
    // The key has a fixed length in its type, so the vector must be turned into a 32-byte span by
    // hand.
    CFirmwareCipher cipher(std::span<const std::uint8_t, 32>(kFipsKey.data(), 32), ECipherDirection::Encrypt);
    const auto out = cipher.EncryptBlock(std::span<const std::uint8_t, 16>(kFipsPlain.data(), 16));
    EXPECT_EQ(ToHex(out), ToHex(kFipsCipher));
}

TEST(FirmwareBlockCipher, DecryptsTheFips197Aes256ExampleInTheChain) {
    // One chained block decrypts to AES-decrypt(C) XOR IV, with IV = AES(key, 0...0).
    CFirmwareCipher cipher(std::span<const std::uint8_t, 32>(kFipsKey.data(), 32), ECipherDirection::Decrypt);
    // EncryptBlock works on a cipher set up for decryption too, and calling it first must not move
    // the chain: the Transform below still has to start from the IV.
    const auto iv = cipher.EncryptBlock(std::array<std::uint8_t, 16>{});
    // A copy, because Transform works in place and the FIPS value is constant.
    auto block = kFipsCipher;
    cipher.Transform(block);
    for (std::size_t i = 0; i < 16; ++i) {
        // Transform has already XORed the IV in; doing so again cancels it and leaves the bare AES
        // result.
        block[i] ^= iv[i];
    }
    EXPECT_EQ(ToHex(block), ToHex(kFipsPlain));
}

// The tail rule, checked against the FIPS-checked block function: a tail is XORed with AES(key, Z),
// Z being the last whole ciphertext block, or the IV when there is none.
struct CTailCase {
    const char* name;
    std::size_t length;

    friend void PrintTo(const CTailCase& row, std::ostream* out) { *out << row.name; }
};

class FirmwareCipherTail : public testing::TestWithParam<CTailCase> {};

TEST_P(FirmwareCipherTail, IsXoredWithTheEncryptedLastCiphertextBlock) {
    const auto passphrase = TestPassphrase('K');
    const std::string plain = PseudoRandomBytes(GetParam().length, 7);
    const std::string encrypted = Encrypt(plain, passphrase);
    // Nothing is padded, so even a single byte stays a single byte.
    ASSERT_EQ(encrypted.size(), plain.size());

    const CFirmwareKey key(passphrase);
    CFirmwareCipher blocks(key.Bytes(), ECipherDirection::Encrypt);
    // Rounds down to whole blocks: 71 bytes give 64 and a tail of 7, while 15 give 0, so
    // everything is tail.
    const std::size_t whole = plain.size() / 16 * 16;
    // Starts as the IV, the encrypted zero block, and keeps that value when there is no whole
    // block.
    std::array<std::uint8_t, 16> z = blocks.EncryptBlock(std::array<std::uint8_t, 16>{});
    if (whole > 0) {
        // The block comes from the encrypted text, not the plain one. For 71 bytes these are bytes
        // 48 to 63.
        std::copy_n(encrypted.begin() + static_cast<std::ptrdiff_t>(whole - 16), 16, z.begin());
    }
    const auto mask = blocks.EncryptBlock(z);
    for (std::size_t i = whole; i < plain.size(); ++i) {
        // The casts keep a byte from 80 up from turning negative where char is signed, which would
        // spoil the comparison with the unsigned mask.
        EXPECT_EQ(static_cast<std::uint8_t>(encrypted[i]),
                  static_cast<std::uint8_t>(plain[i]) ^ mask[i - whole])
            << "byte " << i;
    }
    // Decryption applies the same mask, with Z taken from its input.
    EXPECT_EQ(Decrypt(encrypted, passphrase), plain);
}

// No length is a multiple of 16, so each row has a tail. The first two have no whole block and so
// take their mask from the IV.
INSTANTIATE_TEST_SUITE_P(Lengths, FirmwareCipherTail,
                         testing::Values(CTailCase{"one_byte", 1}, CTailCase{"fifteen_bytes", 15},
                                         CTailCase{"one_block_and_one_byte", 17},
                                         CTailCase{"four_blocks_and_seven_bytes", 71}),
                         CRowName());

struct CRoundTripCase {
    const char* name;
    std::size_t length;

    friend void PrintTo(const CRoundTripCase& row, std::ostream* out) { *out << row.name; }
};

class FirmwareCipherRoundTrip : public testing::TestWithParam<CRoundTripCase> {};

// The second order feeds arbitrary bytes to the decryption. That they come back unchanged shows
// that it neither expects a header or padding nor drops anything.
TEST_P(FirmwareCipherRoundTrip, RestoresEveryByteInBothOrders) {
    const std::string data = PseudoRandomBytes(GetParam().length, 11);

    std::istringstream plain(data);
    std::stringstream encrypted;
    EncryptFirmwareStream(plain, encrypted);
    EXPECT_EQ(encrypted.tellp(), 0);
    ASSERT_EQ(encrypted.str().size(), data.size());
    // An empty input encrypts to an empty output, so the two would be equal.
    if (!data.empty()) {
        EXPECT_NE(encrypted.str(), data);
    }
    std::stringstream restored;
    // Reads the stream just written without a seek; encryption must leave it ready for reading
    // from the start.
    DecryptFirmwareStream(encrypted, restored);
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of data.
    EXPECT_TRUE(restored.str() == data) << "decrypt(encrypt(x)) differs";

    std::istringstream input(data);
    std::stringstream decrypted;
    DecryptFirmwareStream(input, decrypted);
    std::stringstream again;
    EncryptFirmwareStream(decrypted, again);
    EXPECT_TRUE(again.str() == data) << "encrypt(decrypt(x)) differs";
}

INSTANTIATE_TEST_SUITE_P(Lengths, FirmwareCipherRoundTrip,
                         testing::Values(CRoundTripCase{"empty", 0}, CRoundTripCase{"one_byte", 1},
                                         CRoundTripCase{"fifteen_bytes", 15}, CRoundTripCase{"one_block", 16},
                                         CRoundTripCase{"one_block_and_one_byte", 17},
                                         CRoundTripCase{"eight_mebibytes_and_five", 8 * 1024 * 1024 + 5}),
                         CRowName());

TEST(FirmwareCipher, StreamInBufferRunsEqualsOneRunOverTheWhole) {
    // 8 MiB + 5 bytes pass as one full buffer and a 5-byte run; the chain must carry across them.
    const auto passphrase = TestPassphrase('b');
    const std::string data = PseudoRandomBytes(8 * 1024 * 1024 + 5, 3);
    for (const auto direction : {ECipherDirection::Encrypt, ECipherDirection::Decrypt}) {
        const std::string streamed =
            direction == ECipherDirection::Encrypt ? Encrypt(data, passphrase) : Decrypt(data, passphrase);
        // The same data goes through a single Transform call, which has no buffer boundary. 8 MiB
        // is a multiple of 16, so the last 5 bytes are a pure tail, and in the streamed run their
        // mask depends on a block from the buffer before.
        std::vector<std::uint8_t> whole(data.begin(), data.end());
        const CFirmwareKey key(passphrase);
        CFirmwareCipher cipher(key.Bytes(), direction);
        cipher.Transform(whole);
        EXPECT_TRUE(streamed == Bytes(whole))
            << (direction == ECipherDirection::Encrypt ? "encrypt" : "decrypt");
    }
}

// Decryption does not report a wrong passphrase: it succeeds and gives other bytes. A caller has
// to tell from the content whether the result is an image.
TEST(FirmwareCipher, AWrongPassphraseYieldsOtherBytesOfTheSameLength) {
    const std::string image = "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n";
    const std::string encrypted = Encrypt(image, TestPassphrase('A'));
    const std::string wrong = Decrypt(encrypted, TestPassphrase('B'));
    EXPECT_EQ(wrong.size(), image.size());
    EXPECT_NE(wrong, image);
    EXPECT_EQ(Decrypt(encrypted, TestPassphrase('A')), image);
}

TEST(FirmwareCipher, TransformsFromTheSourcesPositionToItsEnd) {
    const auto passphrase = TestPassphrase('q');
    const std::string data = PseudoRandomBytes(40, 5);
    std::istringstream source("skipped" + data);
    // Moves past the seven letters of "skipped". The chain must start fresh at this point, as if
    // the data stood alone.
    source.seekg(7);
    std::stringstream destination;
    EncryptFirmwareStream(source, destination, passphrase);
    EXPECT_EQ(destination.str(), Encrypt(data, passphrase));
}

// A source that cannot tell its size, as a pipe: read to its end instead.
class CUnseekableBuffer : public std::stringbuf {
public:
    explicit CUnseekableBuffer(const std::string& content) : std::stringbuf(content, std::ios::in) {}

protected:
    // Both overrides answer -1, the stream buffer's sign for failure, so asking for the position
    // and setting it both fail while plain reading goes on working.
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios::openmode) override { return pos_type(-1); }
};

TEST(FirmwareCipher, ASourceThatCannotSeekIsReadToItsEnd) {
    const auto passphrase = TestPassphrase('u');
    // Nothing at all, two blocks with a tail of 5, and more than one buffer: without a known size
    // the end shows only when a read runs dry.
    for (const std::size_t length : {std::size_t{0}, std::size_t{37}, std::size_t{8 * 1024 * 1024 + 5}}) {
        const std::string data = PseudoRandomBytes(length, 9);
        // The stream keeps only a pointer to the buffer, so the buffer is declared first and
        // outlives it.
        CUnseekableBuffer buffer(data);
        std::istream source(&buffer);
        std::stringstream destination;
        EncryptFirmwareStream(source, destination, passphrase);
        EXPECT_TRUE(destination.str() == Encrypt(data, passphrase)) << length << " bytes";
    }
}

#ifdef DIDFW_OPENSSL

// The openssl command line computes key, IV and chain on its own; our whole blocks must match it.
class FirmwareCipherAgainstOpenSsl : public testing::Test {
protected:
    // Runs openssl with the input in a file; dgst takes its file as an argument, enc after -in.
    std::string OpenSsl(const std::string& arguments, const std::string& input) {
        const auto in = folder_ / "in";
        const auto out = folder_ / "out";
        // Each call overwrites both files, so calls must not overlap; the result is returned as a
        // string and stays valid afterwards.
        WriteFile(in, input);
        const bool digest = arguments.starts_with("dgst");
        // The paths stand in single quotes so that the shell keeps one with spaces in one piece.
        const std::string command = std::string(DIDFW_OPENSSL) + " " + arguments + " -out '" + out.string() +
                                    (digest ? "' '" : "' -in '") + in.string() + "'";
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return a string.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(out);
    }

    CTemporaryFolder folder_;
};

TEST_F(FirmwareCipherAgainstOpenSsl, WholeBlocksAreAes256CbcWithTheDerivedKeyAndIv) {
    const auto passphrase = TestPassphrase('x');
    // The key is the SHA-256 digest of the passphrase, with no salt or repetition.
    const std::string keyHex = ToHex(AsBytes(OpenSsl("dgst -sha256 -binary", Bytes(passphrase))));
    // The IV is one block of 16 zero bytes encrypted under that key, so it depends on the
    // passphrase alone.
    const std::string ivHex =
        ToHex(AsBytes(OpenSsl("enc -aes-256-ecb -nopad -K " + keyHex, std::string(16, '\0'))));
    // Stops here if openssl gave no usable output: 32 key bytes make 64 hex digits, 16 IV bytes
    // make 32.
    ASSERT_EQ(keyHex.size(), 64u);
    ASSERT_EQ(ivHex.size(), 32u);

    // Four whole blocks and a tail of 9. Only the first 64 bytes can be compared with openssl's
    // CBC, which knows nothing of the tail rule.
    const std::string plain = PseudoRandomBytes(64 + 9, 21);
    const std::string wholePlain = plain.substr(0, 64);
    const std::string encrypted = Encrypt(plain, passphrase);
    // Without -nopad openssl would add a padding block when encrypting and expect one when
    // decrypting.
    const std::string cbc = "enc -aes-256-cbc -nopad -K " + keyHex + " -iv " + ivHex;
    EXPECT_EQ(ToHex(AsBytes(encrypted.substr(0, 64))), ToHex(AsBytes(OpenSsl(cbc, wholePlain))));
    EXPECT_EQ(Decrypt(encrypted, passphrase).substr(0, 64), OpenSsl(cbc + " -d", encrypted.substr(0, 64)));

    // The tail: the plain tail XOR AES(key, last ciphertext block), that block encrypted by openssl.
    const std::string mask = OpenSsl("enc -aes-256-ecb -nopad -K " + keyHex, encrypted.substr(48, 16));
    for (std::size_t i = 64; i < plain.size(); ++i) {
        EXPECT_EQ(encrypted[i], static_cast<char>(plain[i] ^ mask[i - 64])) << "byte " << i;
    }
}

#endif

} // namespace
