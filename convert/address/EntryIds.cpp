/*
 * Extracts the legacy distinguished name from an Exchange address-book entry id. The id holds 4
 * flag bytes and a 16-byte provider UID, which must match the address-book provider. Then come 8
 * bytes of version and type, so the name starts at byte 28.
 */
#include "convert/address/EntryIds.h"

namespace Tarvik::MAPI {

namespace {

// flags (4 bytes), provider UID (16), then what the provider puts there.
constexpr size_t ProviderUidOffset = 4;
constexpr size_t ProviderUidSize = 16;
constexpr std::string_view AddressBookProvider{
    "\xDC\xA7\x40\xC8\xC0\x42\x10\x1A\xB4\xB9\x08\x00\x2B\x2F\xE1\x82", 16};
// Address book: version (4 bytes) and type (4).
constexpr size_t AddressBookDnOffset = ProviderUidOffset + ProviderUidSize + 8;

bool HasProvider(std::string_view entryId, std::string_view provider) {
    return entryId.size() >= ProviderUidOffset + ProviderUidSize &&
           entryId.substr(ProviderUidOffset, ProviderUidSize) == provider;
}

}  // namespace

std::optional<std::string> ExchangeDnOfEntryId(std::string_view entryId) {
    // An id of 28 bytes or fewer has no room for a name.
    if (!HasProvider(entryId, AddressBookProvider) || entryId.size() <= AddressBookDnOffset) {
        return std::nullopt;
    }
    std::string_view dn = entryId.substr(AddressBookDnOffset);
    // The name ends at the first NUL, or at the end of the id when it has none.
    dn = dn.substr(0, dn.find('\0'));
    if (dn.empty()) {
        return std::nullopt;
    }
    return std::string(dn);
}

}  // namespace Tarvik::MAPI
