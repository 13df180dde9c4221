#pragma once
// The bodies of a message: its plain text, its HTML (or the HTML wrapped in its RTF body), the
// format it was written in, and plain text derived from its HTML.

#include <optional>
#include <string>
#include <vector>

#include "convert/body/RtfBody.h"
#include "convert/body/RtfToHtml.h"

namespace Tarvik::MAPI {

class MailItem;

// The HTML body as bytes, and where it came from.
struct HtmlBody {
    std::string bytes;
    // UTF-8 whatever the message's code page (an 8-bit string body read in its code page, HTML from
    // RTF); binary PR_HTML keeps the message's own encoding.
    bool utf8 = false;
    // Pictures of an RTF body that the HTML shows by their Content-IDs.
    std::vector<RtfPicture> pictures;
};

// PR_BODY as UTF-8, or nothing when the message has no text body.
std::optional<std::string> GetTextBody(MailItem& item);

// PR_HTML, binary or (in ANSI stores) an 8-bit string; without it, when `allowRtf` and the store
// keeps RTF in step with the other bodies, the HTML that the RTF body wraps, or the RTF body itself
// as HTML when it was written as RTF. Damaged compressed RTF is logged and gives no HTML.
std::optional<HtmlBody> GetHtmlBody(MailItem& item, bool allowRtf);

// The format a message in a non-Unicode store was written in (PR_NATIVE_BODY_INFO, else what its
// RTF body's header says). Nothing for messages of Unicode stores and when it cannot be told.
std::optional<NativeBody> NativeBodyType(MailItem& item);

// The plain text a reader sees in the message's HTML body (binary PR_HTML taken as UTF-8), or
// nothing without one.
std::optional<std::string> GetTextFromHtml(MailItem& item);

}  // namespace Tarvik::MAPI
