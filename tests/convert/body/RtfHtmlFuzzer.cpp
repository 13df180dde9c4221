// Feeds arbitrary bytes to the HTML de-encapsulator, the RTF to HTML converter and the native body
// check: none may crash, the HTML they give is valid UTF-8 and grows at most linearly with the RTF,
// and the converter's pictures come from the RTF's own bytes (hex digits, two per byte).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/Utf8.h"
#include "convert/body/RtfBody.h"
#include "convert/body/RtfToHtml.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rtf(reinterpret_cast<const char*>(data), size);
    Tarvik::MAPI::NativeBodyTypeOfRtf(rtf);
    if (auto html = Tarvik::MAPI::UnwrapHtmlFromRtf(rtf)) {
        Check(Utf8::IsValid(*html) && html->size() <= 4 * size + 16);
    }
    Tarvik::MAPI::RtfHtml converted = Tarvik::MAPI::RtfToHtml(rtf).Convert();
    Check(Utf8::IsValid(converted.html));
    // Each token opens at most a styled span, a paragraph, a list item or a table cell.
    Check(converted.html.size() <= 400 * size + 512);
    size_t pictureBytes = 0;
    for (const auto& picture : converted.pictures) {
        pictureBytes += picture.bytes.size();
        Check(converted.html.find("cid:" + picture.contentId + "\"") != std::string::npos);
    }
    Check(pictureBytes <= size / 2);
    return 0;
}
