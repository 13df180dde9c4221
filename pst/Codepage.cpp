/*
 * Converts code-page text to UTF-8 and maps code pages to the ANSI code page of their script.
 * UTF-8 and UTF-16LE input are handled directly. Any other code page goes through iconv under the
 * name IconvName gives it, and bytes that fail to convert are replaced one at a time.
 */
#include "pst/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include <string>

#include "base/Utf8.h"

namespace pst {
namespace {

// Code pages that glibc knows under another name are spelled out; every other number becomes "CP"
// plus the number, which iconv_open may not know.
std::string IconvName(uint32_t codepage) {
    switch (codepage) {
        case 20127:
            return "ASCII";
        case 28591:
            return "ISO-8859-1";
        case 28592:
            return "ISO-8859-2";
        case 28595:
            return "ISO-8859-5";
        case 28597:
            return "ISO-8859-7";
        case 28605:
            return "ISO-8859-15";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 50220:
            return "ISO-2022-JP";
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 52936:
            return "HZ-GB-2312";
        case 54936:
            return "GB18030";
        case 936:
            return "GBK";
        case 950:
            return "BIG5";
        case 932:
            return "CP932";
        case 949:
            return "CP949";
        default:
            return "CP" + std::to_string(codepage);
    }
}

}  // namespace

uint32_t AnsiCodepageOf(uint32_t codepage) {
    struct Script {
        uint32_t ansi;
        std::initializer_list<uint32_t> others;
    };
    static const Script scripts[] = {
        {874, {28601}},
        {932, {50220, 50221, 50222, 51932, 20932}},
        {936, {20936, 52936, 54936, 50227}},
        {949, {51949, 50225}},
        {950, {}},
        {1250, {28592}},
        {1251, {20866, 21866, 28595}},
        {1252, {28591, 28605}},
        {1253, {28597}},
        {1254, {28599}},
        {1255, {28598, 38598}},
        {1256, {28596}},
        {1257, {28594, 28603}},
        {1258, {}},
    };
    // The first match in table order wins: 50220 is in 932's list and gives 932, while 65001 is in
    // no entry and gives 0.
    for (const Script& script : scripts) {
        if (codepage == script.ansi ||
            std::find(script.others.begin(), script.others.end(), codepage) != script.others.end()) {
            return script.ansi;
        }
    }
    return 0;
}

std::string CodepageToUtf8(std::string_view bytes, uint32_t codepage) {
    // An unset code page (0) is read as 1252.
    if (codepage == 0) {
        codepage = 1252;
    }
    if (codepage == 65001) {
        // Re-encode so that invalid sequences become U+FFFD.
        std::string out;
        for (size_t pos = 0; pos < bytes.size();) {
            Utf8::Append(out, Utf8::Next(bytes, pos));
        }
        return out;
    }
    if (codepage == 1200) {
        return Utf8::FromUtf16LE(bytes);
    }
    iconv_t cd = iconv_open("UTF-8", IconvName(codepage).c_str());
    // An iconv name that is not known falls back to CP1252 instead of failing.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = iconv_open("UTF-8", "CP1252");
    }
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    // Each round converts into a 4 KiB buffer and keeps what was written. E2BIG only means the
    // buffer filled, so the next round goes on from where iconv stopped.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or incomplete sequence: replace one byte and go on.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            // Resets iconv's shift state after the skipped byte, so a stateful encoding starts
            // clean; three bad bytes in a row thus give three U+FFFD.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace pst
