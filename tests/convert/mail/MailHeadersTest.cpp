// The value rules of a converted message's header block.

#include <gtest/gtest.h>

#include "convert/mail/MailHeaders.h"
#include "mime/Headers.h"
#include "mime/Mailbox.h"

using namespace Tarvik::MAPI;

namespace {

// Assemble runs before AsString so that the returned text holds the field values set on the
// headers.
std::string Assembled(mimepp::Headers& headers) {
    headers.Assemble();
    return headers.AsString().Str();
}

}  // namespace

// File times count 100-nanosecond ticks from 1601, so 116444736000000000 is 1 January 1970 and 0
// is 1 January 1601.
TEST(MailDateText, FormatsFileTimesInUtcWithoutZoneChange) {
    struct Case {
        std::optional<int64_t> fileTime;
        const char* text;
    } cases[] = {
        {130069657890000000, "Tue, 5 Mar 2013 14:03:09 -0000"},
        {116444736000000000, "Thu, 1 Jan 1970 00:00:00 -0000"},
        {116444735999999999, "Wed, 31 Dec 1969 23:59:59 -0000"},  // rounds down, not towards 1970
        {0, "Mon, 1 Jan 1601 00:00:00 -0000"},
        {std::nullopt, "No Date"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailDateText(c.fileTime), c.text);
    }
}

// The accepted cases cover a lowercase field name, a +0130 offset (15:33:09 +0130 is 14:03:09
// UTC), a folded line with the EST zone, a two-digit year without seconds, and a Date field after
// a Received line whose own date is not used.
TEST(OriginalHeaderDate, ReadsTheDateFieldInAnyZoneAndRefusesWhatIsNoDate) {
    constexpr int64_t kMarch5 = 130069657890000000;  // Tue, 5 Mar 2013 14:03:09 UTC
    struct Case {
        const char* block;
        std::optional<int64_t> fileTime;
    } cases[] = {
        {"Subject: x\r\nDate: Tue, 5 Mar 2013 14:03:09 +0000\r\n\r\n", kMarch5},
        {"date: 5 Mar 2013 15:33:09 +0130 (CET)\r\n", kMarch5},
        {"Date: Tue, 5 Mar 2013\r\n 09:03:09 EST\r\n", kMarch5},  // folded, obsolete zone
        {"Date: Tue, 05 Mar 13 14:03 GMT\r\n", kMarch5 - 90'000'000},
        {"Received: by mx; Wed, 6 Mar 2013 10:00:00 +0000\r\nDate: 5 Mar 2013 14:03:09 -0000\r\n", kMarch5},
        {"Subject: no date\r\n", std::nullopt},
        {"Date: yesterday\r\n", std::nullopt},
        {"Date: 5 Mrz 2013 14:03:09 +0000\r\n", std::nullopt},
        {"Date: 5 Mar 2013 25:03:09 +0000\r\n", std::nullopt},
        {"", std::nullopt},
    };
    // The case without seconds expects kMarch5 minus 90,000,000 ticks, the 9 missing seconds at
    // ten million ticks each, and 09:03:09 EST, five hours behind UTC, is 14:03:09 UTC.
    for (const Case& c : cases) {
        EXPECT_EQ(OriginalHeaderDate(c.block), c.fileTime) << c.block;
    }
}

// Only a single non-empty pair of angle brackets, opened before it is closed, yields an address,
// and the display part keeps the text before '<' with its trailing space; every other shape keeps
// the whole name as the display name.
TEST(SplitRecipientName, TakesTheAddressOnlyFromOneWellFormedPairOfAngleBrackets) {
    struct Case {
        const char* name;
        const char* display;
        const char* address;
    } cases[] = {
        {"Ann Smith <ann@example.com>", "Ann Smith ", "ann@example.com"},
        {"<ann@example.com>", "", "ann@example.com"},
        {"Ann <<ann@example.com>", "Ann <<ann@example.com>", ""},
        {"Ann <a> <b>", "Ann <a> <b>", ""},
        {"Ann <>", "Ann <>", ""},
        {"Ann >x<", "Ann >x<", ""},
        {"Ann Smith", "Ann Smith", ""},
    };
    for (const Case& c : cases) {
        auto [display, address] = SplitRecipientName(c.name);
        EXPECT_EQ(display, c.display) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
    }
}

