#pragma once
// Bytes as hexadecimal text, two digits per byte: how entry ids, search keys and digests appear in
// file names, log lines and protocol values.

#include <string>
#include <string_view>

namespace Hex {

// Lower-case digits ("0a1f").
std::string Encode(std::string_view bytes);

// Upper-case digits ("0A1F").
std::string EncodeUpper(std::string_view bytes);

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int DigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a' + 10);
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A' + 10);
    }
    return -1;
}

}  // namespace Hex
