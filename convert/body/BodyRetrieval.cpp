/*
 * Gets the bodies of a mail item in the forms the importer needs. GetHtmlBody prefers stored HTML,
 * then HTML unwrapped from the compressed RTF, then HTML converted from genuine RTF.
 * NativeBodyType reports which format the item was written in. RtfOf is the shared step that
 * decompresses the RTF property. It turns a decompression error into a logged warning and no body,
 * so a damaged RTF never stops an item.
 */
#include "convert/body/BodyRetrieval.h"

#include "convert/body/CompressedRtf.h"
#include "convert/body/HtmlText.h"
#include "mapi/MailItem.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

namespace {

std::optional<std::string> RtfOf(MailItem& item) {
    std::optional<std::string> compressed = item.Bytes(PR_RTF_COMPRESSED);
    if (!compressed) {
        return std::nullopt;
    }
    try {
        return DecompressRtf(*compressed);
    } catch (const CompressedRtfError& error) {
        LogLine("**Warning**: The RTF body cannot be read: %s", error.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> GetTextBody(MailItem& item) {
    return item.Bytes(PR_BODY_W);
}

std::optional<HtmlBody> GetHtmlBody(MailItem& item, bool allowRtf) {
    if (std::optional<std::string> html = item.Bytes(PR_HTML)) {
        return HtmlBody{std::move(*html), false, {}};
    }
    // ANSI stores keep it as an 8-bit string, which the item gives as UTF-8.
    if (std::optional<std::string> html = item.Bytes(PR_BODY_HTML_W)) {
        return HtmlBody{std::move(*html), true, {}};
    }
    // Integer returns an optional, so each test checks only that the property is present, whatever
    // its value. Either one being present lets RTF be used.
    bool rtfKept = item.Integer(PR_STORE_SUPPORT_MASK) || item.Integer(PR_RTF_IN_SYNC);
    if (!allowRtf || !rtfKept) {
        return std::nullopt;
    }
    std::optional<std::string> rtf = RtfOf(item);
    if (!rtf) {
        return std::nullopt;
    }
    // Encapsulated HTML carried inside the RTF is taken as it is, before any conversion.
    if (std::optional<std::string> html = UnwrapHtmlFromRtf(*rtf)) {
        return HtmlBody{std::move(*html), true, {}};
    }
    if (NativeBodyTypeOfRtf(*rtf) != NativeBody::Rtf) {
        return std::nullopt;  // RTF made from the plain text says nothing more than the text
    }
    // The converter's pictures travel with the HTML, so that they can be attached alongside it.
    RtfHtml converted = RtfToHtml(*rtf).Convert();
    return HtmlBody{std::move(converted.html), true, std::move(converted.pictures)};
}

std::optional<NativeBody> NativeBodyType(MailItem& item) {
    std::optional<int64_t> support = item.Integer(PR_STORE_SUPPORT_MASK);
    // An item from a store with STORE_UNICODE_OK set gets no native type at all.
    if (support && (*support & STORE_UNICODE_OK) != 0) {
        return std::nullopt;
    }
    if (std::optional<int64_t> info = item.Integer(PR_NATIVE_BODY_INFO)) {
        // PR_NATIVE_BODY_INFO: 1 plain text, 2 RTF, 3 HTML, 4 clear-signed.
        switch (*info) {
            case 1:
                return NativeBody::PlainText;
            case 2:
                return NativeBody::Rtf;
            case 3:
                return NativeBody::Html;
            // Values other than 1 to 3, such as 4 for clear-signed, fall through to what the RTF
            // says.
            default:
                break;
        }
    }
    std::optional<std::string> rtf = RtfOf(item);
    // The result is nothing when the item has no readable RTF.
    return rtf ? std::optional<NativeBody>(NativeBodyTypeOfRtf(*rtf)) : std::nullopt;
}

std::optional<std::string> GetTextFromHtml(MailItem& item) {
    // RTF is not allowed here, so only stored HTML is turned into text, read as UTF-8.
    std::optional<HtmlBody> html = GetHtmlBody(item, false);
    if (!html) {
        return std::nullopt;
    }
    return TextFromHtml(html->bytes, "utf-8");
}

}  // namespace Tarvik::MAPI
