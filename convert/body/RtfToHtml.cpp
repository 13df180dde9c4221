/*
 * Turns an RTF document into UTF-8 HTML, returning the pictures it refers to by cid. RtfGroupWalk
 * feeds the tokens in. OpenDestination gives each group a destination that decides where its bytes
 * go: the font and color tables, hex picture data, HYPERLINK field instructions, list numbers, or
 * document text in decoder_. Decoded text is flushed into body_ whenever formatting or a group
 * changes, so each piece is written inside a span styled from the Format it was typed in. Flags
 * for paragraph, span, list, table, row, cell and link record which elements are open, so each is
 * opened lazily on first content and closed in order. Finish closes them and wraps body_.
 */
#include "convert/body/RtfToHtml.h"
#include "base/Hex.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace Tarvik::MAPI {

namespace {

// Longer font names are damage; a span repeats the name, so it must stay short.
constexpr size_t kMaxFontName = 64;
// Example: \picwgoal2880 becomes a width of 192 pixels.
constexpr int kTwipsPerPixel = 15;

// Escapes the four characters that matter in text and in double-quoted attribute values.
void AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
    }
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        AppendEscaped(out, c);
    }
    return out;
}

// Two hex digits make one byte, and an odd last digit is dropped: "a1b" gives the single byte
// 0xA1. OnBytes keeps only hex digits for pictures.
std::string BytesOfHex(std::string_view hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(Hex::DigitValue(hex[i]) << 4 | Hex::DigitValue(hex[i + 1])));
    }
    return bytes;
}

// The target of a HYPERLINK field instruction: its first quoted argument, else its first word;
// nothing for other fields.
std::string HyperlinkTarget(std::string_view instruction) {
    // The field name is matched case-sensitively. Example: HYPERLINK "target" \o "tip" gives
    // target.
    size_t start = instruction.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || instruction.substr(start, 9) != "HYPERLINK") {
        return {};
    }
    std::string_view rest = instruction.substr(start + 9);
    size_t open = rest.find('"');
    if (open != std::string_view::npos) {
        size_t close = rest.find('"', open + 1);
        // With no closing quote, the target runs to the end of the instruction.
        return std::string(rest.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
    }
    size_t word = rest.find_first_not_of(" \t\r\n");
    if (word == std::string_view::npos) {
        return {};
    }
    // With no white space after it, the word runs to the end of the instruction.
    return std::string(rest.substr(word, rest.find_first_of(" \t\r\n", word) - word));
}

// Links may only lead to the web or to mail; anything else (javascript:, file:) is shown as text,
// and so is a target that is not plain ASCII.
bool IsSafeLink(std::string_view target) {
    // Spaces, control bytes and bytes outside ASCII all reject the target.
    if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
        return false;
    }
    for (std::string_view scheme : {"http://", "https://", "mailto:", "ftp://"}) {
        if (target.size() > scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), target.begin(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            return true;
        }
    }
    return false;
}

}  // namespace

RtfHtml RtfToHtml::Convert() {
    Walk();
    // The pictures are moved out, so Convert is meant to run once.
    return {Finish(), std::move(pictures_)};
}

void RtfToHtml::BeforeGroupChange() {
    // Text decoded so far is written with the formatting of the group it was typed in, before
    // state_ changes.
    FlushText();
}

void RtfToHtml::OnGroupClosed(const GroupState& closed) {
    // Inner groups of a picture or field instruction keep its destination, so the picture or
    // instruction ends only when its outermost group closes.
    if (closed.destination == Destination::Picture && state_.destination != Destination::Picture) {
        EndPicture();
    } else if (closed.destination == Destination::FieldInstruction &&
               state_.destination != Destination::FieldInstruction) {
        EndFieldInstruction();
    }
    // linkDepth_ is the depth of the fldrslt group that opened the link: at depth 3, its closing
    // brings Depth() to 2 and writes </a>. Zero means no link is open.
    if (linkDepth_ > Depth()) {
        CloseLink();
    }
}

