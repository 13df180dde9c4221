#pragma once
// 8-bit text in a Windows code page to UTF-8 (glibc iconv). Code page 65001 is UTF-8 itself and
// 1200 is UTF-16LE. Bytes that do not convert become U+FFFD; nothing throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace pst {

std::string CodepageToUtf8(std::string_view bytes, uint32_t codepage);

// The Windows ANSI code page of the script a code page writes (50220 ISO-2022-JP -> 932,
// 20866 KOI8-R -> 1251, 1251 -> 1251, ...); 0 for Unicode, plain ASCII and unknown code pages,
// which tell nothing about it.
uint32_t AnsiCodepageOf(uint32_t codepage);

}  // namespace pst
