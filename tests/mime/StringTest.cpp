/*
 * Checks that mimepp::String behaves as a plain value even though long pieces and source-backed
 * bytes are shared. Copies, substrings and self-appends must not see each other's later changes. A
 * string built from short text, large slices and two lazily read sources must give the same bytes
 * through WriteTo, Str, View, size, Substr and equality.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "mime/String.h"

namespace {

using mimepp::String;

TEST(MimeString, CopiesAndSubstringsAreUnaffectedByLaterAppends) {
    String original = "abc";
    String copy = original;
    String tail = original.Substr(1);
    copy += "def";
    original += "XYZ";
    tail += "!";
    EXPECT_EQ(original, "abcXYZ");
    EXPECT_EQ(copy, "abcdef");
    EXPECT_EQ(tail, "bc!");

    // Appending a string to itself uses its value from before the append, so "ab" becomes "abab"
    // and then "abababab".
    String self = "ab";
    self += self;
    self += self;
    EXPECT_EQ(self, "abababab");
}

TEST(MimeString, SlicesJoinToTheSameBytesWhateverTheReadingPath) {
    std::string large(5000, 'L');
    large[0] = '\0';  // NUL is an ordinary byte
    String text = "head:";
    text += String(large);  // long strings are shared as slices, not copied
    text += ":middle:";
    text += String(large);
    // Bytes read from sources when asked for, in several pieces each, two sources side by side.
    std::string stored(300000, 'S');
    stored.back() = 'E';
    text += String::FromSource(std::make_shared<tvk::StringSource>(stored));
    text += String::FromSource(std::make_shared<tvk::StringSource>(stored));
    text += ":tail";
    std::string expected = "head:" + large + ":middle:" + large + stored + stored + ":tail";
    // Offset where the first source starts: 5 bytes of "head:", 5000, 8 of ":middle:" and 5000
    // again give 10013.
    const size_t sources = 10013;

    std::ostringstream written;
    text.WriteTo(written);
    EXPECT_EQ(written.str(), expected);
    EXPECT_EQ(text.Str(), expected);
    EXPECT_EQ(text.size(), expected.size());
    struct Range {
        size_t pos, length;
    };
    // The ranges cross each seam. 4990+30 leaves the first large slice, and 5004 is its last byte.
    // sources−3 runs into the first source, sources+299990 spans the two sources, sources+599995
    // reaches ":tail", and expected.size() starts past the end.
    for (Range range : {Range{0, 5}, Range{3, 10}, Range{4990, 30}, Range{5004, 9}, Range{5010, 5000},
                        Range{10000, String::npos}, Range{expected.size(), 3}, Range{sources - 3, 10},
                        Range{sources + 299990, 20}, Range{sources + 599995, 10}}) {
        // std::min keeps std::string::substr from throwing for a start past the end, where Substr
        // is expected to give an empty string.
        EXPECT_EQ(text.Substr(range.pos, range.length).Str(),
                  expected.substr(std::min(range.pos, expected.size()), range.length))
            << range.pos << "+" << range.length;
    }
    EXPECT_EQ(text.View(), expected);
    EXPECT_EQ(text, String(expected));
    EXPECT_FALSE(text == String(expected + "x"));
}

}  // namespace
