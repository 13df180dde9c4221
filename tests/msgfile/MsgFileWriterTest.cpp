/*
 * Builds MessageContent values with small helpers, writes them with MsgFileWriter::Write, and
 * reads the file back through the olefile dump and, where the content allows, through msgconvert
 * and a mail summary. Large values are LargeValue factories that hand out byte sources, so data is
 * produced while the file is written. WriteAndDump also checks the properties the writer skipped,
 * entry by entry and in order, so each test states exactly what may be left out.
 */
#include "msgfile/MsgFileWriter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/Utf8.h"
#include "mapi/platform/PropTags.h"
#include "tests/msgfile/MsgFileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace msgfile;
using MsgFileTest::DumpedBinary;
using MsgFileTest::PatternSource;
using nlohmann::json;

const Guid kPsetidCommon = Guid::Parse("{00062008-0000-0000-C000-000000000046}");

// Eight uppercase hex digits, the form of the dump's property keys; for example, 0x0E070003
// becomes "0E070003".
std::string Hex(uint32_t tag) {
    return fmt::format("{:08X}", tag);
}

MessageContent Mail(const std::string& subject, const std::string& body) {
    MessageContent message;
    message.properties = {
        {PR_MESSAGE_CLASS_W, std::string("IPM.Note")}, {PR_SUBJECT_W, subject}, {PR_BODY_W, body}};
    return message;
}

// The recipient type defaults to 1; the tests pass 2 for the recipient that msgconvert lists under
// cc.
Recipient Addressee(const std::string& name, const std::string& address, int64_t type = 1) {
    return Recipient{{{PR_DISPLAY_NAME_W, name},
                      {0x3002001F, std::string("SMTP")},
                      {0x3003001F, address},
                      {0x39FE001F, address},
                      {PR_RECIPIENT_TYPE, type}}};
}

// Attach method 1, with the data given inline or as a LargeValue.
Attachment FileAttachment(const std::string& name, PropertyValue data) {
    Attachment attachment;
    attachment.properties = {{PR_ATTACH_METHOD, int64_t{1}},
                             {PR_ATTACH_LONG_FILENAME_W, name},
                             {0x370E001F, std::string("application/octet-stream")},
                             {PR_ATTACH_DATA_BIN, std::move(data)}};
    return attachment;
}

// Attach method 5; the attachment owns the embedded message through a unique_ptr.
Attachment MessageAttachment(MessageContent message) {
    Attachment attachment;
    attachment.properties = {{PR_ATTACH_METHOD, int64_t{5}}, {0x3001001F, std::string("attached message")}};
    attachment.embeddedMessage = std::make_unique<MessageContent>(std::move(message));
    return attachment;
}

// Each call of the factory makes a new source starting at byte 0, in 10000-byte pieces, breaking
// at failAt if given.
LargeValue Pattern(uint64_t size, uint64_t failAt = UINT64_MAX) {
    return LargeValue{[=] { return std::make_unique<PatternSource>(size, 10000, failAt); }};
}

LargeValue Memory(std::string bytes) {
    // A shared_ptr holds the bytes, so every copy of the factory reaches the same string and it
    // lives as long as they do.
    auto shared = std::make_shared<std::string>(std::move(bytes));
    return LargeValue{[shared] { return std::make_unique<cfb::MemorySource>(*shared); }};
}

// Writes the message and checks what olefile sees is sound; returns its dump.
json WriteAndDump(const MessageContent& message, const std::filesystem::path& file,
                  const std::vector<SkippedProperty>& expectedSkipped = {}) {
    MsgFileResult result = MsgFileWriter::Write(message, file);
    EXPECT_EQ(result.skipped.size(), expectedSkipped.size());
    // Counts are compared above, and min keeps the loop inside both lists when they differ.
    // Reasons are matched as substrings.
    for (size_t i = 0; i < std::min(result.skipped.size(), expectedSkipped.size()); ++i) {
        EXPECT_EQ(result.skipped[i].object, expectedSkipped[i].object);
        EXPECT_EQ(Hex(result.skipped[i].tag), Hex(expectedSkipped[i].tag));
        EXPECT_NE(result.skipped[i].reason.find(expectedSkipped[i].reason), std::string::npos)
            << result.skipped[i].reason;
    }
    json dump = MsgFileTest::DumpWithOlefile(file);
    EXPECT_EQ(dump["problems"], json::array());
    EXPECT_EQ(dump["clsid"], "00020D0B-0000-0000-C000-000000000046");
    return dump;
}

