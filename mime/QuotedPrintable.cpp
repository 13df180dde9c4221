/*
 * Encodes bytes as quoted-printable and decodes it back. QuotedPrintableEncode splits the input
 * into runs of characters that stand for themselves, LF or CR LF line breaks, and single bytes to
 * escape, and feeds them to an Encoder. The Encoder builds the current output line in line_ and
 * moves finished text to out_ through Write, cutting lines longer than 76 characters with soft
 * breaks. Finish must come last: it flushes the last line and hands out out_ as a String. Decoding
 * is one pass that turns each line break into kLineEnd, drops white space at line ends and joins
 * soft-broken lines.
 */
#include "mime/QuotedPrintable.h"

#include <algorithm>
#include <array>

#include "base/Hex.h"
#include "mime/CharClasses.h"

namespace mimepp {
namespace {

// Longest output line, not counting its line break: a hard line holds up to 76 characters, a
// soft-broken one 75 plus its '='.
constexpr size_t kMaxLine = 76;
constexpr size_t kSearchFrom = 74;  // a soft break goes after index 74 at the latest
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Bytes written as they are; every other byte, '=' and tab among them, is escaped unless it is
// part of a line break.
constexpr chars::Table kLiteral =
    chars::MakeTable(" %&'()*+,-./0123456789:;<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");

class Encoder {
  public:
    // Reserves room for about one escape per eight input bytes: 800 input bytes reserve 916.
    explicit Encoder(size_t inputSize) { out_.reserve(inputSize + inputSize / 8 + 16); }

