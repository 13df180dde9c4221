// Structured field bodies: generated boundaries and message identifiers, and reading media types,
// dispositions and addresses from text (the assembled forms are in the golden files).

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "mime/Mime.h"

namespace {

// Every third boundary uses level 0 and the rest level 107. The pattern admits only "00" or "07",
// so 107 is expected as "07". The length 45 is 12 dashes, "Boundary-" (9), two digits, "=_" and 20
// generated characters.
TEST(CreateBoundary, MakesDistinct45CharacterBoundariesWithTheLevel) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        mimepp::MediaType type;
        type.SetText("multipart/mixed");
        type.CreateBoundary(i % 3 == 0 ? 0 : 107);
        std::string boundary = type.GetBoundary().Str();
        ASSERT_EQ(boundary.size(), 45u) << boundary;
        ASSERT_TRUE(
            std::regex_match(boundary, std::regex(R"(------------Boundary-(00|07)=_[0-9A-Za-z$%]{20})")))
            << boundary;
        // insert returns false in .second when the same boundary already came up among the 1000.
        ASSERT_TRUE(seen.insert(boundary).second) << "repeated " << boundary;
    }
}

// Only the boundary parameter is replaced: charset keeps its place after it, and the folded header
// puts the new quoted boundary on a continuation line.
TEST(CreateBoundary, ReplacesTheBoundaryAndMovesItToAContinuationLine) {
    mimepp::Message message;
    mimepp::MediaType& type = message.Headers().ContentType();
    type.SetText("multipart/mixed; boundary=old; charset=x");
    type.Parse();
    type.CreateBoundary(0);
    message.Assemble();
    std::string text = message.AsString().Str();
    std::smatch match;
    // An empty multipart body is assembled as a blank line and the closing delimiter, so match[2]
    // is the boundary the body actually used.
    ASSERT_TRUE(
        std::regex_match(text, match,
                         std::regex("Content-Type: multipart/mixed;\r\n  boundary=\"(.{45})\"; charset=x\r\n"
                                    "\r\n\r\n--(.{45})--\r\n")))
        << text;
    // The header and the closing delimiter must agree, or a reader could not find the end of the
    // body.
    EXPECT_EQ(match[1], match[2]);
}

// Calling CreateDefault again on the same field gives a new identifier of the same hex-group form,
// with unknown.host as the domain.
TEST(MsgId, CreatesDistinctDefaultIdentifiers) {
    mimepp::Message message;
    message.Headers().MessageId().CreateDefault();
    message.Assemble();
    std::string first = message.AsString().Str();
    message.Headers().MessageId().CreateDefault();
    message.Assemble();
    std::regex form("Message-ID: <[0-9A-F]{8}\\.[0-9A-F]{6}\\.[0-9A-F]{5}@unknown\\.host>\r\n\r\n");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(message.AsString().Str(), form));
    EXPECT_NE(message.AsString(), first);
}

// Each damaged form must yield the same local part and domain. LocalPart and Domain are asked
// right after SetText, without a Parse call.
TEST(MsgId, ReadsDamagedBracketsWithoutCarryingThemIntoTheDomain) {
    struct Case {
        std::string text, local, domain;
    } cases[] = {
        {"<4F2A.1@example.com>", "4F2A.1", "example.com"},
        {"4F2A.1@example.com", "4F2A.1", "example.com"},
        {"4F2A.1@example.com>", "4F2A.1", "example.com"},
        {"<4F2A.1@example.com", "4F2A.1", "example.com"},
        {"junk <4F2A.1@example.com> (comment)", "4F2A.1", "example.com"},
    };
    for (const Case& c : cases) {
        mimepp::Message message;
        mimepp::MsgId& id = message.Headers().MessageId();
        id.SetText(c.text);
        EXPECT_EQ(id.LocalPart(), c.local) << c.text;
        EXPECT_EQ(id.Domain(), c.domain) << c.text;
        // SetModified makes Assemble rebuild the field from its parts, so the output gets fresh
        // brackets instead of the damaged text.
        id.SetModified();
        message.Assemble();
        EXPECT_EQ(message.AsString(), "Message-ID: <" + c.local + "@" + c.domain + ">\r\n\r\n") << c.text;
    }
}