// Covers a non-ASCII subject, 8-bit text stored under the Unicode tag, a Cc recipient, and what
// msgconvert makes of the result, with CRLF turned into LF in the body.
TEST(MsgFileWriter, SimpleMailReadsBackInBothReaders) {
    TestSupport::TempDir dir;
    const std::string subject = "Grüße aus Köln – 日本";
    // msgconvert garbles an 8-bit body when the subject is not ASCII: the body stays ASCII here.
    MessageContent message = Mail(subject, "First line\r\nSecond line\r\n");
    message.properties.push_back({PR_DISPLAY_TO_W, std::string("Alice Example; Bob")});
    message.properties.push_back({PR_DISPLAY_CC_W, std::string("Carol")});
    message.properties.push_back({0x0E1D001E, std::string("Köln")});  // 8-bit text is written as Unicode
    message.properties.push_back({0x0E070003, int64_t{0x21}});
    message.recipients.push_back(Addressee("Alice Example", "alice@example.com"));
    message.recipients.push_back(Addressee("Bob", "bob@example.com"));
    message.recipients.push_back(Addressee("Carol", "carol@example.com", 2));

    json dump = WriteAndDump(message, dir / "mail.msg");
    EXPECT_EQ(dump["version"], 3);
    const json& properties = dump["message"]["properties"];
    // The header counts follow the three recipients and the absence of attachments: next recipient
    // ID 3, next attachment ID 0.
    EXPECT_EQ(dump["message"]["header"], json({{"next_recipient_id", 3},
                                               {"next_attachment_id", 0},
                                               {"recipient_count", 3},
                                               {"attachment_count", 0}}));
    EXPECT_EQ(properties[Hex(PR_SUBJECT_W)], subject);
    EXPECT_EQ(properties["0E1D001F"], "Köln");
    EXPECT_FALSE(properties.contains("0E1D001E"));
    EXPECT_EQ(properties["0E070003"], 0x21);
    EXPECT_EQ(properties["340D0003"].get<int64_t>() & 0x40000, 0x40000) << "Unicode texts must be announced";
    EXPECT_EQ(dump["message"]["recipients"][2]["properties"][Hex(PR_RECIPIENT_TYPE)], 2);

    json eml = MsgFileTest::ConvertWithMsgconvert(dir / "mail.msg");
    EXPECT_EQ(eml["subject"], subject);
    EXPECT_EQ(eml["body"], "First line\nSecond line\n");
    // Type 1 recipients make up To; Carol, with type 2, appears in Cc.
    EXPECT_EQ(eml["to"], "Alice Example <alice@example.com>, Bob <bob@example.com>");
    EXPECT_EQ(eml["cc"], "Carol <carol@example.com>");
}

