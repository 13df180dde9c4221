/*
 * Decodes RFC 2047 encoded words ("=?charset?B|Q?payload?=") in header text into UTF-8.
 * DecodeHeaderText walks the text as blank-separated tokens and hands each token position to
 * DecodeWord. DecodeWord splits out charset, encoding letter and payload, decodes the payload with
 * DecodeB or DecodeQ, and converts the bytes to UTF-8 through iconv in ToUtf8. An encoded word
 * that fails at any of these steps is copied as written, and blanks between two adjacent encoded
 * words are dropped.
 */
#include "testserver/HeaderDecoder.h"
#include "base/Hex.h"

#include <iconv.h>

#include <cstdint>
#include <optional>

namespace Tarvik::TestServer {

namespace {

// Q encoding: "_" becomes a space, "=XX" becomes that byte, and everything else is copied, e.g.
// "a_b=3Dc" gives "a b=c". A truncated or non-hex escape makes the whole word undecodable.
std::optional<std::string> DecodeQ(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            // Two characters must follow the "=". For "=4" the size is 2 and i + 2 >= 2, so
            // decoding fails, while "=41" passes.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            int high = Hex::DigitValue(text[i + 1]);
            int low = Hex::DigitValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // For example "=C3" gives 12 * 16 + 3 = 195.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each symbol adds 6 bits to group, and a byte is emitted whenever 8 or more bits are pending. The
// first "=" ends decoding, so padding and anything after it are ignored, and leftover bits fewer
// than 8 are dropped. Any other character, blanks included, fails.
std::optional<std::string> DecodeB(std::string_view text) {
    std::string out;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        // Old high bits are shifted out of the unsigned group harmlessly, because only the low
        // bits - 8 + bits < 16 - are ever extracted. Trace "TWE=": T(19) then W(22) give 1238 with
        // 12 bits, emitting (1238 >> 4) & 0xFF = 77 'M'. E(4) gives 79236 with 10 bits, emitting
        // (79236 >> 2) & 0xFF = 97 'a'.
        group = group << 6 | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

// A charset that iconv does not know yields nullopt.
std::optional<std::string> ToUtf8(const std::string& charset, const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Each input byte gets room for one maximal 4-byte UTF-8 sequence plus slack. Any iconv
    // failure, including invalid or incomplete input, yields nullopt.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    // The converter is closed before the result is examined, so both the success and failure paths
    // release it.
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) {
        return std::nullopt;
    }
    // Trims the buffer to the bytes actually written.
    out.resize(out.size() - outLeft);
    return out;
}

// Decodes the encoded word at text[pos] ("=?...?="); on success advances pos past it.
std::optional<std::string> DecodeWord(std::string_view text, size_t& pos) {
    if (text.compare(pos, 2, "=?") != 0) {
        return std::nullopt;
    }
    // The charset runs to the next "?", then comes one encoding letter, then "?" again. For
    // "=?UTF-8?Q?a?=" the values are charsetEnd 7, encoding 'Q' and payload "a".
    size_t charsetEnd = text.find('?', pos + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= text.size() ||
        text[charsetEnd + 2] != '?') {
        return std::nullopt;
    }
    size_t end = text.find("?=", charsetEnd + 3);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string charset(text.substr(pos + 2, charsetEnd - pos - 2));
    if (size_t star = charset.find('*'); star != std::string::npos) {
        charset.resize(star);  // RFC 2231 language suffix
    }
    char encoding = text[charsetEnd + 1];
    std::string_view payload = text.substr(charsetEnd + 3, end - charsetEnd - 3);
    // The encoding letter is case-insensitive, and any letter other than B or Q fails.
    std::optional<std::string> bytes = (encoding == 'B' || encoding == 'b')   ? DecodeB(payload)
                                       : (encoding == 'Q' || encoding == 'q') ? DecodeQ(payload)
                                                                              : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<std::string> decoded = ToUtf8(charset, *bytes);
    // pos moves only on success, so on failure the caller still sees the original position and
    // copies the text literally.
    if (decoded) {
        pos = end + 2;
    }
    return decoded;
}

}  // namespace

// Each iteration measures the leading blanks and tries an encoded word after them. On success
// those blanks are kept only if the previous token was not an encoded word. Otherwise the blanks
// and the following non-blank run are copied verbatim. For example "=?UTF-8?Q?a?= =?UTF-8?Q?b?= c"
// gives "ab c".
std::string DecodeHeaderText(std::string_view text) {
    std::string out;
    size_t pos = 0;
    bool lastWasEncoded = false;
    while (pos < text.size()) {
        size_t blanks = pos;
        while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t')) {
            ++blanks;
        }
        size_t wordPos = blanks;
        if (std::optional<std::string> decoded = DecodeWord(text, wordPos)) {
            if (!lastWasEncoded) {
                out.append(text.substr(pos, blanks - pos));
            }
            out += *decoded;
            pos = wordPos;
            lastWasEncoded = true;
            continue;
        }
        out.append(text.substr(pos, blanks - pos));
        pos = blanks;
        size_t wordEnd = pos;
        while (wordEnd < text.size() && text[wordEnd] != ' ' && text[wordEnd] != '\t') {
            ++wordEnd;
        }
        out.append(text.substr(pos, wordEnd - pos));
        // wordEnd can equal pos only once the blanks reached the end of the text, and then the
        // loop ends anyway.
        lastWasEncoded = wordEnd == pos ? lastWasEncoded : false;
        pos = wordEnd;
    }
    return out;
}

}  // namespace Tarvik::TestServer
