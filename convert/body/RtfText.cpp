#include "convert/body/RtfText.h"

#include <algorithm>

#include "base/Utf8.h"

namespace Tarvik::MAPI {

namespace {

// The code page of an RTF font charset (\fcharsetN); 0 when the document's code page applies.
uint32_t CodePageOfCharset(int charset) {
    // A charset missing from the table gives 0, and CodePageOfFont then uses the document's code
    // page. Example: \fcharset0 gives 1252.
    static const std::map<int, uint32_t> codePages = {
        {0, 1252},   {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008}, {81, 10002}, {83, 10005},
        {84, 10004}, {85, 10006}, {86, 10081}, {88, 10029}, {89, 10007}, {128, 932},  {129, 949},
        {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
        {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
    };
    auto it = codePages.find(charset);
    return it != codePages.end() ? it->second : 0;
}

}  // namespace

// Groups whose text is not part of the document: tables, pictures, list numbers, field codes, ...
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kWords[] = {
        "annotation",
        "colortbl",
        "falt",
        "field",
        "fldinst",
        "filetbl",
        "footer",
        "footerf",
        "footerl",
        "footerr",
        "footnote",
        "header",
        "headerf",
        "headerl",
        "headerr",
        "info",
        "listtable",
        "listtext",
        "listoverridetable",
        "nonshppict",
        "object",
        "objdata",
        "pict",
        "pntext",
        "pntxta",
        "pntxtb",
        "revtbl",
        "rsidtbl",
        "stylesheet",
        "tc",
        "template",
        "txe",
        "xe",
    };
    // Comparison is exact and case-sensitive.
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Control kWords that stand for one character of text.
const char* CharacterOfControlWord(std::string_view word) {
    // The returned pointers are string literals, so they stay valid for the whole program.
    static const std::map<std::string_view, const char*> characters = {
        {"par", "\r\n"},       {"line", "\r\n"},        {"tab", "\t"},           {"lquote", "\u2018"},
        {"rquote", "\u2019"},  {"ldblquote", "\u201C"}, {"rdblquote", "\u201D"}, {"bullet", "\u2022"},
        {"endash", "\u2013"},  {"emdash", "\u2014"},    {"enspace", "\u2002"},   {"emspace", "\u2003"},
        {"qmspace", "\u2005"}, {"zwj", "\u200D"},       {"zwnj", "\u200C"},      {"ltrmark", "\u200E"},
        {"rtlmark", "\u200F"},
    };
    auto it = characters.find(word);
    return it != characters.end() ? it->second : nullptr;
}

// Later words win: \mac after \ansicpg1252 leaves 10000. An \ansicpg with no parameter, or a
// parameter of zero or less, is ignored and returns false.
bool RtfCodePages::OnDocumentWord(const RtfToken& token) {
    std::string_view word = token.text;
    if (word == "ansicpg" && token.hasParameter && token.parameter > 0) {
        documentCodePage_ = static_cast<uint32_t>(token.parameter);
    } else if (word == "mac") {
        documentCodePage_ = 10000;
    } else if (word == "pc") {
        documentCodePage_ = 437;
    } else if (word == "pca") {
        documentCodePage_ = 850;
    } else {
        return false;
    }
    return true;
}

// \fN picks the entry that later \fcharset and \cpg words fill. Before any \fN they go to entry
// -1. Words without a parameter are ignored.
void RtfCodePages::OnFontTableWord(const RtfToken& token) {
    if (!token.hasParameter) {
        return;
    }
    if (token.text == "f") {
        fontTableEntry_ = token.parameter;
    } else if (token.text == "fcharset") {
        fonts_[fontTableEntry_].charset = token.parameter;
    } else if (token.text == "cpg" && token.parameter > 0) {
        fonts_[fontTableEntry_].codePage = static_cast<uint32_t>(token.parameter);
    }
}

// Example: \f1\fcharset204 with no \cpg gives 1251. A font with a charset absent from the table,
// or a font not in the table at all, gives the document's code page.
uint32_t RtfCodePages::CodePageOfFont(int font) const {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) {
        return documentCodePage_;
    }
    if (it->second.codePage != 0) {
        return it->second.codePage;
    }
    uint32_t codePage = CodePageOfCharset(it->second.charset);
    return codePage != 0 ? codePage : documentCodePage_;
}

bool RtfUnicodeFallback::Skips(RtfToken& token) {
    if (left_ == 0) {
        return false;
    }
    switch (token.kind) {
        case RtfToken::Kind::Text: {
            size_t skipped = std::min<size_t>(left_, token.text.size());
            left_ -= static_cast<int>(skipped);
            token.text.remove_prefix(skipped);
            // The token is only trimmed when some of its bytes are not fallback, and the rest is
            // handled as usual.
            return token.text.empty();
        }
        case RtfToken::Kind::HexByte:
        case RtfToken::Kind::ControlSymbol:
        case RtfToken::Kind::ControlWord:
            --left_;
            return true;
        default:
            left_ = 0;  // a group boundary ends the fallback
            return false;
    }
}

void RtfTextDecoder::AppendBytes(std::string_view bytes, uint32_t codePage) {
    // Bytes in one code page are kept together until the page changes. This lets a double-byte
    // character split over two \'hh escapes decode as one.
    if (!pending_.empty() && codePage != pendingCodePage_) {
        Flush();
    }
    // pending_ is always empty while a high surrogate waits, because AppendUnicode flushes first.
    // So the U+FFFD for a lost character lands in the right place.
    EndSurrogatePair();
    pendingCodePage_ = codePage;
    pending_.append(bytes);
}

void RtfTextDecoder::AppendUtf8(std::string_view text) {
    Flush();
    EndSurrogatePair();
    out_.append(text);
}

void RtfTextDecoder::AppendUnicode(int32_t value) {
    Flush();
    char32_t codePoint = static_cast<char32_t>(value < 0 ? value + 65536 : value);
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
        EndSurrogatePair();
        highSurrogate_ = codePoint;
        return;
    }
    // A low surrogate is only joined when a high surrogate is waiting.
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF && highSurrogate_ != 0) {
        codePoint = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (codePoint - 0xDC00);
        highSurrogate_ = 0;
    }
    EndSurrogatePair();
    Utf8::Append(out_, codePoint);
}

std::string RtfTextDecoder::Take() {
    // A waiting high surrogate is not resolved here; it stays for the next call.
    Flush();
    std::string text = std::move(out_);
    // A moved-from string is valid but unspecified, so it is cleared to start empty.
    out_.clear();
    return text;
}

// A high surrogate not followed by its low half stands for a character that is lost.
void RtfTextDecoder::EndSurrogatePair() {
    if (highSurrogate_ != 0) {
        Utf8::Append(out_, 0xFFFD);
        highSurrogate_ = 0;
    }
}

void RtfTextDecoder::Flush() {
    if (pending_.empty()) {
        return;
    }
    // Pure ASCII is the same in every supported code page and is copied without decoding.
    bool ascii = std::all_of(pending_.begin(), pending_.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        out_.append(pending_);
    } else if (auto text = DecodeToUtf8(pending_, pendingCodePage_)) {
        out_.append(*text);
    } else {
        // When the font's code page cannot decode the bytes, Windows-1252 is tried. If that gives
        // nothing too, the bytes are dropped.
        out_.append(DecodeToUtf8(pending_, CodePageWindows1252).value_or(std::string()));
    }
    pending_.clear();
}

}  // namespace Tarvik::MAPI
