#include "convert/body/RtfToHtml.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

using namespace Tarvik::MAPI;
namespace fs = std::filesystem;

namespace {

fs::path RtfHtmlGoldenDir() {
    return TestSupport::SourceDir() / "tests/convert/body/golden/rtf-to-html";
}

}  // namespace

// Every golden/rtf-to-html/<name>.rtf converts to <name>.html, byte for byte; one file per group of
// formatting features. TVK_UPDATE_GOLDEN=1 rewrites the .html files.
TEST(RtfToHtml, MatchesTheGoldenFiles) {
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(RtfHtmlGoldenDir())) {
        if (entry.path().extension() != ".rtf") {
            continue;
        }
        fs::path expected = fs::path(entry.path()).replace_extension(".html");
        std::string html = RtfToHtml(TestSupport::ReadFile(entry.path())).Convert().html;
        if (std::getenv("TVK_UPDATE_GOLDEN") != nullptr) {
            TestSupport::WriteFile(expected, html);
        }
        EXPECT_EQ(html, TestSupport::ReadFile(expected)) << entry.path().filename();
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no golden files in " << RtfHtmlGoldenDir();
}

// PNG and JPEG pictures come out with their bytes, each shown once by its Content-ID; the
// metafile that stands in for a PNG, and pictures in other formats, do not.
TEST(RtfToHtml, GivesThePicturesTheHtmlShows) {
    RtfHtml converted = RtfToHtml(TestSupport::ReadFile(RtfHtmlGoldenDir() / "pictures.rtf")).Convert();
    ASSERT_EQ(converted.pictures.size(), 2u);
    EXPECT_EQ(converted.pictures[0].fileName, "image001.png");
    EXPECT_EQ(converted.pictures[0].bytes, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    EXPECT_EQ(converted.pictures[1].fileName, "image002.jpg");
    EXPECT_EQ(converted.pictures[1].bytes, std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10));
    for (const RtfPicture& picture : converted.pictures) {
        std::string reference = "cid:" + picture.contentId + "\"";
        size_t first = converted.html.find(reference);
        EXPECT_NE(first, std::string::npos) << picture.contentId;
        EXPECT_EQ(converted.html.find(reference, first + 1), std::string::npos) << picture.contentId;
    }
}

// Damaged RTF converts to well-formed nesting: every element opened is closed.
TEST(RtfToHtml, ClosesWhatItOpensWhateverTheInput) {
    const char* inputs[] = {
        "{\\rtf1 {\\b unclosed bold\\par \\intbl cell without row",
        "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link \\par continues",
        "{\\rtf1 {\\listtext 1.}\\ls1 item}}}}} text after too many braces",
        "",
    };
    for (const char* input : inputs) {
        std::string html = RtfToHtml(input).Convert().html;
        for (const char* element : {"span", "div", "li", "ol", "ul", "table", "tr", "td", "a"}) {
            auto count = [&](const std::string& tag) {
                size_t n = 0;
                for (size_t pos = html.find(tag); pos != std::string::npos; pos = html.find(tag, pos + 1)) {
                    ++n;
                }
                return n;
            };
            EXPECT_EQ(count(std::string("<") + element + ">") + count(std::string("<") + element + " "),
                      count(std::string("</") + element + ">"))
                << element << " in " << input << ":\n"
                << html;
        }
    }
}
