// List members: the session opens one-off entry ids and contacts' addresses as mail users, and the
// "dlist" text reads back (as an RFC 822 address list) as exactly the members written into it.

#include "convert/contact/ListMembers.h"

#include <gtest/gtest.h>

#include "convert/address/AddressResolver.h"
#include "mapi/FolderIterator.h"
#include "mapi/MessageIterator.h"
#include "mapi/Session.h"
#include "mapi/Store.h"
#include "mapi/TemporaryProfile.h"
#include "mapi/platform/AddressEntries.h"
#include "mapi/platform/PropTags.h"
#include "mime/AddressListParser.h"
#include "tests/convert/contact/ContactFixture.h"
#include "tests/support/TestSupport.h"

using namespace Tarvik::MAPI;

namespace {

// One list member as written into a dlist: a display name, which may be empty, and an address.
struct Member {
    std::string name;
    std::string address;
};

// The member names include commas, quotes, backslashes, parentheses, non-ASCII letters, colons,
// semicolons and angle brackets, so MemberText must quote or escape whatever would split or alter
// an address. Parsing the joined text must give exactly one extent per member. Each extent, parsed
// alone as a mailbox, must return the same display name and local-part@domain.
TEST(ListMembers, EachMemberReadsBackAsOneAddressWithItsName) {
    const std::vector<Member> members = {
        {"Doe, John", "john@example.com"},
        {"Jim \"Jimbo\" Beam", "jim@example.com"},
        {"Back\\slash", "back@example.com"},
        {"A. N. Other (work)", "other@example.com"},
        {"Plain Name", "plain@example.com"},
        {"Zoë Ünicode", "zoe@example.com"},
        {"Colon: and; semicolon <angle>", "colon@example.com"},
        {"", "bare@example.com"},
    };
    std::string dlist;
    for (const Member& member : members) {
        dlist += (dlist.empty() ? "" : ",") + MemberText(member.name, member.address);
    }
    mimepp::AddressListParser list(dlist);
    std::vector<mimepp::AddressListParser::Extent> extents = list.Addresses(false);
    ASSERT_EQ(extents.size(), members.size()) << dlist;
    for (size_t i = 0; i < members.size(); ++i) {
        mimepp::AddressListParser one(
            std::string_view(dlist).substr(extents[i].begin, extents[i].end - extents[i].begin));
        mimepp::AddressListParser::MailboxParts parts = one.Mailbox();
        EXPECT_EQ(parts.displayName, members[i].name) << dlist;
        EXPECT_EQ(parts.localPart + "@" + parts.domain, members[i].address) << dlist;
    }
    // A name that needs no quoting is written bare before the angle address. An empty address
    // leaves only the name, with no brackets.
    EXPECT_EQ(MemberText("Plain Name", "plain@example.com"), "Plain Name <plain@example.com>");
    EXPECT_EQ(MemberText("No Address", ""), "No Address");
}

// Encoding then decoding keeps every field of a one-off id. It also keeps every field of a wrapped
// contact id for email indexes 0, 1 and 2, and for a list.
TEST(ListMembers, EntryIdsRoundTrip) {
    mapipst::OneOffAddress person{"Doe, Jane", "SMTP", "jane@example.com"};
    std::optional<mapipst::OneOffAddress> decoded =
        mapipst::DecodeOneOffEntryId(mapipst::EncodeOneOffEntryId(person));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->displayName, person.displayName);
    EXPECT_EQ(decoded->addressType, person.addressType);
    EXPECT_EQ(decoded->address, person.address);
    for (int email = 0; email < 3; ++email) {
        std::optional<mapipst::WrappedContactId> wrapped =
            mapipst::DecodeWrappedContactId(mapipst::EncodeWrappedContactId({"contact-id", false, email}));
        ASSERT_TRUE(wrapped);
        EXPECT_EQ(wrapped->contactEntryId, "contact-id");
        EXPECT_EQ(wrapped->emailIndex, email);
    }
    // The type byte: a store's message (0x80), the address's number, a contact (3) or a list (4).
    EXPECT_EQ(mapipst::EncodeWrappedContactId({"c", false, 1})[20], '\x93');
    EXPECT_EQ(mapipst::EncodeWrappedContactId({"l", true, std::nullopt})[20], '\x84');
    std::optional<mapipst::WrappedContactId> list =
        mapipst::DecodeWrappedContactId(mapipst::EncodeWrappedContactId({"list-id", true, std::nullopt}));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isList);
    // Thirty 0x01 bytes are not accepted as a one-off id, so decoding returns nothing.
    EXPECT_FALSE(mapipst::DecodeOneOffEntryId(std::string(30, '\x01')));
}

