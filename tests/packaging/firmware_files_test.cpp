#include "packaging/firmware_cipher.h"
#include "packaging/firmware_files.h"
#include "packaging_test_posix.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <sstream>
#include <sys/stat.h>

using namespace packaging_test;

namespace {

// The text begins with 'S', so its decryption passes the check on the first line. The CR LF line
// ends must come back byte for byte; converting them would change both the size and the content
// that the tests compare.
const std::string kImage = "S00F000068656C6C6F202020202000003C\r\nS11F00007C0802A6900100049421FFF07C6C1B787C8"
                           "C23783C6000003863000026\r\n"
                           "S9030000FC\r\n";

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// no output of another test can satisfy a check.
class FirmwareFiles : public testing::Test {
protected:
    CTemporaryFolder folder_;
};

TEST_F(FirmwareFiles, EncryptThenDecryptGivesTheImageBack) {
    const auto source = folder_ / "image.s37";
    WriteFile(source, kImage);

    EXPECT_EQ(EncryptFirmwareFile(source.string()), (folder_ / "image.enc").string());
    const std::string encrypted = ReadFile(folder_ / "image.enc");
    // Encryption keeps the length, with no header or padding added. The size alone would also fit
    // a plain copy, so the next check asks for different content.
    EXPECT_EQ(encrypted.size(), kImage.size());
    EXPECT_NE(encrypted, kImage);

    EXPECT_EQ(DecryptFirmwareFile((folder_ / "image.enc").string()), (folder_ / "image.rec").string());
    EXPECT_EQ(ReadFile(folder_ / "image.rec"), kImage);
    EXPECT_EQ(ReadFile(source), kImage);
    // The vectors are compared in order, so the expected names have to be listed in the order
    // Names returns them, here ascending.
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"image.enc", "image.rec", "image.s37"}))
        << "no temporary file stays behind";
}

// One source name with the two output names that follow from it, all relative to the test's
// folder. The encrypted name is also the source of the decryption, so decrypted results from
// replacing ".enc".
struct COutputNameCase {
    const char* name;
    std::string source;
    std::string encrypted;
    std::string decrypted;

    // GoogleTest finds this function through the argument's type and prints the row's name with
    // it; without it a failure would show the raw bytes of the struct.
    friend void PrintTo(const COutputNameCase& row, std::ostream* out) { *out << row.name; }
};

class FirmwareFileNames : public testing::TestWithParam<COutputNameCase> {};

TEST_P(FirmwareFileNames, OutputIsTheSourceWithItsExtensionReplaced) {
    CTemporaryFolder folder;
    // The row "fw.old/image" needs this folder to exist before its source can be written; the
    // other rows leave it empty.
    std::filesystem::create_directory(folder / "fw.old");
    const auto source = folder / GetParam().source;
    WriteFile(source, kImage);
    EXPECT_EQ(EncryptFirmwareFile(source.string()), (folder / GetParam().encrypted).string());
    // Decrypting the encrypted file: a plain image would not decrypt to an image, which is refused.
    EXPECT_EQ(DecryptFirmwareFile((folder / GetParam().encrypted).string()),
              (folder / GetParam().decrypted).string());
    EXPECT_EQ(ReadFile(folder / GetParam().encrypted).size(), kImage.size());
    EXPECT_EQ(ReadFile(folder / GetParam().decrypted), kImage);
}

// In "fw.old/image" the only dot belongs to the folder. Cutting the whole path at its last dot
// would give "fw.enc", so the row expects the extension to be looked for in the file name alone.
// CRowName makes the names part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, FirmwareFileNames,
    testing::Values(COutputNameCase{"extension_replaced", "image.s37", "image.enc", "image.rec"},
                    COutputNameCase{"last_extension_only", "image.tar.s37", "image.tar.enc", "image.tar.rec"},
                    COutputNameCase{"no_extension_appended", "image", "image.enc", "image.rec"},
                    COutputNameCase{"dot_in_folder_only", "fw.old/image", "fw.old/image.enc",
                                    "fw.old/image.rec"}),
    CRowName());

TEST_F(FirmwareFiles, AnExistingOutputIsReplaced) {
    const auto source = folder_ / "image.s37";
    WriteFile(source, kImage);
    // The earlier output is far longer than the image. If it were overwritten in place without
    // being cut, its size would stay 100000 and the check below would fail.
    WriteFile(folder_ / "image.enc", std::string(100000, 'x'));
    EncryptFirmwareFile(source.string());
    EXPECT_EQ(ReadFile(folder_ / "image.enc").size(), kImage.size());
}