    void AddEscaped(unsigned char c) {
        // The high nibble picks the first digit and the low nibble the second, so 0x4A becomes
        // "=4A".
        const char escaped[] = {'=', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        line_.append(escaped, sizeof escaped);
        // The escape is added whole before breaking, so SoftBreak can move all of "=XX" to the
        // next line instead of splitting it.
        while (line_.size() > kMaxLine) {
            SoftBreak();
        }
    }

    // Characters that stand for themselves, as many at once as the line takes before it must
    // break: the same lines as adding them one by one, without a check after each.
    void AddLiterals(std::string_view run) {
        while (!run.empty()) {
            // Fills the line up to 77 characters, one past the limit, so the break comes exactly
            // where adding one by one would first pass 76; every loop leaves line_ at 76 or fewer,
            // so take is at least 1.
            const size_t take = std::min(run.size(), kMaxLine + 1 - line_.size());
            line_.append(run.substr(0, take));
            run.remove_prefix(take);
            while (line_.size() > kMaxLine) {
                SoftBreak();
            }
        }
    }

    void EndLine() {
        // A decoder drops a space at the end of a hard line, so it is escaped; a tab never gets
        // here literally because it is not in kLiteral.
        if (!line_.empty() && line_.back() == ' ') {
            line_.replace(line_.size() - 1, 1, "=20");
        }
        // Escaped before breaking, because "=20" or "=2E" makes the line two characters longer.
        EscapeLineStart();
        while (line_.size() > kMaxLine) {
            SoftBreak();
        }
        Write(line_.size());
        out_.append(kLineEnd);
    }

    // The last line has no line break: a soft break keeps its trailing white space.
    String Finish() {
        if (!line_.empty()) {
            EscapeLineStart();
            // The closing '=' must fit as well, so the content is cut at 76 characters here where
            // EndLine waits for 77.
            while (line_.size() + 1 > kMaxLine) {
                SoftBreak();
            }
            Write(line_.size());
            // Ending with a soft break means the decoded text has no line break after its last
            // byte.
            out_.append("=");
            out_.append(kLineEnd);
        }
        return String(std::move(out_));
    }

  private:
    // "From " would be taken for an mbox separator, and a lone dot for the end of an SMTP message.
    void EscapeLineStart() {
        if (line_.starts_with("From ")) {
            // Only the space is replaced, giving "From=20", which no longer begins with "From ".
            line_.replace(4, 1, "=20");
        } else if (line_.starts_with('.')) {
            line_.replace(0, 1, "=2E");
        }
    }

    void SoftBreak() {
        EscapeLineStart();
        size_t take;
        // Prefers a break after the last space at index 74 or before, leaving at most 75
        // characters plus '='; a space is never part of an escape. SoftBreak runs only on lines
        // longer than 75, so indexes 73 and 74 exist.
        size_t space = line_.rfind(' ', kSearchFrom);
        if (space != std::string::npos) {
            take = space + 1;
        } else if (line_[kSearchFrom - 1] == '=') {
            take = kSearchFrom - 1;
        } else if (line_[kSearchFrom] == '=') {
            take = kSearchFrom;
        } else {
            take = kSearchFrom + 1;
        }
        Write(take);
        out_.append("=");
        out_.append(kLineEnd);
    }

    void Write(size_t count) {
        // Moves the first count characters from line_ to out_.
        out_.append(line_, 0, count);
        line_.erase(0, count);
    }

    std::string out_;
    std::string line_;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Length of the line break at text[pos] (LF or CR LF), 0 when there is none.
size_t LineBreakAt(std::string_view text, size_t pos) {
    // Only LF or CR LF count; a CR on its own gives 0.
    if (pos < text.size() && text[pos] == '\n') {
        return 1;
    }
    return text.compare(pos, 2, "\r\n") == 0 ? 2 : 0;
}

// How many characters from `pos` on stand for themselves.
size_t LiteralRunAt(std::string_view bytes, size_t pos) {
    size_t end = pos;
    while (end < bytes.size() && kLiteral[static_cast<unsigned char>(bytes[end])]) {
        ++end;
    }
    return end - pos;
}

}  // namespace

String QuotedPrintableEncode(std::string_view bytes) {
    Encoder encoder(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        // A whole run goes in one call; the byte right after a run is never literal.
        if (const size_t run = LiteralRunAt(bytes, i)) {
            encoder.AddLiterals(bytes.substr(i, run));
            i += run;
            continue;
        }
        char c = bytes[i++];
        // A CR right before LF is skipped so the LF ends the line; a lone CR is escaped.
        if (c == '\r' && i < bytes.size() && bytes[i] == '\n') {
            continue;
        }
        if (c == '\n') {
            encoder.EndLine();
        } else {
            encoder.AddEscaped(static_cast<unsigned char>(c));
        }
    }
    return encoder.Finish();
}

String QuotedPrintableDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        // A run of spaces and tabs is kept only when more text follows on the same line; before a
        // line break or at the end of the text it is dropped.
        if (IsBlank(c)) {
            size_t end = pos;
            while (end < text.size() && IsBlank(text[end])) {
                ++end;
            }
            if (end < text.size() && LineBreakAt(text, end) == 0) {
                out.append(text, pos, end - pos);
            }
            pos = end;
        } else if (size_t lineBreak = LineBreakAt(text, pos)) {
            out.append(kLineEnd);
            pos += lineBreak;
        } else if (c == '=') {
            size_t end = pos + 1;
            while (end < text.size() && IsBlank(text[end])) {
                ++end;
            }
            // An '=' followed only by blanks up to a line break or the end is a soft break: the
            // '=', the blanks and the line break are all skipped, which joins the two lines.
            if (end == text.size() || LineBreakAt(text, end) != 0) {
                pos = end + LineBreakAt(text, end);
            } else if (pos + 2 < text.size() && Hex::DigitValue(text[pos + 1]) >= 0 &&
                       Hex::DigitValue(text[pos + 2]) >= 0) {
                // Two digits right after '=' make one byte, so "=4A" gives 0x4A; any other '=' is
                // kept as an ordinary character.
                out.push_back(
                    static_cast<char>(Hex::DigitValue(text[pos + 1]) * 16 + Hex::DigitValue(text[pos + 2])));
                pos += 3;
            } else {
                out.push_back('=');
                pos += 1;
            }
        } else {
            auto byte = static_cast<unsigned char>(c);
            // Control bytes, a lone CR among them, and DEL are dropped; bytes from 0x80 up are
            // kept.
            if (byte >= 0x20 && byte != 0x7F) {
                out.push_back(c);
            }
            pos += 1;
        }
    }
    return String(std::move(out));
}

}  // namespace mimepp