// The first control word of a group may make the group a destination of its own.
bool RtfToHtml::OpenDestination(const RtfToken& token, bool ignorable) {
    std::string_view word = token.text;
    // Inside the font table, {\f1 ...} entries return false, so \f1 reaches OnControlWord as a
    // font table word. A {\*\...} group inside a picture is skipped, so its content is not taken
    // as picture hex.
    if (state_.destination == Destination::FontTable || state_.destination == Destination::Picture) {
        // Font entries and picture properties are groups of their own; \* groups inside are not.
        if (ignorable) {
            state_.destination = Destination::Skipped;
        }
        return ignorable;
    }
    if (state_.destination != Destination::Text) {
        // Nested groups keep the parent's destination, and their first word is swallowed.
        return true;  // nothing inside these groups is document text
    }
    // \*\shppict is checked before the ignorable test, so Word's picture is shown, while
    // \nonshppict is skipped.
    if (word == "shppict" || word == "fldrslt") {
        // The picture Word shows, and the text a field shows: both are document content.
        if (word == "fldrslt" && !pendingLink_.empty()) {
            AppendMarkup("<a href=\"" + Escaped(pendingLink_) + "\">");
            linkDepth_ = Depth();
            pendingLink_.clear();
        }
        return true;
    }
    // A field group stays text, so its \fldinst and \fldrslt children get their own destinations.
    // This check comes before IsSkippedDestination, which lists "field".
    if (word == "field") {
        return true;
    }
    static const std::map<std::string_view, Destination> destinations = {
        {"fonttbl", Destination::FontTable}, {"colortbl", Destination::ColorTable},
        {"pict", Destination::Picture},      {"fldinst", Destination::FieldInstruction},
        {"listtext", Destination::ListText}, {"pntext", Destination::ListText},
    };
    if (auto it = destinations.find(word); it != destinations.end()) {
        state_.destination = it->second;
        if (it->second == Destination::Picture) {
            pictureHex_.clear();
            pictureType_ = PictureType::Unknown;
            pictureWidthTwips_ = pictureHeightTwips_ = 0;
        } else if (it->second == Destination::FieldInstruction) {
            fieldInstruction_.clear();
        } else if (it->second == Destination::ListText) {
            // The list text gathered here decides at the paragraph's start whether the list is
            // ordered.
            paragraph_.listItem = true;
            listText_.clear();
        }
        return true;
    }
    if (ignorable || IsSkippedDestination(word)) {
        state_.destination = Destination::Skipped;
        return true;
    }
    return false;
}

void RtfToHtml::OnControlWord(const RtfToken& token) {
    switch (state_.destination) {
        case Destination::FontTable:
            codePages_.OnFontTableWord(token);
            return;
        case Destination::ColorTable:
            if (token.text == "red" || token.text == "green" || token.text == "blue") {
                // A component with no parameter is 0; the others are kept within 0..255 until the
                // ';' that ends the entry.
                int value = token.hasParameter ? std::clamp(token.parameter, 0, 255) : 0;
                (token.text == "red" ? red_ : token.text == "green" ? green_ : blue_) = value;
            }
            return;
        case Destination::Picture:
            OnPictureWord(token);
            return;
        case Destination::Text:
            break;
        default:
            return;
    }
    if (token.text == "u" && token.hasParameter) {
        decoder_.AppendUnicode(token.parameter);
        SkipFallback(state_.unicodeSkip);
    } else if (token.text == "uc" && token.hasParameter) {
        state_.unicodeSkip = std::max(0, token.parameter);
    } else if (!OnCharacterWord(token) && !OnParagraphWord(token)) {
        if (const char* character = CharacterOfControlWord(token.text)) {
            decoder_.AppendUtf8(character);
        } else {
            codePages_.OnDocumentWord(token);
        }
    }
}

// Character formatting; true when the word was one.
bool RtfToHtml::OnCharacterWord(const RtfToken& token) {
    std::string_view word = token.text;
    // \b and \b1 turn bold on and \b0 turns it off; the same holds for the other toggles.
    bool on = !token.hasParameter || token.parameter != 0;
    Format format = state_.format;
    if (word == "b") {
        format.bold = on;
    } else if (word == "i") {
        format.italic = on;
    } else if (word == "ulnone") {
        format.underline = false;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" ||
               word == "ulwave" || word == "ulth") {
        format.underline = on;
    } else if (word == "strike" || word == "striked") {
        format.strike = on;
    } else if (word == "f" && token.hasParameter) {
        format.font = token.parameter;
    } else if (word == "fs" && token.hasParameter) {
        format.halfPoints = std::clamp(token.parameter, 0, 3276);
    } else if (word == "cf" && token.hasParameter) {
        format.color = std::max(0, token.parameter);
    } else if (word == "plain") {
        // \plain resets every property but keeps the \deff font.
        format = Format{};
        format.font = defaultFont_;
    } else if (word == "deff" && token.hasParameter) {
        defaultFont_ = token.parameter;
        format.font = token.parameter;
    } else {
        return false;
    }
    // Text before this word is written with the old format.
    FlushText();
    state_.format = format;
    return true;
}