// The output name is the source itself: on Linux nothing would stop the write, so the command must.
struct CSameFileCase {
    const char* name;
    std::string source;
    // True runs the encryption, whose output ends in ".enc"; false runs the decryption, whose
    // output ends in ".rec".
    bool encrypt;
    std::string link; // another name of the source that the output name hits ("" for none)
    // Read only when link is not empty: true makes a symbolic link, false a hard link.
    bool symbolic;

    friend void PrintTo(const CSameFileCase& row, std::ostream* out) { *out << row.name; }
};

class FirmwareFilesSameFile : public testing::TestWithParam<CSameFileCase> {};

TEST_P(FirmwareFilesSameFile, IsRefusedAndLeavesTheSourceUnchanged) {
    CTemporaryFolder folder;
    const auto source = folder / GetParam().source;
    WriteFile(source, kImage);
    if (!GetParam().link.empty()) {
        if (GetParam().symbolic) {
            // The link's target is the bare file name, which the system resolves from the folder
            // that holds the link. So "image.rec" leads to "image.s37" beside it.
            std::filesystem::create_symlink(source.filename(), folder / GetParam().link);
        } else {
            std::filesystem::create_hard_link(source, folder / GetParam().link);
        }
    }
    // Taken after the link is made, so that the comparison at the end also notices a link that was
    // removed or replaced.
    const auto before = folder.Names();
    const auto command = GetParam().encrypt ? &EncryptFirmwareFile : &DecryptFirmwareFile;
    // The division binds tighter than +=, and += on a path appends text without a separator. For
    // "image.s37" this gives the folder, then "image", then ".enc" or ".rec".
    const auto output = source.parent_path() / source.stem() += GetParam().encrypt ? ".enc" : ".rec";
    EXPECT_EQ(Outcome([&] { command(source.string()); }),
              "Could not create output file.\n" + output.string() + " is the source file itself.");
    // With a link, a write to the output name would go through to the source's own content, so
    // this check covers the link rows as well as the rows where the names are equal.
    EXPECT_EQ(ReadFile(source), kImage);
    EXPECT_EQ(folder.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFilesSameFile,
                         testing::Values(CSameFileCase{"encrypt_an_enc_file", "image.enc", true, "", false},
                                         CSameFileCase{"decrypt_a_rec_file", "image.rec", false, "", false},
                                         CSameFileCase{"output_is_a_hard_link_to_the_source", "image.s37",
                                                       true, "image.enc", false},
                                         CSameFileCase{"output_is_a_symbolic_link_to_the_source", "image.s37",
                                                       false, "image.rec", true}),
                         CRowName());

// Decrypting a file that was never encrypted, or under another passphrase, gives bytes that are no image;
// written over a good ".rec" they would destroy it.
TEST_F(FirmwareFiles, ADecryptionThatGivesNoImageWritesNothingUnlessTold) {
    // The field image says whether the first line of plain counts as the start of an image, and so
    // which half of the loop body checks the row.
    struct TRow {
        const char* name;
        std::string plain; // what the decryption gives
        bool image;
    };
    // The UTF-16 row passes its length of 6 because the text holds zero bytes; without the length
    // the string would end at the first one, after 3 bytes. The last row sets its first byte to
    // 01, so that the generator cannot happen to give an 'S', an '@' or a byte-order mark there.
    const TRow rows[] = {
        {"S-record image", kImage, true},
        {"legacy text image", "@F000\n01\nq\n", true},
        {"image after a UTF-8 byte-order mark", "\xEF\xBB\xBFS1040200AA00\n", true},
        {"image in UTF-16 with its mark", std::string("\xFF\xFE@\0F\0", 6), true},
        {"first line empty", "\nS1040200AA00\n", false},
        {"lower-case s", "s1040200AA00\n", false},
        {"empty file", "", false},
        {"bytes that are no text", PseudoRandomBytes(300, 7).replace(0, 1, "\x01"), false},
    };
    for (const TRow& row : rows) {
        CTemporaryFolder folder;
        // The source is the encrypted form of what its decryption is to give.
        WriteFile(folder / "source.s37", row.plain);
        // Encryption takes any content, even an empty file, and only decryption looks at the first
        // line. That is what lets the test prepare encrypted files whose decryption is no image.
        EncryptFirmwareFile((folder / "source.s37").string());
        // Content that no row decrypts to, so a refused decryption can be seen to have left the
        // earlier file alone.
        WriteFile(folder / "source.rec", "earlier output");
        const std::string outcome = Outcome([&] { DecryptFirmwareFile((folder / "source.enc").string()); });
        if (row.image) {
            EXPECT_EQ(outcome, "") << row.name;
            EXPECT_EQ(ReadFile(folder / "source.rec"), row.plain) << row.name;
            continue;
        }
        EXPECT_EQ(outcome,
                  "The decrypted file does not begin as a firmware image does ('S' or '@' on its first "
                  "line): the source was not encrypted, or not under this updater's passphrase. "
                  "Nothing was written.")
            << row.name;
        EXPECT_EQ(ReadFile(folder / "source.rec"), "earlier output") << row.name;
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"source.enc", "source.rec", "source.s37"}))
            << row.name << ": no temporary file stays behind";

        // The variant without the check writes the same bytes that were just refused, over the
        // earlier output. For the empty row the ".rec" file becomes empty.
        EXPECT_EQ(DecryptFirmwareFileWithoutCheck((folder / "source.enc").string()),
                  (folder / "source.rec").string());
        EXPECT_EQ(ReadFile(folder / "source.rec"), row.plain) << row.name;
    }
}

