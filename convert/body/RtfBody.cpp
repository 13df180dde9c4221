#include "convert/body/RtfBody.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "base/Utf8.h"
#include "convert/body/CodePages.h"
#include "convert/body/CompressedRtf.h"
#include "convert/body/RtfGroupWalk.h"

namespace Tarvik::MAPI {

namespace {

// Finds `what` at or after `from`, comparing each lowered text byte with the byte of `what` as it
// is, so `what` must be given in lower case. A `from` past the end finds nothing.
size_t FindIgnoringCase(std::string_view text, std::string_view what, size_t from) {
    auto it = std::search(text.begin() + std::min(from, text.size()), text.end(), what.begin(), what.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

// Changes the charset of every <meta ... charset=...> declaration to utf-8.
void DeclareUtf8InMetaTags(std::string& html) {
    size_t pos = 0;
    while ((pos = FindIgnoringCase(html, "<meta", pos)) != std::string::npos) {
        size_t end = html.find('>', pos);
        if (end == std::string::npos) {
            return;
        }
        // The search stops at this tag's '>', so a charset in a later tag is not taken for this
        // one. Example: in <meta http-equiv="Content-Type" content="text/html;
        // charset=windows-1252"> it finds the charset inside the content value.
        size_t charset = FindIgnoringCase(std::string_view(html).substr(0, end), "charset", pos);
        if (charset != std::string::npos) {
            // 7 is the length of "charset". Only an '=' after optional white space makes it a
            // declaration.
            size_t value = html.find_first_not_of(" \t\r\n", charset + 7);
            if (value < end && html[value] == '=') {
                // Opening quotes are skipped. The value ends at the first byte that is not a
                // letter, a digit or one of -_.:, so in the example above only windows-1252 is
                // replaced, and the closing quote and '>' stay.
                value = html.find_first_not_of(" \t\r\n\"'", value + 1);
                size_t valueEnd = value;
                while (valueEnd < end &&
                       (std::isalnum(static_cast<unsigned char>(html[valueEnd])) ||
                        std::string_view("-_.:").find(html[valueEnd]) != std::string_view::npos)) {
                    ++valueEnd;
                }
                if (valueEnd > value) {
                    html.replace(value, valueEnd - value, "utf-8");
                    // The replacement changes the string's length, so the tag's end is found
                    // again.
                    end = html.find('>', value);
                }
            }
        }
        // The next search starts at this tag's '>', so each tag is rewritten at most once.
        pos = end;
    }
}

// Skipped covers every group whose content is dropped, nested groups included; HtmlTag is the
// markup of an \*\htmltag group.
enum class Destination { Text, HtmlTag, FontTable, Skipped };

struct GroupState {
    Destination destination = Destination::Text;
    bool htmlrtf = false;
    int font = -1;
    int unicodeSkip = 1;  // characters that follow \uN as its fallback (\ucN)
};

class HtmlUnwrapper : public RtfGroupWalk<HtmlUnwrapper, GroupState> {
  public:
    explicit HtmlUnwrapper(std::string_view rtf) : RtfGroupWalk(rtf) {}

    std::string Run() {
        Walk();
        Flush();
        DeclareUtf8InMetaTags(out_);
        return std::move(out_);
    }

  private:
    friend class RtfGroupWalk<HtmlUnwrapper, GroupState>;

    // The first control word of a group may make the group a destination of its own.
    bool OpenDestination(const RtfToken& token, bool ignorable) {
        std::string_view word = token.text;
        if (state_.destination == Destination::Skipped) {
            return true;  // nothing inside a skipped group is text, tags included
        }
        if (word == "htmltag" || word == "mhtmltag") {
            // Decoded text so far is moved to the output before this group's destination changes
            // how the bytes after it are read.
            Flush();
            started_ = true;
            int number = token.hasParameter ? token.parameter : 0;
            if (word == "mhtmltag") {
                // An \*\mhtmltag group emits its markup and remembers its number, e.g. 12. An
                // \*\htmltag12 right after it is then dropped; an \*\htmltag with another number
                // is emitted.
                pendingTagNumber_ = number;
                state_.destination = Destination::HtmlTag;
            } else {
                // An \*\htmltag that follows an \*\mhtmltag of the same number repeats that tag.
                bool repeatsPending = number == pendingTagNumber_;
                // Cleared on every \*\htmltag, so only the first one after an \*\mhtmltag can be
                // dropped.
                pendingTagNumber_ = -1;
                state_.destination = repeatsPending ? Destination::Skipped : Destination::HtmlTag;
            }
            return true;
        }
        if (word == "fonttbl") {
            state_.destination = Destination::FontTable;
            return true;
        }
        // Groups marked with \* and those in IsSkippedDestination are dropped; the check at the
        // top keeps their inner groups dropped too.
        if (ignorable || IsSkippedDestination(word)) {
            Flush();
            state_.destination = Destination::Skipped;
            return true;
        }
        // Not a destination: OnControlWord handles the word as an ordinary control word.
        return false;
    }

    void OnControlWord(const RtfToken& token) {
        std::string_view word = token.text;
        if (state_.destination == Destination::FontTable) {
            codePages_.OnFontTableWord(token);
            return;
        }
        if (word == "u" && token.hasParameter) {
            AppendUnicode(token.parameter);
            // The fallback is skipped whether or not this group emits, so it never shows up as
            // text.
            SkipFallback(state_.unicodeSkip);
        } else if (word == "uc" && token.hasParameter) {
            state_.unicodeSkip = std::max(0, token.parameter);
        } else if (word == "f" && token.hasParameter) {
            state_.font = token.parameter;
        } else if (word == "htmlrtf") {
            Flush();
            // \htmlrtf and \htmlrtf1 start RTF-only content and \htmlrtf0 ends it. Because the
            // flag lives in GroupState, it also ends when its group closes.
            state_.htmlrtf = !(token.hasParameter && token.parameter == 0);
        } else if (word == "deff" && token.hasParameter && !started_) {
            state_.font = token.parameter;
        } else if (const char* character = CharacterOfControlWord(word)) {
            OnCharacter(character);
        } else {
            codePages_.OnDocumentWord(token);
        }
    }

    // True only after the first \*\htmltag, outside \htmlrtf parts, and in a text or tag group. So
    // the RTF header, the font table and RTF-only rendering never reach the output.
    bool Emitting() const {
        return started_ && !state_.htmlrtf &&
               (state_.destination == Destination::Text || state_.destination == Destination::HtmlTag);
    }

    // HTML markup was written in the document's code page; text follows the fonts.
    uint32_t CurrentCodePage() const {
        return state_.destination == Destination::HtmlTag ? codePages_.DocumentCodePage()
                                                          : codePages_.CodePageOfFont(state_.font);
    }

    void OnBytes(std::string_view bytes) {
        if (Emitting()) {
            decoder_.AppendBytes(bytes, CurrentCodePage());
        }
    }

    void OnCharacter(std::string_view text) {
        if (Emitting()) {
            decoder_.AppendUtf8(text);
        }
    }

    void AppendUnicode(int32_t value) {
        if (Emitting()) {
            decoder_.AppendUnicode(value);
        }
    }

    void Flush() { out_ += decoder_.Take(); }

    bool started_ = false;               // output starts at the first \*\htmltag group
    // Number of the last \*\mhtmltag not yet followed by an \*\htmltag; -1 when there is none.
    int pendingTagNumber_ = -1;
    RtfCodePages codePages_;
    RtfTextDecoder decoder_;
    std::string out_;
};

}  // namespace

NativeBody NativeBodyTypeOfRtf(std::string_view rtf) {
    RtfTokenizer tokenizer(rtf);
    for (RtfToken token = tokenizer.Next(); token.kind != RtfToken::Kind::End; token = tokenizer.Next()) {
        // Only the first control word starting with "from" decides. RTF with no such word counts
        // as RTF written as such.
        if (token.kind == RtfToken::Kind::ControlWord && token.text.starts_with("from")) {
            if (token.text == "fromhtml")
                return NativeBody::Html;
            if (token.text == "fromtext")
                return NativeBody::PlainText;
            return NativeBody::Rtf;
        }
    }
    return NativeBody::Rtf;
}

std::optional<std::string> UnwrapHtmlFromRtf(std::string_view rtf) {
    if (NativeBodyTypeOfRtf(rtf) != NativeBody::Html) {
        return std::nullopt;
    }
    // The RTF is tokenized twice: once for its header, then again to unwrap it.
    return HtmlUnwrapper(rtf).Run();
}

std::optional<std::string> HtmlFromCompressedRtf(std::string_view compressedRtf) {
    return UnwrapHtmlFromRtf(DecompressRtf(compressedRtf));
}

}  // namespace Tarvik::MAPI
