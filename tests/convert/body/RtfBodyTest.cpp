/*
 * Tests the RTF body helpers: UnwrapHtmlFromRtf recovers HTML carried inside RTF,
 * NativeBodyTypeOfRtf reads the header to tell which format the body came from, and
 * HtmlFromCompressedRtf decompresses and then unwraps. Golden files pin the exact unwrapped output
 * byte for byte.
 */
#include "convert/body/RtfBody.h"

#include <gtest/gtest.h>

#include "convert/body/CompressedRtf.h"
#include "tests/support/TestSupport.h"

using namespace Tarvik::MAPI;
namespace fs = std::filesystem;

namespace {

fs::path RtfBodyGoldenDir() {
    return TestSupport::SourceDir() / "tests/convert/body/golden";
}

}  // namespace

// Every golden/<name>.rtf unwraps to golden/<name>.html, byte for byte.
TEST(UnwrapHtmlFromRtf, MatchesTheGoldenFiles) {
    int compared = 0;
    // Only .rtf entries drive the loop, and each needs a .html sibling. The count checked
    // afterwards fails the test if the directory holds no pairs.
    for (const auto& entry : fs::directory_iterator(RtfBodyGoldenDir())) {
        if (entry.path().extension() != ".rtf") {
            continue;
        }
        fs::path expected = fs::path(entry.path()).replace_extension(".html");
        std::optional<std::string> html = UnwrapHtmlFromRtf(TestSupport::ReadFile(entry.path()));
        ASSERT_TRUE(html.has_value()) << entry.path();
        EXPECT_EQ(*html, TestSupport::ReadFile(expected)) << entry.path().filename();
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no golden files in " << RtfBodyGoldenDir();
}

TEST(UnwrapHtmlFromRtf, GivesNothingForRtfThatWrapsNoHtml) {
    // Only RTF that declares fromhtml1 in its header wraps HTML; an htmltag group alone is not
    // enough.
    EXPECT_FALSE(UnwrapHtmlFromRtf("{\\rtf1\\ansi\\fromtext \\deff0 Hello\\par}"));
    EXPECT_FALSE(UnwrapHtmlFromRtf("{\\rtf1\\ansi\\deff0 {\\*\\htmltag19 <html>}}"));
    EXPECT_FALSE(UnwrapHtmlFromRtf(""));
    // Wrapped HTML without any tag group is empty, not missing.
    EXPECT_EQ(UnwrapHtmlFromRtf("{\\rtf1\\ansi\\fromhtml1 text without tags}"), "");
}

TEST(UnwrapHtmlFromRtf, SurvivesBrokenRtf) {
    // Unbalanced braces, a hex escape cut short, a negative Unicode value and an oversized binary
    // count must all be handled without throwing.
    for (const char* rtf :
         {"{\\rtf1\\fromhtml1 {\\*\\htmltag1 <a>}}}}}}\\'", "{\\rtf1\\fromhtml1 {\\*\\htmltag1 \\'e",
          "{\\rtf1\\fromhtml1 {\\*\\htmltag1 \\u-10179}x", "{\\rtf1\\fromhtml1 \\bin999999 {"}) {
        EXPECT_NO_THROW(UnwrapHtmlFromRtf(rtf)) << rtf;
    }
    // 100000 nested groups between two tag groups check that depth does not break parsing; the
    // plain text inside still lands between the tags.
    std::string deep = "{\\rtf1\\fromhtml1 {\\*\\htmltag1 <b>}" + std::string(100000, '{') + "x" +
                       std::string(100000, '}') + "{\\*\\htmltag1 </b>}}";
    EXPECT_EQ(UnwrapHtmlFromRtf(deep), "<b>x</b>");
}

TEST(NativeBodyTypeOfRtf, ReadsTheHeader) {
    EXPECT_EQ(NativeBodyTypeOfRtf("{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0"), NativeBody::Html);
    EXPECT_EQ(NativeBodyTypeOfRtf("{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0"), NativeBody::PlainText);
    EXPECT_EQ(NativeBodyTypeOfRtf("{\\rtf1\\ansi\\deff0 Hello \\par}"), NativeBody::Rtf);
    // The escaped backslash turns fromhtml into text rather than a control word, so the body stays
    // RTF.
    EXPECT_EQ(NativeBodyTypeOfRtf("{\\rtf1 \\\\fromhtml is text here}"), NativeBody::Rtf);
}

TEST(HtmlFromCompressedRtf, DecompressesAndUnwraps) {
    std::string rtf = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}Gr\\'fc\\'dfe}";
    // Builds a stored header by hand: single-byte sizes suffice for this short RTF, and the CRC
    // field stays zero.
    std::string stored(16, '\0');
    stored[0] = static_cast<char>(rtf.size() + 12);
    stored[4] = static_cast<char>(rtf.size());
    stored.replace(8, 4, "MELA");
    // The hex escapes are decoded and come out as UTF-8 characters in the HTML.
    EXPECT_EQ(HtmlFromCompressedRtf(stored + rtf), "<html>Grüße");
    // A truncated header surfaces as CompressedRtfError instead of as missing HTML.
    EXPECT_THROW(HtmlFromCompressedRtf(stored.substr(0, 10)), CompressedRtfError);
}