TEST_F(FirmwareFiles, OutputsKeepTheSourcesPermissionBitsAndNoWiderOnes) {
    const auto source = folder_ / "image.s37";
    WriteFile(source, kImage);
    // The mask belongs to the whole process, so its old value is kept and put back at the end.
    // With a mask of 0 the system removes no bits from a new file, and an output made with wider
    // permissions than the source would show.
    const mode_t umask = ::umask(0);
    // From the second round on the outputs of the round before are still there, so the mode has to
    // come from the source and not from the file being replaced. After 0444 the existing outputs
    // are read-only and must still be replaced.
    for (const auto mode : {std::filesystem::perms(0600), std::filesystem::perms(0640),
                            std::filesystem::perms(0444), std::filesystem::perms(0755)}) {
        std::filesystem::permissions(source, mode);
        EncryptFirmwareFile(source.string());
        EXPECT_EQ(std::filesystem::status(folder_ / "image.enc").permissions(), mode);
        // The source here is the encrypted file, so the bits pass from the image to ".enc" and
        // from there to ".rec".
        DecryptFirmwareFile((folder_ / "image.enc").string());
        EXPECT_EQ(std::filesystem::status(folder_ / "image.rec").permissions(), mode);
    }
    ::umask(umask);
}

// The fixed text comes first; the line after it names the file and the system's reason.
TEST_F(FirmwareFiles, ASourceThatCannotBeOpenedCreatesNothingAndSaysWhy) {
    WriteFile(folder_ / "plain", "a file, not a folder");
    // On Linux a folder can be opened for reading and only the read fails. The expected text still
    // reports it as a source that could not be opened.
    std::filesystem::create_directory(folder_ / "folder.s37");
    struct TRow {
        const char* name;
        std::string source;
        const char* reason;
    };
    const TRow rows[] = {
        {"missing file", (folder_ / "missing.s37").string(), "No such file or directory"},
        {"missing folder", (folder_ / "gone" / "image.enc").string(), "No such file or directory"},
        {"a file where a folder should be", (folder_ / "plain" / "image.s37").string(), "Not a directory"},
        {"a folder", (folder_ / "folder.s37").string(), "Is a directory"},
    };
    for (const TRow& row : rows) {
        // Both commands must give the same text, and the loop can hold them in one list because
        // their function types are the same.
        for (const auto command : {&EncryptFirmwareFile, &DecryptFirmwareFile}) {
            EXPECT_EQ(Outcome([&] { command(row.source); }),
                      "Error opening source file.\n" + row.source + ": " + row.reason)
                << row.name;
        }
    }
    // Only the two entries made above remain, so no command created an output or the missing
    // folder.
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"folder.s37", "plain"}));
}