// Paragraphs, line breaks, alignment, lists and tables; true when the word was one of them.
bool RtfToHtml::OnParagraphWord(const RtfToken& token) {
    std::string_view word = token.text;
    if (word == "par") {
        EndParagraph();
    } else if (word == "line") {
        AppendMarkup("<br>\r\n");
    } else if (word == "tab") {
        AppendMarkup("&nbsp;&nbsp;&nbsp;&nbsp;");
    } else if (word == "pard") {
        // \pard resets alignment, table and list properties without ending the paragraph.
        FlushText();
        paragraph_ = Paragraph{};
    } else if (word == "ql" || word == "qc" || word == "qr" || word == "qj") {
        FlushText();
        // \ql is left alignment and adds no style.
        paragraph_.align = word == "qc" ? "center" : word == "qr" ? "right" : word == "qj" ? "justify" : "";
    } else if (word == "intbl") {
        paragraph_.inTable = true;
    } else if (word == "ls") {
        paragraph_.listItem = true;
    } else if (word == "cell" || word == "nestcell") {
        EndCell();
    } else if (word == "row" || word == "nestrow") {
        EndRow();
    } else {
        return false;
    }
    return true;
}

void RtfToHtml::OnPictureWord(const RtfToken& token) {
    // Only PNG and JPEG pictures are kept; any other type leaves Unknown, and EndPicture drops the
    // picture.
    if (token.text == "pngblip") {
        pictureType_ = PictureType::Png;
    } else if (token.text == "jpegblip") {
        pictureType_ = PictureType::Jpeg;
    } else if (token.text == "picwgoal" && token.hasParameter) {
        pictureWidthTwips_ = std::max(0, token.parameter);
    } else if (token.text == "pichgoal" && token.hasParameter) {
        pictureHeightTwips_ = std::max(0, token.parameter);
    }
}

void RtfToHtml::OnCharacter(std::string_view utf8) {
    if (state_.destination == Destination::Text) {
        decoder_.AppendUtf8(utf8);
    }
}

void RtfToHtml::OnBytes(std::string_view bytes) {
    switch (state_.destination) {
        case Destination::Text:
            decoder_.AppendBytes(bytes, codePages_.CodePageOfFont(state_.format.font));
            break;
        case Destination::FontTable:
            for (char c : bytes) {
                if (c == ';') {
                    int font = codePages_.FontTableEntry();
                    // A font name is the entry's bytes up to ';', decoded in that font's own code
                    // page: {\f1\fcharset0 Arial;} stores Arial under font 1. Only the first
                    // kMaxFontName bytes are kept.
                    fontNames_[font] = DecodeToUtf8(fontName_, codePages_.CodePageOfFont(font)).value_or("");
                    fontName_.clear();
                } else if (fontName_.size() < kMaxFontName) {
                    fontName_ += c;
                }
            }
            break;
        case Destination::ColorTable:
            OnColorTableText(bytes);
            break;
        case Destination::Picture:
            for (char c : bytes) {
                // Only hex digits are kept, so line breaks in the picture data are dropped.
                if (Hex::DigitValue(c) >= 0) {
                    pictureHex_ += c;
                }
            }
            break;
        case Destination::FieldInstruction:
            // Instruction and list text bytes are kept undecoded; only their ASCII matters.
            fieldInstruction_.append(bytes);
            break;
        case Destination::ListText:
            listText_.append(bytes);
            break;
        case Destination::Skipped:
            break;
    }
}

void RtfToHtml::OnColorTableText(std::string_view bytes) {
    for (char c : bytes) {
        if (c != ';') {
            continue;
        }
        // Components are reset to -1 after each entry, so an entry that sets none of them is the
        // automatic color, given as an empty string. A partial entry like \red128; gives #800000.
        bool automatic = red_ < 0 && green_ < 0 && blue_ < 0;
        colors_.push_back(automatic ? std::string()
                                    : fmt::format("#{:02x}{:02x}{:02x}", std::max(red_, 0),
                                                  std::max(green_, 0), std::max(blue_, 0)));
        red_ = green_ = blue_ = -1;
    }
}