TEST(ParseFlatEntryList, ReadsPaddedEntriesAndStopsAtTruncatedOnes) {
    // The list begins with a count of 3 and four more bytes, and each entry is a 4-byte
    // little-endian length followed by its bytes, zero-padded to a multiple of 4, so "abcde" takes
    // 8 bytes; the third entry claims 255 bytes but only 5 follow, and the list ends there.
    std::string list("\x03\x00\x00\x00\x00\x00\x00\x00", 8);
    list += std::string("\x05\x00\x00\x00", 4) + "abcde" + std::string(3, '\0');
    list += std::string("\x04\x00\x00\x00", 4) + "wxyz";
    list += std::string("\xFF\x00\x00\x00", 4) + "short";
    EXPECT_EQ(ParseFlatEntryList(list), (std::vector<std::string>{"abcde", "wxyz"}));
    // Three bytes cannot hold the 4-byte count, so the list is empty.
    EXPECT_TRUE(ParseFlatEntryList(std::string("\x01\x00\x00", 3)).empty());
    // A count far beyond the bytes ends with the bytes.
    std::string huge("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00z\0\0\0", 16);
    // The one-byte entry is padded to four bytes, and after it the bytes run out.
    EXPECT_EQ(ParseFlatEntryList(huge), (std::vector<std::string>{"z"}));
}

// The MIME-Version set beforehand stays first; Received, Subject and Content-Type are dropped, and
// the second X-Mailer, matched without regard to case, replaces the first in its place under the
// first spelling. Folded lines are joined, a tab becomes a space, UTF-8 bytes are kept and the
// Latin-1 byte is dropped.
TEST(CopyOriginalHeaders, KeepsForeignFieldsInOrderAndLeavesOutWhatTheConverterWrites) {
    mimepp::Headers headers;
    headers.FieldBodyByName("MIME-Version").FromString("1.0");
    CopyOriginalHeaders(
        "Received: from a by b; Tue, 5 Mar 2013 14:03:09 +0000\r\n"
        "Subject: old subject\r\n"
        "X-Mailer: First\r\n"
        "In-Reply-To: <1@example.com>\r\n"
        "References: <0@example.com>\r\n <1@example.com>\r\n"
        "x-mailer: Second\r\n"
        "Content-Type: text/plain\r\n"
        "X-Tab: a\tb\r\n"
        "Thread-Topic: R\xC3\xA9union\r\n"
        "X-Latin: caf\xE9\r\n"
        "\r\n",
        headers);
    EXPECT_EQ(Assembled(headers),
              "MIME-Version: 1.0\r\n"
              "X-Mailer: Second\r\n"
              "In-Reply-To: <1@example.com>\r\n"
              "References: <0@example.com> <1@example.com>\r\n"
              "X-Tab: a b\r\n"
              "Thread-Topic: R\xC3\xA9union\r\n"
              "X-Latin: caf\r\n");
}

// The name, which holds a control byte, is written as a UTF-8 base64 encoded word, while an empty
// name with an address that has no at sign gives only the bracketed address.
TEST(MakeMailbox, SplitsTheAddressAtTheAtSignAndEncodesTheName) {
    auto mailbox = MakeMailbox("Zo\x01\xC3\xAB", "zoe@example.com");
    mailbox->Assemble();
    EXPECT_EQ(mailbox->AsString(), "=?UTF-8?B?Wm8gw6s=?= <zoe@example.com>");
    auto bare = MakeMailbox("", "postmaster");
    bare->Assemble();
    EXPECT_EQ(bare->AsString(), "<postmaster>");
}
