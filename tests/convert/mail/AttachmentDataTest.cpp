/*
 * Tests the attachment helpers: content-type lookup by file extension, byte-order-mark detection,
 * and taking the data fork out of MacBinary data. The MacBinary tests build their input with a
 * local helper that writes a 128-byte header holding the name and both fork lengths, followed by
 * the zero-padded data fork and the resource fork.
 */
#include <gtest/gtest.h>

#include "convert/mail/AttachmentContentTypes.h"
#include "convert/mail/AttachmentData.h"

using namespace Tarvik::MAPI;

// Lookup accepts the extension with or without its dot and ignores case, while an empty string and
// a bare dot give no type.
TEST(ContentTypeFromRegistry, KnowsCommonExtensionsInAnyCase) {
    EXPECT_EQ(ContentTypeFromRegistry(".pdf"), "application/pdf");
    EXPECT_EQ(ContentTypeFromRegistry(".JPG"), "image/jpeg");
    EXPECT_EQ(ContentTypeFromRegistry("docx"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(ContentTypeFromRegistry(".eml"), "message/rfc822");
    EXPECT_FALSE(ContentTypeFromRegistry(".unknownextension"));
    EXPECT_FALSE(ContentTypeFromRegistry(""));
    EXPECT_FALSE(ContentTypeFromRegistry("."));
}

// The UTF-32LE mark begins with the UTF-16LE mark, so its case checks that the four-byte match
// wins; data that is nothing but a mark gives no match.
TEST(FindByteOrderMark, FindsTheLongestMarkOfDataLongerThanIt) {
    struct Case {
        std::string data;
        const char* charset;  // nullptr: none
        size_t length;
    } cases[] = {
        {std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41", 8), "UTF-32BE", 4},
        {std::string("\xFF\xFE\x00\x00\x41\x00\x00\x00", 8), "UTF-32LE", 4},
        {std::string("\xFE\xFF\x00\x41", 4), "UTF-16BE", 2},
        {std::string("\xFF\xFE\x41\x00", 4), "UTF-16LE", 2},
        {"\xEF\xBB\xBFtext", "UTF-8", 3},
        {"\xEF\xBB\xBF", nullptr, 0},  // nothing but the mark
        {"plain", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& test : cases) {
        std::optional<ByteOrderMark> mark = FindByteOrderMark(test.data);
        if (test.charset == nullptr) {
            EXPECT_FALSE(mark) << test.data;
            continue;
        }
        ASSERT_TRUE(mark) << test.charset;
        EXPECT_EQ(mark->charset, test.charset);
        EXPECT_EQ(mark->length, test.length);
    }
}

namespace {

// A MacBinary file: 128-byte header, data fork padded to 128 bytes, resource fork.
std::string MacBinary(const std::string& dataFork, const std::string& resourceFork) {
    std::string header(128, '\0');
    // Byte 1 holds the name length, 8, which matches the eight bytes of "file.txt" written from
    // offset 2.
    header[1] = 8;
    header.replace(2, 8, "file.txt");
    header.replace(65, 8, "TEXTttxt");
    for (int i = 0; i < 4; ++i) {
        // Both fork lengths are stored big-endian in four bytes, the data fork's from offset 83
        // and the resource fork's from 87, so a 10-byte data fork gives 00 00 00 0A at 83.
        header[83 + i] = static_cast<char>(dataFork.size() >> (24 - 8 * i));
        header[87 + i] = static_cast<char>(resourceFork.size() >> (24 - 8 * i));
    }
    // Pads up to the next multiple of 128, so a 10-byte fork gets 118 zero bytes; the outer modulo
    // gives a 128-byte fork none instead of 128.
    std::string padded = dataFork + std::string((128 - dataFork.size() % 128) % 128, '\0');
    return header + padded + resourceFork;
}

}  // namespace

TEST(MacBinaryDataFork, GivesTheFileWithoutHeaderAndResourceFork) {
    EXPECT_EQ(MacBinaryDataFork(MacBinary("Hello, Mac", "resource bytes")), "Hello, Mac");
    EXPECT_EQ(MacBinaryDataFork(MacBinary("", "resource only")), "");
}

TEST(MacBinaryDataFork, LeavesOtherDataAlone) {
    std::string wrongLength = MacBinary("Hello", "");
    // Byte 84 is the second byte of the big-endian data-fork length, so setting it to 1 adds 65536
    // to the length.
    wrongLength[84] = 1;  // a data fork longer than the data
    std::string notMacBinary = MacBinary("Hello", "");
    notMacBinary[0] = 1;
    EXPECT_FALSE(MacBinaryDataFork(wrongLength));
    EXPECT_FALSE(MacBinaryDataFork(notMacBinary));
    // Data shorter than a header is also refused.
    EXPECT_FALSE(MacBinaryDataFork("short"));
}