TEST_F(FirmwareFiles, AnUnreadableSourceCreatesNothing) {
    const auto source = folder_ / "image.s37";
    WriteFile(source, kImage);
    std::filesystem::permissions(source, std::filesystem::perms::none);
    // When the tests run as root the action runs in a forked child. Its changes to files are seen
    // here, but its changes to variables are not, so the outcome text is all that comes back.
    const auto outcome = OutcomeAsUnprivilegedUser([&] { EncryptFirmwareFile(source.string()); });
    if (!outcome) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(*outcome, "Error opening source file.\n" + source.string() + ": Permission denied");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"image.s37"});
}

TEST_F(FirmwareFiles, AnOutputFolderWithoutWritePermissionCreatesNothing) {
    const auto source = folder_ / "image.s37";
    WriteFile(source, kImage);
    // Others may read the source, so the user nobody gets past opening it and the failure comes
    // from creating the output.
    std::filesystem::permissions(source, std::filesystem::perms(0644));
    // Mode 0555 allows the folder to be listed and entered but nothing to be created in it.
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms(0555));
    const auto outcome = OutcomeAsUnprivilegedUser([&] { EncryptFirmwareFile(source.string()); });
    // Put back before the skip below can leave the test, because without write permission an
    // ordinary user could not remove the folder's content afterwards.
    std::filesystem::permissions(folder_.Path(), std::filesystem::perms(0755));
    if (!outcome) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(*outcome,
              "Could not create output file.\n" + (folder_ / "image.enc").string() + ": Permission denied");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"image.s37"});
    EXPECT_EQ(ReadFile(source), kImage);
}

TEST_F(FirmwareFiles, AReadErrorDuringTheTransformKeepsTheEarlierOutput) {
    // Reading /proc/self/mem from its start fails with EIO: a source that opens but cannot be read.
    const auto source = folder_ / "image.s37";
    // The output name is built from the link's own name, so the output belongs in the test's
    // folder and not in /proc.
    std::filesystem::create_symlink("/proc/self/mem", source);
    WriteFile(folder_ / "image.enc", "earlier output");
    const std::string outcome = Outcome([&] { EncryptFirmwareFile(source.string()); });
    // Outcome puts "other: " before the text of an exception that is not a CException. The
    // system's wording after it is left open.
    EXPECT_TRUE(outcome.starts_with("other: "))
        << "a stream error passes through as its own type: " << outcome;
    EXPECT_EQ(ReadFile(folder_ / "image.enc"), "earlier output");
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"image.enc", "image.s37"}));
}

} // namespace

namespace {

std::string Encrypted(const std::string& plain, std::span<const std::uint8_t> passphrase = {}) {
    std::istringstream source(plain, std::ios::in | std::ios::binary);
    std::ostringstream destination(std::ios::out | std::ios::binary);
    if (passphrase.empty()) {
        EncryptFirmwareStream(source, destination);
    } else {
        EncryptFirmwareStream(source, destination, passphrase);
    }
    return destination.str();
}

// What an update or a check can tell the user about a file that is no plain image: that it is one of ours,
// encrypted, and only then.
TEST(EncryptedImage, IsToldFromItsDecryptionAndFromNothingElse) {
    std::string longImage;
    for (int line = 0; line < 40; ++line) {
        longImage += "S1130000000102030405060708090A0B0C0D0E0FE0\r\n";
    }
    std::string noise(4096, '\0');
    std::uint32_t state = 12345;
    for (char& byte : noise) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<char>(state >> 24);
    }
    const std::vector<std::uint8_t> otherPassphrase(200, 'Q');
    struct Row {
        const char* name;
        std::string file;
        bool encrypted;
    };
    const Row rows[] = {
        {"an encrypted image shorter than the start read", Encrypted(kImage), true},
        {"an encrypted image longer than it", Encrypted(longImage), true},
        {"the plain image", kImage, false},
        {"an empty file", "", false},
        {"bytes that are no image", noise, false},
        {"an image encrypted under another passphrase", Encrypted(longImage, otherPassphrase), false},
        {"an encrypted file that is no image", Encrypted("%PDF-1.4\nsomething else entirely\n"), false},
    };
    for (const Row& row : rows) {
        std::istringstream image(row.file, std::ios::in | std::ios::binary);
        image.seekg(static_cast<std::streamoff>(row.file.size() / 2));
        EXPECT_EQ(IsEncryptedImage(image), row.encrypted) << row.name;
        EXPECT_EQ(image.tellg(), std::streampos(0)) << row.name << ": the stream is put back at its start";
        EXPECT_TRUE(image.good()) << row.name;
    }
}

} // namespace
