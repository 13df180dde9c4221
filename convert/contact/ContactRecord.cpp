/*
 * Maps each ContactSlot to its server attribute name through a table kept in enum order, counts
 * UTF-8 characters for the content size, and turns a filled ContactRecord into the attribute map.
 * Set is the one place that both stores a slot and grows contentSize, so a value written straight
 * into slots is not counted. ContactAttributes reads the slots afterwards and leaves out the
 * ContentSize slot and any blank value. IsList tells a distribution list by its Type slot alone.
 */
#include "convert/contact/ContactRecord.h"

#include <algorithm>
#include <cctype>

#include "base/Utf8.h"

namespace Tarvik::MAPI {

namespace {

// One name per ContactSlot value, in the same order, so slot N's attribute is entry N:
// ContactSlot::Email2 (5) gives "email2". The empty entry sits at index 50, ContentSize, which
// ContactAttributes skips; a slot added to the enum without its name added here at the same place
// shifts every later name.
constexpr std::array<std::string_view, ContactSlot::Count> kAttributeNames = {"callbackPhone",
                                                                              "carPhone",
                                                                              "company",
                                                                              "email",
                                                                              "email2",
                                                                              "email3",
                                                                              "fileAs",
                                                                              "firstName",
                                                                              "homeCity",
                                                                              "homeCountry",
                                                                              "homeFax",
                                                                              "homePhone",
                                                                              "homePhone2",
                                                                              "homePostalCode",
                                                                              "homeState",
                                                                              "homeStreet",
                                                                              "homeURL",
                                                                              "jobTitle",
                                                                              "lastName",
                                                                              "middleName",
                                                                              "mobilePhone",
                                                                              "namePrefix",
                                                                              "nameSuffix",
                                                                              "notes",
                                                                              "otherCity",
                                                                              "otherCountry",
                                                                              "otherFax",
                                                                              "otherPhone",
                                                                              "otherPostalCode",
                                                                              "otherState",
                                                                              "otherStreet",
                                                                              "otherURL",
                                                                              "pager",
                                                                              "workCity",
                                                                              "workCountry",
                                                                              "workFax",
                                                                              "workPhone",
                                                                              "workPostalCode",
                                                                              "workState",
                                                                              "workStreet",
                                                                              "workURL",
                                                                              "birthday",
                                                                              "outlookUserField1",
                                                                              "outlookUserField2",
                                                                              "outlookUserField3",
                                                                              "outlookUserField4",
                                                                              "nickname",
                                                                              "dlist",
                                                                              "type",
                                                                              "aid",
                                                                              "",
                                                                              "imAddress1"};

// True for the empty string too, since all_of over no characters holds; only these six ASCII
// blanks count, so a value made of other space characters is kept.
bool OnlyWhiteSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    });
}

}  // namespace

// Adds one for each call to Utf8::Next, relying on it to move pos forward through text until pos
// reaches the size; an empty text gives 0.
uint64_t ContentLength(std::string_view text) {
    uint64_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count) {
        Utf8::Next(text, pos);
    }
    return count;
}

// at throws std::out_of_range for a slot of Count (52) or more instead of reading past the table.
std::string_view ContactAttributeName(size_t slot) {
    return kAttributeNames.at(slot);
}

// Each call adds the characters of value to contentSize; the length is taken before the move,
// which leaves value unspecified. A slot of 52 or more throws from at after contentSize has
// already grown.
void ContactRecord::Set(size_t slot, std::string value) {
    contentSize += ContentLength(value);
    slots.at(slot) = std::move(value);
}

bool ContactRecord::IsList() const {
    // Compares without regard to case by lowering only the slot's characters, which works because
    // kGroupType is all lower case: "Group" and "GROUP" match, while "groups" fails on its length
    // first.
    std::string_view type = slots[ContactSlot::Type];
    return type.size() == kGroupType.size() &&
           std::equal(type.begin(), type.end(), kGroupType.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// std::map orders the result by attribute name, not by slot; emplace never meets a duplicate key
// because each included slot has its own name.
std::map<std::string, std::string> ContactAttributes(const ContactRecord& record) {
    std::map<std::string, std::string> attributes;
    for (size_t slot = 0; slot < ContactSlot::Count; ++slot) {
        // An empty slot counts as white space and is dropped, as is a value such as " \r\n"; any
        // other value is copied unchanged, surrounding blanks included.
        if (slot != ContactSlot::ContentSize && !OnlyWhiteSpace(record.slots[slot])) {
            attributes.emplace(ContactAttributeName(slot), record.slots[slot]);
        }
    }
    return attributes;
}

}  // namespace Tarvik::MAPI
