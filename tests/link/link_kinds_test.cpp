/*
 * Checks the table behind LinkKinds() from three sides: its rows are complete and distinct, a
 * target made through a row leads back to that row, and the hint for an absent device depends on
 * the kind. Rows are reached by iteration, by name or by word, and all three ways must lead to the
 * same objects, so the tests compare row addresses instead of contents.
 */
#include "link/link_kinds.h"
#include "link/target_texts.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// A row that leaves out a part would crash the front end that asks for it, far from the table.
TEST(LinkKindsTest, EveryKindHasEveryPartAndItsOwnNameAndWord) {
    std::set<std::string_view> names;
    std::set<std::string_view> words;
    for (const SLinkKind& kind : LinkKinds()) {
        const std::string what(kind.name);
        EXPECT_FALSE(kind.name.empty()) << what;
        EXPECT_FALSE(kind.word.empty()) << what;
        EXPECT_FALSE(kind.addressForm.empty()) << what;
        EXPECT_FALSE(kind.openingVerb.empty()) << what;
        EXPECT_FALSE(kind.silencePreposition.empty()) << what;
        EXPECT_FALSE(kind.silenceQuestion.empty()) << what;
        EXPECT_FALSE(kind.commandLineFinder.empty()) << what;
        EXPECT_FALSE(kind.windowFinder.empty()) << what;
        // Asserted, not expected, because the next lines call through this pointer; a null one
        // ends the test here instead of crashing it.
        ASSERT_NE(kind.optionHelp, nullptr) << what;
        EXPECT_FALSE(kind.optionHelp(false).empty()) << what;
        EXPECT_FALSE(kind.optionHelp(true).empty()) << what;
        EXPECT_NE(kind.target, nullptr) << what;
        EXPECT_NE(kind.identity, nullptr) << what;
        EXPECT_NE(kind.absentHint, nullptr) << what;
        EXPECT_NE(kind.open, nullptr) << what;
        EXPECT_TRUE(names.insert(kind.name).second) << what << " named twice";
        EXPECT_TRUE(words.insert(kind.word).second) << what << "'s word taken twice";
        // Compares pointers, so a lookup that returned an equal copy of the row would fail.
        EXPECT_EQ(FindLinkKind(kind.name), &kind) << what;
        EXPECT_EQ(FindLinkKindByWord(kind.word), &kind) << what;
    }
    EXPECT_EQ(FindLinkKind("usb-hid"), nullptr);
    EXPECT_EQ(FindLinkKindByWord("tcp"), nullptr) << "a targets file writes \"ip\", a target carries \"tcp\"";
}

TEST(LinkKindsTest, ATargetWrittenAfterAKindsWordIsOfThatKindAndOneDeviceUnderEachOfItsSpellings) {
    struct Row {
        const char* word;
        const char* text;
        const char* sameDevice; // the same device written otherwise
        const char* otherDevice;
    };
    // The ip row holds only while blanks around the address do not count and kDefaultTcpPort is
    // 10001: changing that constant means changing this row.
    const Row rows[] = {
        {"ip", " 10.0.0.5 ", "10.0.0.5:10001", "10.0.0.5:10002"},
        {"serial", "ttyDIDFWNoSuchPort", "/dev/ttyDIDFWNoSuchPort", "ttyDIDFWNoSuchPort2"},
    };
    for (const auto& row : rows) {
        const SLinkKind* kind = FindLinkKindByWord(row.word);
        ASSERT_NE(kind, nullptr) << row.word;
        const CDeviceTarget target = kind->target(row.text, kDefaultTcpPort);
        EXPECT_EQ(target.LinkKind(), kind) << row.word;
        const CDeviceTarget same = kind->target(row.sameDevice, kDefaultTcpPort);
        const CDeviceTarget other = kind->target(row.otherDevice, kDefaultTcpPort);
        // Compares identities because two spellings of one device may leave different address
        // texts.
        EXPECT_EQ(kind->identity(target.address), kind->identity(same.address)) << row.word;
        EXPECT_NE(kind->identity(target.address), kind->identity(other.address)) << row.word;
    }
}

TEST(LinkKindsTest, OnlyASerialPortThatIsNotThereGetsTheHintOfThePortList) {
    const SLinkKind* serial = FindLinkKindByWord("serial");
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->absentHint("ttyDIDFWNoSuchPort"),
              "\n`didfw ports` lists the serial ports of this computer.");
    // This path exists, so no hint is due even though it is no serial port.
    EXPECT_EQ(serial->absentHint("/dev/null"), "");
    const SLinkKind* tcp = FindLinkKindByWord("ip");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->absentHint("10.0.0.5:10001"), "");
}

} // namespace
