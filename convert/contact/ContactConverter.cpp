/*
 * Reads a contact or distribution list message into a ContactRecord and finds its picture
 * attachment. ToContact resolves the named address properties into tags, and PropertySet merges
 * them with ordinary tags into one fixed-order array. All values are read at once and wrapped in
 * ContactValues, whose positions the Prop constants and kTextSources index. Plain texts, e-mail
 * addresses, file-as, birthday and notes are then filled in turn, and lists also get their
 * members, with unreadable ones reported through invalidMembers. FindContactPicture works on its
 * own and only walks the attachment table.
 */
#include "convert/contact/ContactConverter.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "base/FileTime.h"
#include "convert/address/AddressResolver.h"
#include "convert/body/BodyRetrieval.h"
#include "convert/contact/ListMembers.h"
#include "mapi/MapiMailItem.h"
#include "mapi/Message.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

namespace {

// The named properties of a contact (PSETID_Address), in the order their tags join the property
// set: the e-mail addresses (address, entry id, type, display name), file-under text and choice, the
// work address, the user fields, the list's one-off members, the instant messaging address, and the
// local birthday current Outlook versions write beside PR_BIRTHDAY.
struct NamedContactProperty {
    // The name id within PSETID_Address, which GetIDsFromNames turns into a property id.
    uint32_t id;
    // The type put into the tag the store returns; GetProps is asked for that type.
    uint16_t type;
};
// Entry i is what PropertySet inserts as n(i), so reordering this array shifts the positions used
// everywhere below.
constexpr std::array<NamedContactProperty, 26> kNamedProperties = {{
    {0x8083, PT_UNICODE}, {0x8085, PT_BINARY},  {0x8082, PT_UNICODE}, {0x8084, PT_UNICODE},
    {0x8093, PT_UNICODE}, {0x8095, PT_BINARY},  {0x8092, PT_UNICODE}, {0x8094, PT_UNICODE},
    {0x80A3, PT_UNICODE}, {0x80A5, PT_BINARY},  {0x80A2, PT_UNICODE}, {0x80A4, PT_UNICODE},
    {0x8005, PT_UNICODE}, {0x8006, PT_LONG},    {0x8046, PT_UNICODE}, {0x8049, PT_UNICODE},
    {0x8048, PT_UNICODE}, {0x8047, PT_UNICODE}, {0x8045, PT_UNICODE}, {0x804F, PT_UNICODE},
    {0x8050, PT_UNICODE}, {0x8051, PT_UNICODE}, {0x8052, PT_UNICODE}, {0x8054, PT_MV_BINARY},
    {0x8062, PT_UNICODE}, {0x80DE, PT_SYSTIME},
}};
// A tag no property carries: what a name the store does not know reads as.
constexpr uint32_t kNoProperty = 1;

// Positions in the property set.
namespace Prop {
// These are indexes into the array PropertySet returns. Email1 = 3 is n(0), FileUnderChoice = 16
// is n(13), Birthday = 48 is PR_BIRTHDAY, and PersonalHomePage and Nickname follow as 56 and 57.
enum : size_t {
    Email1 = 3,  // address, entry id, type, display name
    Email2 = 7,
    Email3 = 11,
    FileUnderText = 15,
    FileUnderChoice = 16,
    Birthday = 48,
    ListMembers = 53,
    ImAddress = 54,
    BirthdayLocal = 55,
    PersonalHomePage,
    Nickname
};
}  // namespace Prop

// Where each plain text property of the set goes (by its position); the rest have rules of their
// own.
struct TextSource {
    // Index into the property set.
    size_t position;
    // The ContactSlot the text is stored under.
    size_t slot;
};
// The positions left out (the e-mail quartets 3–14, file-as 15–16, 48, 53 and 55) go through
// EmailAddress, SetFileAs, Birthday and SetListMembers instead.
constexpr std::array<TextSource, 41> kTextSources = {{
    {0, ContactSlot::CallbackPhone},
    {1, ContactSlot::CarPhone},
    {2, ContactSlot::Company},
    {17, ContactSlot::FirstName},
    {18, ContactSlot::HomeCity},
    {19, ContactSlot::HomeCountry},
    {20, ContactSlot::HomeFax},
    {21, ContactSlot::HomePhone},
    {22, ContactSlot::HomePhone2},
    {23, ContactSlot::HomePostalCode},
    {24, ContactSlot::HomeState},
    {25, ContactSlot::HomeStreet},
    {26, ContactSlot::JobTitle},
    {27, ContactSlot::LastName},
    {28, ContactSlot::MiddleName},
    {29, ContactSlot::MobilePhone},
    {30, ContactSlot::NamePrefix},
    {31, ContactSlot::NameSuffix},
    {32, ContactSlot::OtherCity},
    {33, ContactSlot::OtherCountry},
    {34, ContactSlot::OtherFax},
    {35, ContactSlot::OtherPhone},
    {36, ContactSlot::OtherPostalCode},
    {37, ContactSlot::OtherState},
    {38, ContactSlot::OtherStreet},
    {39, ContactSlot::Pager},
    {40, ContactSlot::WorkCity},
    {41, ContactSlot::WorkCountry},
    {42, ContactSlot::WorkFax},
    {43, ContactSlot::WorkPhone},
    {44, ContactSlot::WorkPostalCode},
    {45, ContactSlot::WorkState},
    {46, ContactSlot::WorkStreet},
    {47, ContactSlot::WorkUrl},
    {49, ContactSlot::UserField1},
    {50, ContactSlot::UserField2},
    {51, ContactSlot::UserField3},
    {52, ContactSlot::UserField4},
    {Prop::ImAddress, ContactSlot::ImAddress1},
    {Prop::PersonalHomePage, ContactSlot::HomeUrl},
    {Prop::Nickname, ContactSlot::Nickname},
}};

// A list always gets this file-as code. FileAsChoice yields the same string for -1, and in both
// cases SetFileAs writes "8:" followed by a name.
constexpr int32_t kListFileAs = 8;
// Used in place of an empty file-under text.
constexpr std::string_view kNoName = "NO_NAME";
// Compared exactly, case included, with each attachment's long file name.
constexpr std::string_view kPictureNames[] = {"ContactPicture.jpg", "AttachPicture.jpg"};

// The property set: ordinary tags and the named ones looked up on the message.
SPropTagArray PropertySet(const SPropTagArray& named) {
    // A name the store returned with type PT_ERROR becomes kNoProperty, which ContactValues::At
    // treats as absent; any other id gets the type listed for it.
    auto n = [&](size_t index) {
        uint32_t id = named[index];
        return PROP_TYPE(id) == PT_ERROR ? kNoProperty : CHANGE_PROP_TYPE(id, kNamedProperties[index].type);
    };
    return {PR_CALLBACK_TELEPHONE_NUMBER_W,
            PR_CAR_TELEPHONE_NUMBER_W,
            PR_COMPANY_NAME_W,
            n(0),
            n(1),
            n(2),
            n(3),
            n(4),
            n(5),
            n(6),
            n(7),
            n(8),
            n(9),
            n(10),
            n(11),
            n(12),
            n(13),
            PR_GIVEN_NAME_W,
            PR_HOME_ADDRESS_CITY_W,
            PR_HOME_ADDRESS_COUNTRY_W,
            PR_HOME_FAX_NUMBER_W,
            PR_HOME_TELEPHONE_NUMBER_W,
            PR_HOME2_TELEPHONE_NUMBER_W,
            PR_HOME_ADDRESS_POSTAL_CODE_W,
            PR_HOME_ADDRESS_STATE_OR_PROVINCE_W,
            PR_HOME_ADDRESS_STREET_W,
            PR_TITLE_W,
            PR_SURNAME_W,
            PR_MIDDLE_NAME_W,
            PR_MOBILE_TELEPHONE_NUMBER_W,
            PR_DISPLAY_NAME_PREFIX_W,
            PR_GENERATION_W,
            PR_OTHER_ADDRESS_CITY_W,
            PR_OTHER_ADDRESS_COUNTRY_W,
            PR_PRIMARY_FAX_NUMBER_W,
            PR_OTHER_TELEPHONE_NUMBER_W,
            PR_OTHER_ADDRESS_POSTAL_CODE_W,
            PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W,
            PR_OTHER_ADDRESS_STREET_W,
            PR_PAGER_TELEPHONE_NUMBER_W,
            n(14),
            n(15),
            PR_BUSINESS_FAX_NUMBER_W,
            PR_BUSINESS_TELEPHONE_NUMBER_W,
            n(16),
            n(17),
            n(18),
            PR_BUSINESS_HOME_PAGE_W,
            PR_BIRTHDAY,
            n(19),
            n(20),
            n(21),
            n(22),
            n(23),
            n(24),
            n(25),
            PR_PERSONAL_HOME_PAGE_W,
            PR_NICKNAME_W};
}

// The values GetProps gave, each only when it came back with the tag asked for.
class ContactValues {
  public:
    ContactValues(SPropTagArray tags, std::vector<SPropValue> values)
        : tags_(std::move(tags)), values_(std::move(values)) {}

