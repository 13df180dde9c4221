#pragma once
// What every reader of RTF text needs: which groups hold no document text, the control words that
// stand for a character, the code page of each font, the fallback characters that follow \uN, and
// the decoding of text bytes and \uN escapes to UTF-8.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "convert/body/CodePages.h"
#include "convert/body/RtfTokenizer.h"

namespace Tarvik::MAPI {

// Groups whose text is not part of the document: tables, pictures, list numbers, field codes, ...
bool IsSkippedDestination(std::string_view word);

// The UTF-8 character a control word stands for (\par and \line give CR LF), or nullptr.
const char* CharacterOfControlWord(std::string_view word);

// The document's code page (\ansicpg, \mac, \pc, \pca) and the fonts' code pages (\fcharset, \cpg
// in the font table).
class RtfCodePages {
  public:
    // A control word of the document's header; true when it named the document's code page.
    bool OnDocumentWord(const RtfToken& token);
    // A control word inside the font table.
    void OnFontTableWord(const RtfToken& token);
    // The font table entry being read (\fN), -1 before the first.
    int FontTableEntry() const { return fontTableEntry_; }
    // Text of a font follows its code page, else its charset's, else the document's.
    uint32_t CodePageOfFont(int font) const;
    uint32_t DocumentCodePage() const { return documentCodePage_; }

  private:
    struct Font {
        int charset = -1;
        uint32_t codePage = 0;  // \cpgN, 0 when not given
    };
    std::map<int, Font> fonts_;
    int fontTableEntry_ = -1;
    uint32_t documentCodePage_ = CodePageWindows1252;
};

// After \uN the next characters are the fallback for readers without Unicode; they are dropped.
class RtfUnicodeFallback {
  public:
    void Start(int characters) { left_ = characters; }
    // True when the token is (wholly) fallback; a text run loses its fallback characters.
    bool Skips(RtfToken& token);

  private:
    int left_ = 0;
};

// Collects text as UTF-8: bytes in a code page (runs of them are decoded together, so that the two
// bytes of a double-byte character may come from separate escapes), \uN values (surrogate pairs
// joined; a lone high surrogate stands for a lost character) and UTF-8 text.
class RtfTextDecoder {
  public:
    void AppendBytes(std::string_view bytes, uint32_t codePage);
    void AppendUnicode(int32_t value);
    void AppendUtf8(std::string_view text);
    // The text collected so far; the decoder starts empty again.
    std::string Take();

  private:
    void Flush();
    void EndSurrogatePair();

    std::string pending_;
    uint32_t pendingCodePage_ = CodePageWindows1252;
    char32_t highSurrogate_ = 0;
    std::string out_;
};

}  // namespace Tarvik::MAPI
