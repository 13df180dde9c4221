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

}  // namespace Hex
