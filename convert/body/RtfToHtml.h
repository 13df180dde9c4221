#pragma once
// An RTF body written as RTF (not HTML wrapped in RTF) as the HTML that shows what Outlook shows:
// paragraphs and line breaks, alignment, bold, italic, underline, strike-through, font faces, sizes
// and colours, list items, tables, hyperlinks (HYPERLINK fields) and the PNG and JPEG pictures the
// RTF holds. Text is decoded in the code page of its font (or of the document) and written as
// UTF-8; the HTML says so. Any bytes are accepted: what is not understood is left out, never read
// beyond the input, and the output grows at most linearly with it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/body/RtfGroupWalk.h"
#include "convert/body/RtfText.h"

namespace Tarvik::MAPI {

// A picture of the RTF, shown by the HTML as <img src="cid:contentId">.
struct RtfPicture {
    std::string contentId;  // unique within the document
    std::string fileName;   // "image001.png"
    std::string bytes;
};

struct RtfHtml {
    std::string html;
    std::vector<RtfPicture> pictures;
};

// What a group of the document inherits from the one around it.
namespace RtfHtmlGroup {

enum class Destination { Text, FontTable, ColorTable, Picture, FieldInstruction, ListText, Skipped };

struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int font = -1;
    int halfPoints = 0;  // \fsN; 0 for the default size
    int color = 0;       // \cfN; 0 for the default colour

    bool operator==(const Format&) const = default;
};

struct State {
    Destination destination = Destination::Text;
    Format format;
    int unicodeSkip = 1;
};

}  // namespace RtfHtmlGroup

class RtfToHtml : public RtfGroupWalk<RtfToHtml, RtfHtmlGroup::State> {
  public:
    explicit RtfToHtml(std::string_view rtf) : RtfGroupWalk(rtf) {}

    RtfHtml Convert();

  private:
    friend class RtfGroupWalk<RtfToHtml, RtfHtmlGroup::State>;

    using Destination = RtfHtmlGroup::Destination;
    using Format = RtfHtmlGroup::Format;
    using GroupState = RtfHtmlGroup::State;
    enum class PictureType { Unknown, Png, Jpeg };

    struct Paragraph {
        std::string align;      // "center", "right", "justify" or empty
        bool inTable = false;   // \intbl
        bool listItem = false;  // \ls, or a list number (\listtext, \pntext) before it
    };

    void BeforeGroupChange();
    void OnGroupClosed(const GroupState& closed);
    bool OpenDestination(const RtfToken& token, bool ignorable);
    void OnControlWord(const RtfToken& token);
    bool OnCharacterWord(const RtfToken& token);
    bool OnParagraphWord(const RtfToken& token);
    void OnBytes(std::string_view bytes);
    void OnCharacter(std::string_view utf8);
    void OnColorTableText(std::string_view bytes);
    void OnPictureWord(const RtfToken& token);

    void FlushText();
    void AppendText(std::string_view utf8);
    void AppendMarkup(std::string_view markup);
    void StartParagraphContent();
    void StartCell();
    void EndParagraph();
    void EndCell();
    void EndRow();
    void CloseSpan();
    void CloseList();
    void CloseTable();
    void CloseLink();
    void EndPicture();
    void EndFieldInstruction();
    std::string SpanStyle(const Format& format) const;
    std::string Finish();

    RtfCodePages codePages_;
    RtfTextDecoder decoder_;
    int defaultFont_ = -1;

    std::map<int, std::string> fontNames_;
    std::string fontName_;             // the name being read in the font table
    std::vector<std::string> colors_;  // "#rrggbb" by \cf index; empty for the default colour
    int red_ = -1, green_ = -1, blue_ = -1;

    std::string pictureHex_;
    PictureType pictureType_ = PictureType::Unknown;
    int pictureWidthTwips_ = 0, pictureHeightTwips_ = 0;
    std::vector<RtfPicture> pictures_;

    std::string fieldInstruction_;
    std::string pendingLink_;  // the target of the field whose result comes next
    size_t linkDepth_ = 0;     // group depth of the open link's result, 0 when none
    std::string listText_;     // the list number of the paragraph: a bullet, or a number or letter

    Paragraph paragraph_;
    bool paragraphOpen_ = false;
    bool spanOpen_ = false;  // a run of text with spanFormat_ is open
    bool spanTagged_ = false;
    Format spanFormat_;
    bool lastWasSpace_ = false;
    bool listOpen_ = false;
    bool listOrdered_ = false;
    bool tableOpen_ = false;
    bool rowOpen_ = false;
    bool cellOpen_ = false;
    std::string body_;
};

}  // namespace Tarvik::MAPI
