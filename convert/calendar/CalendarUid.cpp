/*
 * Makes the server UID of a calendar item, either from its clean global object id or, for an item
 * without one, as a name-based GUID hashed from its entry id.
 */
#include "convert/calendar/CalendarUid.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/Hex.h"

namespace Tarvik::Mail {

std::optional<std::string> OlkUidToICalUid(std::string_view id) {
    if (id.empty()) {
        return std::nullopt;
    }
    constexpr size_t kMarkerAt = 40;
    constexpr size_t kTextAt = 52;
    // More than 48 bytes are needed for the full 8-byte marker at byte 40; the UID text starts at
    // byte 52 and ends at the first NUL or at the end of the id.
    if (id.size() > 48 && id.substr(kMarkerAt, 8) == "vCal-Uid") {
        std::string_view text = id.size() > kTextAt ? id.substr(kTextAt) : std::string_view();
        return std::string(text.substr(0, text.find('\0')));
    }
    return Hex::EncodeUpper(id);
}

std::string UidFromEntryId(std::string_view entryId) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Of the 20-byte SHA-1 digest, the first 16 bytes fill high and low, most significant byte
    // first.
    EVP_Digest(entryId.data(), entryId.size(), digest, &size, EVP_sha1(), nullptr);
    uint64_t high = 0;
    uint64_t low = 0;
    for (int i = 0; i < 8; ++i) {
        high = high << 8 | digest[i];
        low = low << 8 | digest[8 + i];
    }
    // Version 5 (name-based, SHA-1), variant 1.
    high = (high & ~0xF000ull) | 0x5000ull;
    // Clears the top two bits of the eighth GUID byte and sets them to binary 10.
    low = (low & ~(0xC0ull << 56)) | (0x80ull << 56);
    // Groups of 8, 4, 4, 4 and 12 lower-case hex digits, joined by underscores.
    return fmt::format("{:08x}_{:04x}_{:04x}_{:04x}_{:012x}_zuduzu", high >> 32, (high >> 16) & 0xFFFF,
                       high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFull);
}

}  // namespace Tarvik::Mail