// Cases cover kept letter case, a trailing semicolon, a folded quoted boundary with escaped
// quotes, and an unquoted boundary holding "=" and dots. They also cover a comment and spaces
// around "=", a type without subtype, valueless and empty parameters, an x- type that reads as
// Unknown, empty text, and a missing type before an unterminated quoted value.
TEST(MediaType, ParsesToleratingWhatTheWildWrites) {
    struct Case {
        std::string text;
        std::string type, subtype;
        mimepp::TypeCode code;
        std::vector<std::pair<std::string, std::string>> parameters;
    } cases[] = {
        {"Text/HTML; Charset=\"utf-8\"", "Text", "HTML", mimepp::TypeCode::Text, {{"Charset", "utf-8"}}},
        {"text/plain; charset=windows-1252;",
         "text",
         "plain",
         mimepp::TypeCode::Text,
         {{"charset", "windows-1252"}}},
        {"multipart/mixed;\r\n  boundary=\"----=_NextPart \\\"x\\\"\"",
         "multipart",
         "mixed",
         mimepp::TypeCode::Multipart,
         {{"boundary", "----=_NextPart \"x\""}}},
        {"multipart/related; boundary=----=_Part_0_1.2; type=\"text/html\"",
         "multipart",
         "related",
         mimepp::TypeCode::Multipart,
         {{"boundary", "----=_Part_0_1.2"}, {"type", "text/html"}}},
        {"application/x-thing (a comment) ; name = report.pdf",
         "application",
         "x-thing",
         mimepp::TypeCode::Application,
         {{"name", "report.pdf"}}},
        {"text", "text", "", mimepp::TypeCode::Text, {}},
        {"text/plain; flag; =novalue; ;", "text", "plain", mimepp::TypeCode::Text, {{"flag", ""}}},
        {"model/vrml", "model", "vrml", mimepp::TypeCode::Model, {}},
        {"x-custom/thing", "x-custom", "thing", mimepp::TypeCode::Unknown, {}},
        {"", "", "", mimepp::TypeCode::None, {}},
        {"; filename=\"unterminated", "", "", mimepp::TypeCode::None, {{"filename", "unterminated"}}},
    };
    for (const Case& c : cases) {
        mimepp::MediaType type;
        type.SetText(c.text);
        type.Parse();
        EXPECT_EQ(type.Type(), c.type) << c.text;
        EXPECT_EQ(type.Subtype(), c.subtype) << c.text;
        // Enum codes are compared as ints so a mismatch prints as numbers.
        EXPECT_EQ(static_cast<int>(type.TypeCode()), static_cast<int>(c.code)) << c.text;
        std::vector<std::pair<std::string, std::string>> parameters;
        // A parameter without "=" is kept with an empty value. One without an attribute, or empty
        // between semicolons, is dropped, as the "flag" case shows.
        for (size_t i = 0; i < type.NumParameters(); ++i) {
            parameters.emplace_back(type.ParameterAt(i).Attribute().Str(), type.ParameterAt(i).Value().Str());
        }
        EXPECT_EQ(parameters, c.parameters) << c.text;
        // Parsing only fills the parts; the text stays as given until Assemble.
        EXPECT_EQ(type.AsString(), c.text) << "parsing never changes the text";
    }
}

// GetBoundary and TypeCode parse the text on demand. After FromString, a changed subtype reaches
// the text only through Assemble, which keeps the charset parameter.
TEST(MediaType, ParsesTextSetWithoutAnExplicitParse) {
    mimepp::MediaType type;
    type.SetText("multipart/alternative; boundary=abc");
    EXPECT_EQ(type.GetBoundary(), "abc");
    EXPECT_EQ(type.TypeCode(), mimepp::TypeCode::Multipart);
    type.FromString("text/plain; charset=us-ascii");
    type.SetSubtype("html");
    type.Assemble();
    EXPECT_EQ(type.AsString(), "text/html; charset=us-ascii");
}

// Type and parameter names match regardless of case, and an unlisted type such as form-data is
// Unknown. A missing type is None, while its filename is still found.
TEST(DispositionType, ReadsTheTypeAndTheFilename) {
    struct Case {
        std::string text;
        mimepp::DispositionCode code;
        std::string filename;
    } cases[] = {
        {"attachment; filename=\"a b.txt\"", mimepp::DispositionCode::Attachment, "a b.txt"},
        {"INLINE; FileName=x.png", mimepp::DispositionCode::Inline, "x.png"},
        {"form-data; name=x", mimepp::DispositionCode::Unknown, ""},
        {"; filename=orphan.txt", mimepp::DispositionCode::None, "orphan.txt"},
    };
    for (const Case& c : cases) {
        mimepp::DispositionType disposition;
        disposition.SetText(c.text);
        EXPECT_EQ(static_cast<int>(disposition.TypeCode()), static_cast<int>(c.code)) << c.text;
        EXPECT_EQ(disposition.GetFilename(), c.filename) << c.text;
    }
}