void RtfToHtml::FlushText() {
    std::string text = decoder_.Take();
    // Empty text opens no paragraph, so group changes alone leave no empty elements.
    if (!text.empty()) {
        AppendText(text);
    }
}

void RtfToHtml::AppendText(std::string_view utf8) {
    StartParagraphContent();
    // The open span is reused while the format stays equal. A format with no style gets no tag but
    // is still tracked as the open span.
    if (!spanOpen_ || !(spanFormat_ == state_.format)) {
        CloseSpan();
        std::string style = SpanStyle(state_.format);
        if (!style.empty()) {
            body_ += "<span style=\"" + style + "\">";
        }
        spanOpen_ = true;
        spanTagged_ = !style.empty();
        spanFormat_ = state_.format;
    }
    for (char c : utf8) {
        // Runs of spaces and tabs keep their width, as in Outlook.
        bool space = c == ' ';
        if (c == '\r' || c == '\n') {
            continue;
        }
        // The second and later spaces of a run become &nbsp;: "a   b" gives "a &nbsp;&nbsp;b".
        // lastWasSpace_ carries across calls.
        if (space && lastWasSpace_) {
            body_ += "&nbsp;";
        } else {
            AppendEscaped(body_, c);
        }
        lastWasSpace_ = space;
    }
}

void RtfToHtml::AppendMarkup(std::string_view markup) {
    // Pending text goes first to keep the order, and the span is closed so markup is never nested
    // inside it.
    FlushText();
    CloseSpan();
    StartParagraphContent();
    body_ += markup;
    lastWasSpace_ = false;
}