    // A value counts only when its position exists, a real tag was asked for and the returned tag
    // equals it. A property that came back with another tag or type reads as absent.
    const SPropValue* At(size_t position) const {
        if (position >= values_.size() || tags_[position] == kNoProperty ||
            values_[position].ulPropTag != tags_[position]) {
            return nullptr;
        }
        return &values_[position];
    }
    std::optional<std::string> Text(size_t position) const {
        const SPropValue* value = At(position);
        // Empty texts are kept; only absent values give nullopt.
        return value ? std::optional<std::string>(value->AsText()) : std::nullopt;
    }

  private:
    SPropTagArray tags_;
    std::vector<SPropValue> values_;
};

// Compares byte by byte after std::tolower, so characters match across case only when the current
// C locale folds them.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// E-mail address `first` (its address, entry id, type and display name) as it is sent.
std::optional<std::string> EmailAddress(const ContactValues& values, size_t first,
                                        AddressResolver& addresses) {
    // first is the address, and first + 1, + 2 and + 3 hold the entry id, type and display name,
    // so Email2 = 7 reads positions 7 to 10. Both address and type must be present.
    std::optional<std::string> address = values.Text(first);
    std::optional<std::string> type = values.Text(first + 2);
    if (!address || !type) {
        return std::nullopt;
    }
    // SMTP and ZARID match in any case and pass through. EX must match exactly, and every other
    // type gives no address.
    if (EqualsIgnoringCase(*type, "SMTP") || EqualsIgnoringCase(*type, "ZARID")) {
        return address;
    }
    if (*type != "EX") {
        return std::nullopt;
    }
    const SPropValue* entryId = values.At(first + 1);
    // An absent entry id is passed as an empty string.
    SenderAddress exchange{*type, *address, entryId ? entryId->AsBinary() : std::string()};
    if (std::optional<std::string> smtp = addresses.Resolve(exchange)) {
        return smtp;
    }
    // When the resolver finds no SMTP address, the display name is used instead, and it may itself
    // be absent.
    return values.Text(first + 3);
}

// Codes outside these six give nullopt, and SetFileAs then writes nothing.
std::optional<std::string> FileAsChoice(int32_t code) {
    switch (code) {
        case 14870:
            return "3";
        case 32791:
            return "1";
        case 32792:
            return "6";
        case 32793:
            return "4";
        case 32823:
            return "2";
        case -1:
            return "8";
        default:
            return std::nullopt;
    }
}

void SetFileAs(ContactRecord& record, const ContactValues& values, bool list) {
    std::optional<std::string> text = values.Text(Prop::FileUnderText);
    if (!text) {
        return;
    }
    const SPropValue* choice = values.At(Prop::FileUnderChoice);
    // A list gets kListFileAs whatever its choice. For a contact, a missing choice or an unknown
    // code leaves FileAs unset.
    std::optional<std::string> code =
        list ? std::to_string(kListFileAs) : (choice ? FileAsChoice(choice->AsLong()) : std::nullopt);
    if (!code) {
        return;
    }
    // Codes other than 8 are stored bare; 8 carries the name after a colon.
    if (*code != std::to_string(kListFileAs)) {
        record.Set(ContactSlot::FileAs, *code);
        return;
    }
    // A list with text "Team" gets FileAs "8:Team" and nickname "Team"; a contact whose choice
    // maps to 8 gets only the FileAs.
    std::string name = text->empty() ? std::string(kNoName) : *text;
    record.Set(ContactSlot::FileAs, "8:" + name);
    if (list) {
        record.Set(ContactSlot::Nickname, name);
    }
}

std::string DateText(const struct tm& date) {
    // tm_year counts from 1900 and tm_mon from 0, so year 99, month 0, day 5 gives "1999-01-05".
    return fmt::format("{:4d}-{:02d}-{:02d}", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}

// The contact's own local birthday is midnight of the date, written as if in UTC; PR_BIRTHDAY is
// the instant that midnight was where the contact was written, read here in the process's zone.
std::optional<std::string> Birthday(const ContactValues& values) {
    struct tm date = {};
    // The local birthday wins whenever it is present. If gmtime_r fails on it, no birthday is
    // returned and PR_BIRTHDAY is not tried.
    if (const SPropValue* local = values.At(Prop::BirthdayLocal)) {
        time_t seconds = FileTime::ToUnixSeconds(local->AsInt64());
        return gmtime_r(&seconds, &date) ? std::optional<std::string>(DateText(date)) : std::nullopt;
    }
    if (const SPropValue* birthday = values.At(Prop::Birthday)) {
        time_t seconds = FileTime::ToUnixSeconds(birthday->AsInt64());
        return localtime_r(&seconds, &date) ? std::optional<std::string>(DateText(date)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> Notes(const Message& message) {
    // Without a text body, no retrieval is attempted.
    if (!message.HasTextBody()) {
        return std::nullopt;
    }
    MapiMailItem item(message);
    std::optional<std::string> body = GetTextBody(item);
    if (!body) {
        return std::nullopt;
    }
    bool blank = true;
    // Control characters other than CR and LF, tab included, become spaces in place. blank stays
    // true only while every character is a space, CR or LF.
    for (char& c : *body) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') {
            c = ' ';
        }
        blank = blank && (c == ' ' || c == '\r' || c == '\n');
    }
    // An empty body also counts as blank and yields no notes.
    return blank ? std::nullopt : body;
}

void SetListMembers(ContactRecord& record, const Message& message, const ContactValues& values,
                    AddressResolver& addresses, std::string& invalidMembers) {
    ListMembers members;
    const SPropValue* entryIds = values.At(Prop::ListMembers);
    // Without an entry-id list or a session, the default ListMembers is used, and Dlist and Type
    // are still written.
    if (entryIds != nullptr && message.Session() != nullptr) {
        members = ReadListMembers(*message.Session(), entryIds->AsBinaryList(), addresses);
    }
    record.Set(ContactSlot::Dlist, members.dlist);
    record.Set(ContactSlot::Type, std::string(kGroupType));
    // Overwrites the value ToContact cleared at its start.
    invalidMembers = members.invalid;
}

}  // namespace

ContactRecord ToContact(const Message& message, AddressResolver& addresses, std::string& invalidMembers) {
    // Cleared first so that every early return leaves it empty.
    invalidMembers.clear();
    ContactRecord record;
    IMessage* item = message.Get();
    // Each failure below returns the record as it is so far, which is still empty.
    if (item == nullptr) {
        return record;
    }
    SPropValue messageClass;
    // The message counts as a list only when its class reads exactly ipm.distlist in any case; a
    // failed read or a longer class makes it a contact.
    bool list = !FAILED(HrGetOneProp(*item, PR_MESSAGE_CLASS_W, messageClass)) &&
                EqualsIgnoringCase(messageClass.AsText(), "ipm.distlist");

    std::vector<MAPINAMEID> names;
    for (const NamedContactProperty& property : kNamedProperties) {
        names.push_back(MAPINAMEID::Id(PSETID_Address, property.id));
    }
    SPropTagArray named;
    // MAPI_CREATE asks the store to map names it does not know yet. A result count other than the
    // 26 asked for is treated as failure.
    HRESULT hr = item->GetIDsFromNames(names, MAPI_CREATE, named);
    if (FAILED(hr) || named.size() != names.size()) {
        LogLine("%s. GetIDsFromNames() failed, hr: %x", "Tarvik::MAPI::Message::ToContact",
                static_cast<unsigned>(hr));
        return record;
    }
    SPropTagArray tags = PropertySet(named);
    std::vector<SPropValue> read;
    // One GetProps call reads the whole set; if it fails, the record stays empty.
    if (FAILED(item->GetProps(tags, MAPI_UNICODE, read))) {
        return record;
    }
    ContactValues values(std::move(tags), std::move(read));

    for (const TextSource& source : kTextSources) {
        // A list's nickname is its file-as name.
        if (list && source.slot == ContactSlot::Nickname) {
            continue;
        }
        if (std::optional<std::string> text = values.Text(source.position)) {
            record.Set(source.slot, std::move(*text));
        }
    }
    constexpr std::array<std::pair<size_t, size_t>, 3> kEmails = {{{Prop::Email1, ContactSlot::Email},
                                                                  {Prop::Email2, ContactSlot::Email2},
                                                                  {Prop::Email3, ContactSlot::Email3}}};
    // Each quartet fills its slot only when EmailAddress yields something.
    for (auto [first, slot] : kEmails) {
        if (std::optional<std::string> address = EmailAddress(values, first, addresses)) {
            record.Set(slot, std::move(*address));
        }
    }
    SetFileAs(record, values, list);
    if (std::optional<std::string> birthday = Birthday(values)) {
        record.Set(ContactSlot::Birthday, std::move(*birthday));
    }
    if (std::optional<std::string> notes = Notes(message)) {
        record.Set(ContactSlot::Notes, std::move(*notes));
    }
    if (list) {
        // Only lists get Dlist, Type and the invalid-member text.
        SetListMembers(record, message, values, addresses, invalidMembers);
    }
    return record;
}

std::unique_ptr<IStream> FindContactPicture(const Message& message) {
    IMessage* item = message.Get();
    std::unique_ptr<IMAPITable> table;
    // Without a message or an attachment table, there is no picture.
    if (item == nullptr || FAILED(item->GetAttachmentTable(MAPI_UNICODE, table))) {
        return nullptr;
    }
    SPropTagArray columns = {PR_ATTACH_NUM, PR_ATTACH_SIZE, PR_ATTACH_LONG_FILENAME_W};
    SRowSet rows;
    if (FAILED(HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows))) {
        return nullptr;
    }
    for (const SRow& row : rows) {
        const SPropValue* number = row.Find(PR_ATTACH_NUM);
        const SPropValue* name = row.Find(PR_ATTACH_LONG_FILENAME_W);
        // Rows that lack a number or a long file name, or whose name is not one of the picture
        // names, are skipped.
        if (number == nullptr || name == nullptr ||
            std::find(std::begin(kPictureNames), std::end(kPictureNames), name->AsText()) ==
                std::end(kPictureNames)) {
            continue;
        }
        std::unique_ptr<IAttach> attachment;
        std::unique_ptr<IStream> stream;
        // The first matching attachment whose data stream opens is returned; if opening fails, the
        // search goes on with the next row.
        if (!FAILED(item->OpenAttach(static_cast<uint32_t>(number->AsLong()), 0, attachment)) &&
            !FAILED(attachment->OpenProperty(PR_ATTACH_DATA_BIN, 0, stream))) {
            return stream;
        }
    }
    // nullptr when no row yields a stream.
    return nullptr;
}

}  // namespace Tarvik::MAPI