// One property per type. fileTag differs from the tag only where the writer changes the type, as
// 101E becomes 101F.
TEST(MsgFileWriter, EveryPropertyTypeIsWritten) {
    const Guid guid = kPsetidCommon;
    const std::string guidText = "00062008-0000-0000-C000-000000000046";
    const std::string longText = [] {
        std::string text;
        for (int i = 0; i < 500; ++i)
            text += "großer Text " + std::to_string(i) + "\n";
        return text;
    }();
    struct Case {
        Property property;
        uint32_t fileTag;
        json expected;
    };
    std::vector<Case> cases;
    // A fileTag of 0 means the file keeps the given tag.
    auto add = [&](uint32_t tag, PropertyValue value, json expected, uint32_t fileTag = 0) {
        cases.push_back({{tag, std::move(value)}, fileTag ? fileTag : tag, std::move(expected)});
    };
    add(0x66010002, int64_t{-1234}, -1234);
    // 0xFFFFFFFF stored as a 32-bit integer reads back as -1.
    add(0x66020003, int64_t{0xFFFFFFFF}, -1);  // flags are unsigned in MAPI
    add(0x66030004, 1.5, 1.5);
    add(0x66040005, 2.25, 2.25);
    add(0x66050006, int64_t{123456789012}, 123456789012);
    add(0x66060007, 45000.5, 45000.5);
    add(0x6607000A, int64_t{0x8004010F}, 0x8004010F);
    add(0x6608000B, true, true);
    add(0x66090014, int64_t{-5}, -5);
    add(0x660A0040, int64_t{133000000000000000}, 133000000000000000);
    add(0x660B0048, guid, guidText);
    // The explicit length keeps the NUL as the first byte.
    add(0x660C0102, std::string("\x00\x01\xFF", 3), "0001ff");
    add(0x660D001F, std::string(), "");
    add(0x660E00FB, std::string("\x01\x02"), "0102");
    add(0x660F1002, std::vector<int64_t>{1, -2}, {1, -2});
    add(0x66101003, std::vector<int64_t>{7, 8, 9}, {7, 8, 9});
    add(0x66111004, std::vector<double>{0.5}, {0.5});
    add(0x66121005, std::vector<double>{1.25, -3.5}, {1.25, -3.5});
    add(0x66131006, std::vector<int64_t>{10}, {10});
    add(0x66141007, std::vector<double>{2.0}, {2.0});
    add(0x66151014, std::vector<int64_t>{int64_t{1} << 40}, {int64_t{1} << 40});
    add(0x66161040, std::vector<int64_t>{1, 2}, {1, 2});
    add(0x66171048, std::vector<Guid>{guid, kPsMapi}, {guidText, "00020328-0000-0000-C000-000000000046"});
    add(0x6618101F, std::vector<std::string>{"eins", "", "drei ü"}, {"eins", "", "drei ü"});
    add(0x6619101E, std::vector<std::string>{"a"}, {"a"}, 0x6619101F);
    add(0x661A1102, std::vector<std::string>{"\x01\x02", ""}, {"0102", ""});
    // An empty multi-valued property is still written and reads back as an empty array.
    add(0x661B1003, std::vector<int64_t>{}, json::array());
    // About 7,400 characters, near 14,800 bytes in UTF-16LE, given as a source and read back as
    // text.
    add(0x661C001F, Memory(Utf8::ToUtf16LE(longText)), longText);
    // 5000 bytes is above the 4096-byte mini-stream cutoff and below the hash threshold, so it
    // dumps as hex.
    add(0x661D0102, Pattern(5000), DumpedBinary(PatternSource::Bytes(5000)));

    MessageContent message = Mail("types", "body");
    for (const Case& c : cases)
        message.properties.push_back(c.property);
    TestSupport::TempDir dir;
    json dump = WriteAndDump(message, dir / "types.msg");
    const json& properties = dump["message"]["properties"];
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.property.tag));
        EXPECT_EQ(properties[Hex(c.fileTag)], c.expected);
    }
}

