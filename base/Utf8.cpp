/*
 * Converts between UTF-8, UTF-16 and little-endian UTF-16 bytes, and measures, cuts and compares
 * UTF-8 text. Next is the one decoder: ToUtf16, IsValid and EqualIgnoringCase walk text through
 * it, and it steps one byte past each bad sequence, so scans always move forward. Append is the
 * one encoder, used by FromUtf16 once surrogate pairs are joined. Counting and truncation look
 * only at which bytes are continuation bytes.
 */
#include "base/Utf8.h"

#include <locale.h>
#include <wctype.h>

namespace Utf8 {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

void Append(std::string& out, char32_t cp) {
    // Surrogates cannot stand alone in UTF-8, so an unpaired one passed on by FromUtf16 becomes
    // U+FFFD here.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = Replacement;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Example: U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        Append(out, unit);
    }
    return out;
}

std::string FromUtf16LE(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return FromUtf16(units);
}

char32_t Next(std::string_view text, size_t& pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    size_t length;
    char32_t cp;
    char32_t minimum;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return Replacement;
    }
    // A sequence cut off by the end of the text also yields U+FFFD and a one-byte step.
    if (pos + length > text.size()) {
        ++pos;
        return Replacement;
    }
    for (size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(byte)) {
            ++pos;
            return Replacement;
        }
        cp = (cp << 6) | (byte & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and encoded surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return Replacement;
    }
    pos += length;
    return cp;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = Next(text, pos);
        // Code points above U+FFFF split into a high and a low surrogate, the reverse of
        // FromUtf16's join.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string ToUtf16LE(std::string_view text) {
    std::u16string units = ToUtf16(text);
    std::string out(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

bool IsValid(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        // A literal U+FFFD in the input advances three bytes and an ASCII byte advances one, so
        // only a one-byte step from a non-ASCII byte marks a bad sequence.
        if (Next(text, pos) == Replacement && pos == start + 1 &&
            static_cast<unsigned char>(text[start]) >= 0x80) {
            return false;
        }
    }
    return true;
}

size_t CodePointCount(std::string_view text) {
    size_t count = 0;
    // Stray continuation bytes count nothing; lead and ASCII bytes count one each.
    for (unsigned char byte : text) {
        count += IsContinuation(byte) ? 0 : 1;
    }
    return count;
}

void TruncateToCodePoints(std::string& text, size_t maxCodePoints) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The test runs before the increment, so the cut falls at the lead byte of code point
        // number maxCodePoints counted from zero: 2 on "abc" leaves "ab"; shorter text is left
        // whole.
        if (!IsContinuation(static_cast<unsigned char>(text[i])) && count++ == maxCodePoints) {
            text.erase(i);
            return;
        }
    }
}

void TruncateToBytes(std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return;
    }
    size_t cut = maxBytes;
    // text[cut] is the first byte dropped; stepping back past continuation bytes drops the whole
    // sequence, so "aé" (61 C3 A9) cut to 2 bytes stops at C3 and leaves "a".
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) {
        --cut;
    }
    text.erase(cut);
}

char32_t FoldCase(char32_t codePoint) {
    // The locale is made once and kept for the process; where C.UTF-8 is missing, only ASCII
    // letters fold.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (unicode != nullptr) {
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(codePoint), unicode));
    }
    return codePoint >= U'A' && codePoint <= U'Z' ? codePoint - U'A' + U'a' : codePoint;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Each side advances by its own sequence lengths, so the two indexes can differ while the
        // texts still match.
        if (FoldCase(Next(a, i)) != FoldCase(Next(b, j))) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

}  // namespace Utf8