// Writes one contact, Carol, into a fresh PST, opens it under a temporary profile and logs a
// session on to it. Carol has a first address with its own type and display name, and a second
// address with neither. TearDown removes the profile and then uninitialises MAPI, the reverse of
// SetUp.
class SessionEntries : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TVKIMPORT_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        MAPIInitialize(0);
        // The expectations below show the first three named properties acting as the first
        // address's address, type and display name, and 0x8093 acting as the second address.
        nlohmann::json messages = {
            {{"class", "IPM.Contact"},
             {"subject", "Carol"},
             {"properties",
              {{"PR_DISPLAY_NAME", "Carol Contact"},
               {"named:PSETID_Address:0x8083:PT_UNICODE", "carol@example.com"},
               {"named:PSETID_Address:0x8082:PT_UNICODE", "SMTP"},
               {"named:PSETID_Address:0x8084:PT_UNICODE", "Carol (carol@example.com)"},
               {"named:PSETID_Address:0x8093:PT_UNICODE", "carol@home.example.com"}}}}};
        ContactFixture::WriteContactsPst(messages, dir_ / "entries.pst");
        profile_ = CreateTemporaryProfile((dir_ / "entries.pst").string(), true).value_or("");
        session_.Logon(profile_);
        session_.OpenDefaultStore(store_);
    }
    void TearDown() override {
        DeleteTemporaryProfile(profile_);
        MAPIUninitialize();
        unsetenv("TVKIMPORT_REGISTRY");
    }

    // Searches depth-first from the root and stops at the first folder named Contacts, even if it
    // is empty. Returns that folder's first item id, or an empty id. The time and key that
    // GetNextIds fills are ignored.
    EntryId ContactEntryId() {
        Folder root;
        store_.OpenRootFolder(root);
        std::function<EntryId(const Folder&)> find = [&](const Folder& folder) -> EntryId {
            if (folder.Name() == "Contacts") {
                MessageIterator items;
                folder.GetMessageIterator(items);
                EntryId id;
                uint64_t time = 0;
                std::string key;
                return items.GetNextIds(id, time, key) ? id : EntryId();
            }
            FolderIterator folders;
            folder.GetFolderIterator(folders);
            for (Folder child; folders.GetNext(child);) {
                // An empty id means the subtree had no Contacts folder, so the search moves on to
                // the next child.
                if (EntryId id = find(child); !id.empty()) {
                    return id;
                }
            }
            return {};
        };
        return find(root);
    }

    // PR_OBJECT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS of what the id opens, or the
    // failure.
    std::string Open(const EntryId& id) {
        // Output looks like "6|name|type|address". A property the object lacks shows as "-". A
        // failed OpenEntry gives "failed " followed by the HRESULT in decimal.
        uint32_t type = 0;
        std::unique_ptr<IMAPIProp> object;
        HRESULT hr = session_.Get()->OpenEntry(id, 0, type, object);
        if (FAILED(hr)) {
            return "failed " + std::to_string(hr);
        }
        std::string described = std::to_string(type);
        for (uint32_t tag : {PR_DISPLAY_NAME_W, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W}) {
            SPropValue value;
            described +=
                "|" + (FAILED(HrGetOneProp(*object, tag, value)) ? std::string("-") : value.AsText());
        }
        return described;
    }

    TestSupport::TempDir dir_;
    std::string profile_;
    Session session_;
    Store store_;
};

// 6 is MAPI_MAILUSER. Index 0 of Carol uses the contact's own display name and type for that
// address. Index 2 names an address Carol lacks, so the open reports not found. Text that is no
// entry id is reported as an invalid entry id.
TEST_F(SessionEntries, OneOffAndWrappedContactIdsOpenAsMailUsers) {
    EXPECT_EQ(Open(mapipst::EncodeOneOffEntryId({"Doe, John", "SMTP", "john@example.com"})),
              "6|Doe, John|SMTP|john@example.com");
    EntryId contact = ContactEntryId();
    ASSERT_FALSE(contact.empty());
    EXPECT_EQ(Open(mapipst::EncodeWrappedContactId({contact, false, 0})),
              "6|Carol (carol@example.com)|SMTP|carol@example.com");
    // The second address has no type or display name of its own.
    EXPECT_EQ(Open(mapipst::EncodeWrappedContactId({contact, false, 1})),
              "6|Carol Contact|SMTP|carol@home.example.com");
    EXPECT_EQ(Open(mapipst::EncodeWrappedContactId({contact, false, 2})),
              "failed " + std::to_string(MAPI_E_NOT_FOUND));
    EXPECT_EQ(Open(std::string("not an entry id")), "failed " + std::to_string(MAPI_E_INVALID_ENTRYID));

    // The three ids are resolved offline. The wrapped id becomes Carol's member text. The
    // "garbage" id ends up in neither dlist nor invalid. The one-off with an empty address is
    // listed as invalid under its display name.
    DirectoryAccess noDirectory;
    AddressResolver offline(noDirectory, false);
    ListMembers members =
        ReadListMembers(*session_.Get(),
                        {mapipst::EncodeWrappedContactId({contact, false, 0}), std::string("garbage"),
                         mapipst::EncodeOneOffEntryId({"Nobody", "SMTP", ""})},
                        offline);
    // The display name comes out quoted here, whereas a plain name is written bare.
    EXPECT_EQ(members.dlist, "\"Carol (carol@example.com)\" <carol@example.com>");
    EXPECT_EQ(members.invalid, "Nobody");
}

}  // namespace
