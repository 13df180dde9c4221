#include "convert/calendar/CalendarUid.h"

#include <fmt/format.h>
#include <random>

#include "base/Hex.h"

namespace Tarvik::Mail {

std::optional<std::string> OlkUidToICalUid(std::string_view id) {
    if (id.empty()) {
        return std::nullopt;
    }
    constexpr size_t kMarkerAt = 40;
    constexpr size_t kTextAt = 52;
    if (id.size() > 48 && id.substr(kMarkerAt, 8) == "vCal-Uid") {
        std::string_view text = id.size() > kTextAt ? id.substr(kTextAt) : std::string_view();
        return std::string(text.substr(0, text.find('\0')));
    }
    return Hex::EncodeUpper(id);
}

std::string GetGUID() {
    std::random_device device;
    std::mt19937_64 random(static_cast<uint64_t>(device()) << 32 | device());
    uint64_t high = random();
    uint64_t low = random();
    // Version 4, variant 1, as a random GUID has them.
    high = (high & ~0xF000ull) | 0x4000ull;
    low = (low & ~(0xC0ull << 56)) | (0x80ull << 56);
    return fmt::format("{:08x}_{:04x}_{:04x}_{:04x}_{:012x}_zuduzu", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                       low >> 48, low & 0xFFFFFFFFFFFFull);
}

}  // namespace Tarvik::Mail