void RtfToHtml::StartParagraphContent() {
    if (paragraphOpen_) {
        return;
    }
    paragraphOpen_ = true;
    lastWasSpace_ = false;
    // Table paragraphs open a cell instead of a div. Any other paragraph closes an open table
    // first.
    if (paragraph_.inTable) {
        StartCell();
        return;
    }
    CloseTable();
    std::string align = paragraph_.align.empty() ? "" : " style=\"text-align:" + paragraph_.align + "\"";
    if (!paragraph_.listItem) {
        CloseList();
        body_ += "<div" + align + ">";
        return;
    }
    // A list text with a letter or digit, such as "1.", gives <ol>; one without any gives <ul>. A
    // list of the other kind is closed first.
    bool ordered = std::any_of(listText_.begin(), listText_.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    if (listOpen_ && listOrdered_ != ordered) {
        CloseList();
    }
    if (!listOpen_) {
        body_ += ordered ? "<ol>\r\n" : "<ul>\r\n";
        listOpen_ = true;
        listOrdered_ = ordered;
    }
    body_ += "<li" + align + ">";
}

void RtfToHtml::StartCell() {
    // Each level is opened only as needed, and a list is closed before a table begins.
    if (!tableOpen_) {
        CloseList();
        body_ += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n";
        tableOpen_ = true;
    }
    if (!rowOpen_) {
        body_ += "<tr>";
        rowOpen_ = true;
    }
    if (!cellOpen_) {
        body_ += "<td>";
        cellOpen_ = true;
    }
}

void RtfToHtml::EndParagraph() {
    FlushText();
    CloseSpan();
    // A paragraph with no content is still written, as an element holding a <br>, so empty lines
    // keep their height.
    bool empty = !paragraphOpen_;
    StartParagraphContent();
    if (paragraph_.inTable) {
        body_ += "<br>";  // a paragraph break inside a cell
    } else {
        // A link does not reach past the end of its paragraph outside tables.
        CloseLink();
        body_ += empty ? "<br>" : "";
        body_ += paragraph_.listItem ? "</li>\r\n" : "</div>\r\n";
    }
    paragraphOpen_ = false;
    // listItem stays set until \pard, but the next paragraph's list text decides its kind again.
    listText_.clear();
}

void RtfToHtml::EndCell() {
    FlushText();
    CloseSpan();
    // Even a \cell without \intbl makes a cell. StartCell also runs when the paragraph was already
    // open, so an empty cell still gets its <td>.
    paragraph_.inTable = true;
    StartParagraphContent();
    StartCell();
    body_ += "</td>";
    cellOpen_ = false;
    paragraphOpen_ = false;
}

void RtfToHtml::EndRow() {
    FlushText();
    CloseSpan();
    // The table stays open; the first paragraph outside it, or Finish, closes it.
    if (rowOpen_) {
        body_ += "</tr>\r\n";
        rowOpen_ = false;
    }
    paragraphOpen_ = false;
}

void RtfToHtml::CloseSpan() {
    if (spanOpen_ && spanTagged_) {
        body_ += "</span>";
    }
    spanOpen_ = false;
    spanTagged_ = false;
}

void RtfToHtml::CloseList() {
    if (listOpen_) {
        body_ += listOrdered_ ? "</ol>\r\n" : "</ul>\r\n";
        listOpen_ = false;
    }
}

void RtfToHtml::CloseTable() {
    if (cellOpen_) {
        body_ += "</td>";
        cellOpen_ = false;
    }
    if (rowOpen_) {
        body_ += "</tr>\r\n";
        rowOpen_ = false;
    }
    if (tableOpen_) {
        body_ += "</table>\r\n";
        tableOpen_ = false;
    }
}

void RtfToHtml::CloseLink() {
    // Zero means no link is open.
    if (linkDepth_ == 0) {
        return;
    }
    FlushText();
    CloseSpan();
    body_ += "</a>";
    linkDepth_ = 0;
}

void RtfToHtml::EndPicture() {
    // A picture of unknown type, or with less than one byte of data, is dropped without markup.
    if (pictureType_ == PictureType::Unknown || pictureHex_.size() < 2) {
        return;
    }
    size_t number = pictures_.size() + 1;
    std::string name = fmt::format("image{:03}.{}", number, pictureType_ == PictureType::Png ? "png" : "jpg");
    // Example: a second picture, JPEG, with 5000 hex digits gets image002.jpg@rtf00001388. The
    // size is set only when both goal dimensions are known.
    std::string contentId = fmt::format("{}@rtf{:08x}", name, static_cast<uint32_t>(pictureHex_.size()));
    std::string size;
    if (pictureWidthTwips_ > 0 && pictureHeightTwips_ > 0) {
        size = fmt::format(" width=\"{}\" height=\"{}\"", pictureWidthTwips_ / kTwipsPerPixel,
                           pictureHeightTwips_ / kTwipsPerPixel);
    }
    AppendMarkup("<img src=\"cid:" + contentId + "\"" + size + ">");
    pictures_.push_back({contentId, name, BytesOfHex(pictureHex_)});
    pictureHex_.clear();
}

void RtfToHtml::EndFieldInstruction() {
    std::string target = HyperlinkTarget(fieldInstruction_);
    // Fields other than HYPERLINK give an empty target, which IsSafeLink refuses, so no link is
    // pending.
    pendingLink_ = IsSafeLink(target) ? target : std::string();
    fieldInstruction_.clear();
}

std::string RtfToHtml::SpanStyle(const Format& format) const {
    std::string style;
    // A font whose name is unknown or empty adds no font-family.
    if (auto font = fontNames_.find(format.font); font != fontNames_.end() && !font->second.empty()) {
        style += "font-family:'" + Escaped(font->second) + "';";
    }
    if (format.halfPoints > 0) {
        // Half-points become points: 24 gives 12pt and 23 gives 11.5pt.
        style += format.halfPoints % 2 == 0 ? fmt::format("font-size:{}pt;", format.halfPoints / 2)
                                            : fmt::format("font-size:{}.5pt;", format.halfPoints / 2);
    }
    // Color 0 and indices outside the color table, or naming an automatic entry, add no color.
    if (format.color > 0 && static_cast<size_t>(format.color) < colors_.size() &&
        !colors_[format.color].empty()) {
        style += "color:" + colors_[format.color] + ";";
    }
    if (format.bold) {
        style += "font-weight:bold;";
    }
    if (format.italic) {
        style += "font-style:italic;";
    }
    if (format.underline || format.strike) {
        style += std::string("text-decoration:") + (format.underline ? "underline" : "") +
                 (format.underline && format.strike ? " " : "") + (format.strike ? "line-through" : "") + ";";
    }
    return style;
}

std::string RtfToHtml::Finish() {
    FlushText();
    CloseSpan();
    CloseLink();
    // A table paragraph needs no closing tag here; CloseTable closes its cell.
    if (paragraphOpen_ && !paragraph_.inTable) {
        body_ += paragraph_.listItem ? "</li>\r\n" : "</div>\r\n";
    }
    CloseList();
    CloseTable();
    // The body is always UTF-8, and the meta tag says so.
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
           "<body>\r\n" +
           body_ + "</body></html>\r\n";
}

}  // namespace Tarvik::MAPI