// Flattens a mailbox into four strings so cases can be compared with == and printed in failure
// messages.
struct ReadMailbox {
    std::string name, route, local, domain;
    bool operator==(const ReadMailbox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadMailbox& m) {
    return out << "[" << m.name << "|" << m.route << "|" << m.local << "|" << m.domain << "]";
}

ReadMailbox Read(const mimepp::Mailbox& mailbox) {
    // DecodedText turns encoded words in the display name back into UTF-8, so cases state names as
    // a reader sees them.
    return {mailbox.DisplayName().DecodedText(), mailbox.Route().Str(), mailbox.LocalPart().Str(),
            mailbox.Domain().Str()};
}

// Cases cover a quoted comma, comments around a mailbox that do not become its name, and two
// adjacent encoded words joined with the white space between them dropped. Further cases cover a
// source route, a group followed by a mailbox, an empty group, empty list items, a quoted local
// part kept with its quotes, a missing domain, and an unterminated quote that swallows the rest as
// local part.
TEST(AddressList, ParsesMailboxesAndGroups) {
    struct Case {
        std::string text;
        std::vector<std::vector<ReadMailbox>> addresses;  // a group holds several mailboxes
        std::vector<std::string> groups;
    } cases[] = {
        {"\"Smith, John\" <john@example.com>, John Q. Public <jqp@example.com>",
         {{{"Smith, John", "", "john", "example.com"}}, {{"John Q. Public", "", "jqp", "example.com"}}},
         {"", ""}},
        {"plain@example.com, (comment) other@example.com (Other)",
         {{{"", "", "plain", "example.com"}}, {{"", "", "other", "example.com"}}},
         {"", ""}},
        {"=?UTF-8?Q?M=C3=BCller=2C?= =?UTF-8?Q?_Hans?= <hans@example.com>",
         {{{"M\xc3\xbcller, Hans", "", "hans", "example.com"}}},
         {""}},
        {"<@relay.example:user@example.com>", {{{"", "@relay.example", "user", "example.com"}}}, {""}},
        {"Team: a@example.com, \"B, C\" <b@example.com>;, d@example.com",
         {{{"", "", "a", "example.com"}, {"B, C", "", "b", "example.com"}}, {{"", "", "d", "example.com"}}},
         {"Team", ""}},
        {"Empty Group:;", {{}}, {"Empty Group"}},
        {" , ,x@y,, ", {{{"", "", "x", "y"}}}, {""}},
        {"\"john..doe\"@example.com", {{{"", "", "\"john..doe\"", "example.com"}}}, {""}},
        {"Name <no-domain>", {{{"Name", "", "no-domain", ""}}}, {""}},
        {"\"unterminated <x@y>", {{{"", "", "\"unterminated <x@y>", ""}}}, {""}},
    };
    for (const Case& c : cases) {
        mimepp::AddressList list;
        list.SetText(c.text);
        std::vector<std::vector<ReadMailbox>> addresses;
        std::vector<std::string> groups;
        for (size_t i = 0; i < list.NumAddresses(); ++i) {
            std::vector<ReadMailbox> mailboxes;
            // An address is read as either a Group or a Mailbox; the reference dynamic_cast below
            // throws std::bad_cast if it is neither.
            if (auto* group = dynamic_cast<mimepp::Group*>(&list.AddressAt(i))) {
                groups.push_back(group->GroupName().Str());
                for (size_t j = 0; j < group->MailboxList().NumMailboxes(); ++j) {
                    mailboxes.push_back(Read(group->MailboxList().MailboxAt(j)));
                }
            } else {
                // The empty placeholder keeps groups aligned with addresses, one entry per
                // address.
                groups.emplace_back();
                mailboxes.push_back(Read(dynamic_cast<mimepp::Mailbox&>(list.AddressAt(i))));
            }
            addresses.push_back(mailboxes);
        }
        EXPECT_EQ(addresses, c.addresses) << c.text;
        EXPECT_EQ(groups, c.groups) << c.text;
    }
}

// Each mailbox gets raw parts that would break the list if written as they stand. The written form
// quotes local parts holding specials, escaping the inner quote, and writes a domain with a space
// or ">" as a bracketed literal. It keeps an existing literal and quotes a name holding a control
// byte, while "john..doe" stays unquoted.
TEST(Mailbox, DamagedAddressPartsCannotSwallowTheFollowingAddresses) {
    struct Case {
        std::string name, local, domain;
        std::string written;
    } cases[] = {
        {"", "john.q.public", "example.com", "<john.q.public@example.com>"},
        {"", "john..doe", "example.com", "<john..doe@example.com>"},
        {"", "\"quoted local\"", "example.com", "<\"quoted local\"@example.com>"},
        {"", "john \"jack", "example.com", "<\"john \\\"jack\"@example.com>"},
        {"", "a,b>c", "example.com", "<\"a,b>c\"@example.com>"},
        {"", "x", "exa mple>com", "<x@[exa mple>com]>"},
        {"", "x", "[10.0.0.1]", "<x@[10.0.0.1]>"},
        {"Bell\x07Ring", "x", "example.com", "\"Bell\x07Ring\" <x@example.com>"},
    };
    for (const Case& c : cases) {
        mimepp::Message message;
        // Reply-To serves as the address list here, as the written text shows.
        mimepp::AddressList& to = message.Headers().ReplyTo();
        auto damaged = std::make_unique<mimepp::Mailbox>();
        // An empty display name writes no name, so those cases begin with "<".
        damaged->SetDisplayName(c.name, "UTF-8");
        damaged->SetLocalPart(c.local);
        damaged->SetDomain(c.domain);
        to.AddAddress(std::move(damaged));
        auto next = std::make_unique<mimepp::Mailbox>();
        next->SetLocalPart("next");
        next->SetDomain("example.com");
        to.AddAddress(std::move(next));
        message.Assemble();
        EXPECT_EQ(message.AsString(), "Reply-To: " + c.written + ", <next@example.com>\r\n\r\n");

        // Reading the written text back must give two addresses, showing that the damaged one did
        // not absorb "next", and must return the display name unchanged.
        mimepp::AddressList parsed;
        parsed.SetText(c.written + ", <next@example.com>");
        // ASSERT stops the case before AddressAt(1) when the list did not split into two.
        ASSERT_EQ(parsed.NumAddresses(), 2u) << c.written;
        EXPECT_EQ(dynamic_cast<mimepp::Mailbox&>(parsed.AddressAt(1)).LocalPart(), "next");
        EXPECT_EQ(dynamic_cast<mimepp::Mailbox&>(parsed.AddressAt(0)).DisplayName().DecodedText(), c.name);
    }
}

// A rebuilt address list whose names held a line break or white space at either end reads back as it
// was written: the break is a space, unquoted ends lose their white space, a group without a name
// keeps its members, and rebuilding that gives the same text.
TEST(AddressList, NamesWithLineBreaksOrBlankEndsAreWrittenSoTheyRebuildStably) {
    // Parses a To header and marks every address modified, so Assemble rebuilds it from its parts
    // rather than reusing the read text. Returns the whole assembled message.
    auto rebuilt = [](const std::string& value) {
        mimepp::Message message;
        message.FromString("To: " + value + "\r\n\r\n");
        message.Parse();
        auto& to = dynamic_cast<mimepp::AddressList&>(message.Headers().FieldBodyByName("To"));
        for (size_t i = 0; i < to.NumAddresses(); ++i) {
            to.AddressAt(i).SetModified();
        }
        message.Assemble();
        return message.AsString().Str();
    };
    // The first case is a quoted lone line break followed by a stray "<", which leaves the field
    // empty.
    struct Case {
        std::string value, written;
    } cases[] = {
        {"\"\r\"<", "To: \r\n\r\n"},
        {"\"a\rb\" <x@y>", "To: a b <x@y>\r\n\r\n"},
        {"\"a\r,b\" <x@y>", "To: \"a ,b\" <x@y>\r\n\r\n"},
        {"\"g\rh\": <x@y>;", "To: g h: <x@y>;\r\n\r\n"},
        {"\"g\r\n \": <x@y>;", "To: g: <x@y>;\r\n\r\n"},
        {"\" Team A \": <x@y>;", "To: Team A: <x@y>;\r\n\r\n"},
        {"\" , \": <x@y>;", "To: \" , \": <x@y>;\r\n\r\n"},
        {"\" \": <a@b.c>, <d@e.f>;, g@h.i", "To: <a@b.c>, <d@e.f>, <g@h.i>\r\n\r\n"},
    };
    for (const Case& c : cases) {
        std::string once = rebuilt(c.value);
        EXPECT_EQ(once, c.written) << c.value;
        // substr(4, size − 8) drops "To: " and the closing "\r\n\r\n", so "To: a b <x@y>\r\n\r\n"
        // is fed back as "a b <x@y>"; a second rebuild must not change it.
        EXPECT_EQ(rebuilt(once.substr(4, once.size() - 8)), once) << c.value;
    }
}

// Assignment copies name, local part and domain into the Sender field, which stays in the message
// as the assembled text shows, while the source mailbox keeps no parent.
TEST(Mailbox, AssignmentTakesOverThePartsAndKeepsThePlaceInTheTree) {
    mimepp::Message message;
    message.Headers().Sender().SetText("Old <old@example.com>");
    mimepp::Mailbox replacement;
    replacement.SetDisplayName("New Name", "UTF-8");
    replacement.SetLocalPart("new");
    replacement.SetDomain("example.com");
    message.Headers().Sender() = replacement;
    message.Assemble();
    EXPECT_EQ(message.AsString(), "Sender: New Name <new@example.com>\r\n\r\n");
    EXPECT_EQ(replacement.Parent(), nullptr);
}

}  // namespace