// The outer message maps five names and the embedded one maps one more; the embedded 0x8501
// property resolves through the outer map. All six share one list in the file, and every object's
// properties are stored under the file's ids rather than the ids given.
TEST(MsgFileWriter, NamedPropertiesGetTheFilesIdsEverywhere) {
    const Guid custom = Guid::Parse("{12345678-9ABC-DEF0-1122-334455667788}");
    MessageContent message = Mail("named", "body");
    message.namedProperties = {
        {0x8501, {kPsetidCommon, uint32_t{0x8501}}},
        {0x8502, {kPsPublicStrings, std::string("Keywords")}},
        {0x8503, {Guid::Parse("{00062002-0000-0000-C000-000000000046}"), uint32_t{0x8216}}},
        {0x8504, {custom, std::string("X-Custom-Header")}},
        {0x8505, {kPsMapi, uint32_t{0x0037}}}};
    message.properties.push_back({0x8502101F, std::vector<std::string>{"red", "blue"}});
    message.properties.push_back({0x8501000B, true});
    message.properties.push_back({0x8505001F, std::string("mapi-set")});
    message.recipients.push_back(Addressee("Alice", "alice@example.com"));
    message.recipients[0].properties.push_back({0x8504001F, std::string("recipient header")});
    Attachment file = FileAttachment("a.txt", std::string("text"));
    file.properties.push_back({0x85030102, std::string("\x02\x01")});
    message.attachments.push_back(std::move(file));
    MessageContent inner = Mail("inner", "inner body");
    inner.namedProperties = {{0x8600, {kPsetidCommon, uint32_t{0x8580}}}};
    inner.properties.push_back({0x8600001F, std::string("embedded only")});
    inner.properties.push_back({0x8501000B, false});  // named through the enclosing message
    message.attachments.push_back(MessageAttachment(std::move(inner)));

    TestSupport::TempDir dir;
    json dump = WriteAndDump(message, dir / "named.msg");
    const json& named = dump["named"];
    // Six distinct names: the five outer ones and the embedded 0x8580.
    ASSERT_EQ(named.size(), 6u) << named;
    // A file id is 0x8000 plus the name's index in the list, placed in the upper 16 bits with the
    // type below; index 2 with type 001F gives "8002001F".
    auto fileTag = [&](const json& name, uint16_t type) {
        for (size_t i = 0; i < named.size(); ++i) {
            if (named[i] == name)
                return Hex(static_cast<uint32_t>((0x8000 + i) << 16 | type));
        }
        ADD_FAILURE() << "no file id for " << name;
        return std::string();
    };
    const json& top = dump["message"];
    EXPECT_EQ(top["properties"]
                 [fileTag({{"guid", "00020329-0000-0000-C000-000000000046"}, {"name", "Keywords"}}, 0x101F)],
              json({"red", "blue"}));
    EXPECT_EQ(top["properties"]
                 [fileTag({{"guid", "00062008-0000-0000-C000-000000000046"}, {"lid", 0x8501}}, 0x000B)],
              true);
    EXPECT_EQ(
        top["properties"][fileTag({{"guid", "00020328-0000-0000-C000-000000000046"}, {"lid", 0x37}}, 0x001F)],
        "mapi-set");
    EXPECT_EQ(top["recipients"][0]["properties"][fileTag(
                  {{"guid", "12345678-9ABC-DEF0-1122-334455667788"}, {"name", "X-Custom-Header"}}, 0x001F)],
              "recipient header");
    EXPECT_EQ(top["attachments"][0]["properties"]
                 [fileTag({{"guid", "00062002-0000-0000-C000-000000000046"}, {"lid", 0x8216}}, 0x0102)],
              "0201");
    const json& embedded = top["attachments"][1]["embedded"]["properties"];
    EXPECT_EQ(embedded[fileTag({{"guid", "00062008-0000-0000-C000-000000000046"}, {"lid", 0x8580}}, 0x001F)],
              "embedded only");
    EXPECT_EQ(embedded[fileTag({{"guid", "00062008-0000-0000-C000-000000000046"}, {"lid", 0x8501}}, 0x000B)],
              false);
}

