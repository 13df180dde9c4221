#pragma once
// A contact or personal distribution list as the server's contact attributes: 52 slots in a fixed
// order, each an attribute value or empty, and the content size that tells an empty contact from
// one worth sending.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Tarvik::MAPI {

namespace ContactSlot {
enum : size_t {
    CallbackPhone = 0,
    CarPhone,
    Company,
    Email,
    Email2,
    Email3,
    FileAs,
    FirstName,
    HomeCity,
    HomeCountry,
    HomeFax,
    HomePhone,
    HomePhone2,
    HomePostalCode,
    HomeState,
    HomeStreet,
    HomeUrl,
    JobTitle,
    LastName,
    MiddleName,
    MobilePhone,
    NamePrefix,
    NameSuffix,
    Notes,
    OtherCity,
    OtherCountry,
    OtherFax,
    OtherPhone,
    OtherPostalCode,
    OtherState,
    OtherStreet,
    OtherUrl,
    Pager,
    WorkCity,
    WorkCountry,
    WorkFax,
    WorkPhone,
    WorkPostalCode,
    WorkState,
    WorkStreet,
    WorkUrl,
    Birthday,
    UserField1,
    UserField2,
    UserField3,
    UserField4,
    Nickname,
    Dlist,
    Type,
    Aid,
    ContentSize,  // kept in ContactRecord::contentSize; no attribute
    ImAddress1,
    Count
};
}  // namespace ContactSlot

// The characters (code points) of a UTF-8 text, as the content size counts them.
uint64_t ContentLength(std::string_view text);

// The attribute name of a slot ("" for ContentSize).
std::string_view ContactAttributeName(size_t slot);

// The contact type of a personal distribution list.
inline constexpr std::string_view kGroupType = "group";

struct ContactRecord {
    std::array<std::string, ContactSlot::Count> slots;
    // Characters stored in all slots, plus the bytes of an uploaded picture.
    uint64_t contentSize = 0;

    const std::string& operator[](size_t slot) const { return slots.at(slot); }
    // Stores `value` in `slot` and counts its characters.
    void Set(size_t slot, std::string value);
    bool IsList() const;
};

// Attribute name -> value: every slot but ContentSize whose value holds more than white space.
std::map<std::string, std::string> ContactAttributes(const ContactRecord& record);

}  // namespace Tarvik::MAPI