// 300 recipients, plus attachments of 100, 5000, 1,000,000 and 0 bytes, cover sizes below and
// above the mini-stream cutoff, a value streamed from a source, and an empty value.
TEST(MsgFileWriter, RecipientsAndAttachmentsOfEverySizeAreKept) {
    MessageContent message = Mail("many", "see attachments");
    for (int i = 0; i < 300; ++i) {
        std::string name = "Recipient " + std::to_string(i);
        message.recipients.push_back(Addressee(name, "r" + std::to_string(i) + "@example.com"));
    }
    message.properties.push_back({PR_DISPLAY_TO_W, std::string("Recipient 0; Recipient 299")});
    const uint64_t largeSize = 1'000'000;  // needs many FAT sectors
    message.attachments.push_back(FileAttachment("small.txt", PatternSource::Bytes(100)));
    message.attachments.push_back(FileAttachment("over-cutoff.bin", PatternSource::Bytes(5000)));
    message.attachments.push_back(FileAttachment("large.bin", Pattern(largeSize)));
    message.attachments.push_back(FileAttachment("empty.bin", std::string()));

    TestSupport::TempDir dir;
    json dump = WriteAndDump(message, dir / "many.msg");
    ASSERT_EQ(dump["message"]["recipients"].size(), 300u);
    EXPECT_EQ(dump["message"]["recipients"][299]["properties"][Hex(PR_DISPLAY_NAME_W)], "Recipient 299");
    EXPECT_EQ(dump["message"]["attachments"][2]["properties"][Hex(PR_ATTACH_DATA_BIN)],
              DumpedBinary(PatternSource::Bytes(largeSize)));

    json eml = MsgFileTest::ConvertWithMsgconvert(dir / "many.msg");
    // Only the two names in PR_DISPLAY_TO_W appear in To, though all 300 recipients have type 1.
    EXPECT_EQ(eml["to"], "Recipient 0 <r0@example.com>, Recipient 299 <r299@example.com>");
    json expected = json::array();
    for (auto [name, size] : std::vector<std::pair<std::string, uint64_t>>{
             {"small.txt", 100}, {"over-cutoff.bin", 5000}, {"large.bin", largeSize}, {"empty.bin", 0}}) {
        // Sizes and hashes come from the same pattern, so each attachment must arrive whole, the
        // empty one included.
        expected.push_back(
            {{"name", name}, {"size", size}, {"sha256", TestSupport::Sha256Hex(PatternSource::Bytes(size))}});
    }
    EXPECT_EQ(eml["attachments"], expected);
}

// Outer holds middle, which holds a file and the innermost message; both the dump and msgconvert
// must reach the innermost level.
TEST(MsgFileWriter, EmbeddedMessagesNestTwoLevelsDeep) {
    MessageContent innermost = Mail("Inner", "the innermost body");
    MessageContent middle = Mail("Middle", "the middle body");
    middle.recipients.push_back(Addressee("Dave", "dave@example.com"));
    middle.attachments.push_back(FileAttachment("inner-note.txt", std::string("note")));
    middle.attachments.push_back(MessageAttachment(std::move(innermost)));
    MessageContent outer = Mail("Outer", "the outer body");
    outer.attachments.push_back(MessageAttachment(std::move(middle)));

    TestSupport::TempDir dir;
    json dump = WriteAndDump(outer, dir / "nested.msg");
    const json& attachment = dump["message"]["attachments"][0];
    // The attachment's object-typed property reads as an object, which is where the embedded
    // message is stored.
    EXPECT_EQ(attachment["properties"]["3701000D"], json({{"object", true}}));
    const json& middleDump = attachment["embedded"];
    EXPECT_EQ(middleDump["clsid"], "00020D0B-0000-0000-C000-000000000046");
    // Middle has one recipient and two attachments, so its next IDs are 1 and 2.
    EXPECT_EQ(middleDump["header"], json({{"next_recipient_id", 1},
                                          {"next_attachment_id", 2},
                                          {"recipient_count", 1},
                                          {"attachment_count", 2}}));
    EXPECT_EQ(middleDump["recipients"][0]["properties"][Hex(PR_DISPLAY_NAME_W)], "Dave");
    EXPECT_EQ(middleDump["attachments"][1]["embedded"]["properties"][Hex(PR_BODY_W)], "the innermost body");

    json eml = MsgFileTest::ConvertWithMsgconvert(dir / "nested.msg");
    ASSERT_EQ(eml["attachments"].size(), 1u) << eml;
    const json& middleEml = eml["attachments"][0]["message"];
    EXPECT_EQ(middleEml["subject"], "Middle");
    EXPECT_EQ(middleEml["body"], "the middle body");
    ASSERT_EQ(middleEml["attachments"].size(), 2u) << middleEml;
    EXPECT_EQ(middleEml["attachments"][0]["name"], "inner-note.txt");
    EXPECT_EQ(middleEml["attachments"][1]["message"]["subject"], "Inner");
}

// What the file cannot hold is listed and left out; everything else is still written.
TEST(MsgFileWriter, PropertiesTheFileCannotHoldAreListedAndTheRestKept) {
    // Built by a function so each of the three objects gets fresh properties to move from.
    auto badProperties = [] {
        // 70000 overflows the 16-bit type 0002, and text is given for a number. Types 0001 and
        // 100B have no slot, and 000D is only for embedded messages. 0x8123 has no name mapping.
        // One factory throws and one returns no source, 8-bit text comes as a source, and
        // 0x0037001E repeats the subject.
        return PropertyList{
            {0x67010002, int64_t{70000}},
            {0x67020003, std::string("text for a number")},
            {0x67030001, true},
            {0x6704000D, std::string("object bytes")},
            {0x6705100B, std::vector<int64_t>{1}},
            {0x8123001F, std::string("no name known")},
            {0x67060102,
             LargeValue{[]() -> std::unique_ptr<cfb::ByteSource> { throw std::runtime_error("gone"); }}},
            {0x67070102, LargeValue{[] { return std::unique_ptr<cfb::ByteSource>(); }}},
            {0x6708001E, Memory("8-bit bytes")},
            {0x0037001E, std::string("a second subject")},
        };
    };
    // Reasons follow the order of the list above; only the object name differs between the three
    // objects.
    auto expectedFor = [](const std::string& object) {
        return std::vector<SkippedProperty>{
            {object, 0x67010002, "does not fit"},
            {object, 0x67020003, "not of the kind"},
            {object, 0x67030001, "no room for type 0001"},
            {object, 0x6704000D, "only as embedded messages"},
            {object, 0x6705100B, "no room for type 100B"},
            {object, 0x8123001F, "has no name"},
            {object, 0x67060102, "cannot be read: gone"},
            {object, 0x67070102, "cannot be read"},
            {object, 0x6708001E, "must be given as Unicode"},
            {object, 0x0037001E, "already has a value"},
        };
    };
    MessageContent message = Mail("kept", "kept body");
    Recipient recipient = Addressee("Alice", "alice@example.com");
    recipient.properties.push_back({PR_SUBJECT_W, std::string("recipient subject")});
    for (Property& property : badProperties())
        recipient.properties.push_back(std::move(property));
    message.recipients.push_back(std::move(recipient));
    MessageContent inner = Mail("inner kept", "inner body");
    for (Property& property : badProperties())
        inner.properties.push_back(std::move(property));
    message.attachments.push_back(MessageAttachment(std::move(inner)));
    for (Property& property : badProperties())
        message.properties.push_back(std::move(property));

    std::vector<SkippedProperty> expected;
    // The writer reports recipients first, then embedded messages, then the message's own
    // properties.
    for (const char* object : {"recipient 0", "attachment 0/message", "message"}) {
        for (SkippedProperty& skipped : expectedFor(object))
            expected.push_back(std::move(skipped));
    }
    TestSupport::TempDir dir;
    json dump = WriteAndDump(message, dir / "partial.msg", expected);
    // Subject and body stay, so the duplicate 8-bit subject replaced neither.
    EXPECT_EQ(dump["message"]["properties"][Hex(PR_SUBJECT_W)], "kept");
    EXPECT_EQ(dump["message"]["properties"][Hex(PR_BODY_W)], "kept body");
    EXPECT_EQ(dump["message"]["recipients"][0]["properties"][Hex(PR_SUBJECT_W)], "recipient subject");
    EXPECT_EQ(dump["message"]["attachments"][0]["embedded"]["properties"][Hex(PR_SUBJECT_W)], "inner kept");
    // No named property was written, since the only one had no mapping.
    EXPECT_EQ(dump["named"], json::array());
}

// The source throws partway through the attachment. Write passes the runtime_error on and leaves
// neither the final file nor a temporary one in the folder.
TEST(MsgFileWriter, SourceThatBreaksOffFailsTheCopyAndLeavesNoFile) {
    MessageContent message = Mail("broken", "body");
    message.attachments.push_back(FileAttachment("broken.bin", Pattern(100000, 50000)));
    TestSupport::TempDir dir;
    EXPECT_THROW(MsgFileWriter::Write(message, dir / "broken.msg"), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
