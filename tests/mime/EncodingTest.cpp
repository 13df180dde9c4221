// The transfer encodings: the choice between 7bit, quoted-printable and base64, the encoders and
// decoders, and AddBodyToPart, which ties them to a body part.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "base/ByteSource.h"
#include "base/Error.h"

#include "mime/Mime.h"
#include "tests/support/TestSupport.h"

namespace {

using mimepp::BodyEncoding;

// Builds the long runs the line-length and share thresholds below need, without spelling them out.
std::string Repeat(char c, size_t count) {
    return std::string(count, c);
}

// Lines of 70 letters, each ending in CR LF.
std::string ShortLines(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Each line is 72 bytes with its CR LF, so 200 of them make 14400 bytes that still choose
        // 7bit: the length limit is per line, not per buffer.
        text += Repeat('a', 70) + "\r\n";
    }
    return text;
}

// Adapts the pointer-and-length API to std::string for the table below.
BodyEncoding Choose(const std::string& bytes) {
    return mimepp::ChooseTransferEncoding(bytes.data(), bytes.size());
}

// One input and the encoding it must get; the same table drives the whole-buffer test and the
// piece-by-piece test, so both check the same answers.
struct ChoiceCase {
    std::string bytes;
    BodyEncoding expected;
};

// Worked thresholds: 76 letters alone stay 7bit and 77 do not; after "x\r\n" 75 letters stay 7bit,
// but after a bare "\r\n" 76 letters already go quoted-printable; a tab or DEL forces
// quoted-printable; 10000 bytes allow 1700 unsafe bytes (17 %), at either end; a buffer opening
// with the full four-byte "%PDF" goes base64 on a single non-ASCII or control byte out of 210 or
// 9005, while "%PD" plus non-ASCII is only quoted-printable.
std::vector<ChoiceCase> ChoiceCases() {
    return {
        {"", BodyEncoding::SevenBit},
        {Repeat('a', 76), BodyEncoding::SevenBit},
        {Repeat('a', 77), BodyEncoding::QuotedPrintable},
        {"x\r\n" + Repeat('a', 75), BodyEncoding::SevenBit},  // the line break counts as a character
        {"\r\n" + Repeat('a', 76), BodyEncoding::QuotedPrintable},
        {"printable\tand one tab", BodyEncoding::QuotedPrintable},
        {"DEL \x7f", BodyEncoding::QuotedPrintable},
        // The threshold is 17 % of the length rounded half up: 3 bytes allow 1 unsafe byte (0.51).
        {"a\x01\x02", BodyEncoding::Base64},
        {"ab\x01", BodyEncoding::QuotedPrintable},
        // 50 bytes: 8.5 rounds to 9, so 9 unsafe bytes are still quoted-printable, 10 are not.
        {Repeat('\x01', 9) + Repeat('a', 41), BodyEncoding::QuotedPrintable},
        {Repeat('\x01', 10) + Repeat('a', 40), BodyEncoding::Base64},
        {"%PDF-1.4 " + Repeat('a', 200) + "\xe2", BodyEncoding::Base64},
        {"%PDF-1.4 ASCII only", BodyEncoding::SevenBit},
        {"%PD\xe2" + Repeat('a', 200), BodyEncoding::QuotedPrintable},
        // Long buffers: what counts is the whole share, wherever the unsafe bytes sit.
        {Repeat('a', 8300) + Repeat('\x80', 1700), BodyEncoding::QuotedPrintable},
        {Repeat('a', 8299) + Repeat('\x80', 1701), BodyEncoding::Base64},
        {Repeat('\x80', 1701) + Repeat('a', 8299), BodyEncoding::Base64},
        {"%PDF" + Repeat('a', 9000) + "\x01", BodyEncoding::Base64},
        {ShortLines(200), BodyEncoding::SevenBit},
        {ShortLines(200) + Repeat('a', 77), BodyEncoding::QuotedPrintable},
    };
}

TEST(TransferEncodingChoice, FollowsLineLengthAndShareOfUnsafeBytes) {
    for (const ChoiceCase& c : ChoiceCases()) {
        // The enum is cast to int so gtest can print it on failure; streaming the bytes names the
        // failing input.
        EXPECT_EQ(static_cast<int>(Choose(c.bytes)), static_cast<int>(c.expected)) << c.bytes;
    }
}

// A large attachment is scanned as it is read, in pieces that split a CR LF pair, the "%PDF" mark
// or a block anywhere.
TEST(TransferEncodingChoice, BytesFedInPiecesGetTheAnswerOfTheWhole) {
    // These inputs put a CR LF pair, a lone CR and a lone LF where a piece can end between them;
    // "line\r\nnext\r" ends in a CR with no LF after it.
    std::vector<std::string> inputs = {"line\r\nnext\r", "line\r\nnext\r\n", "a\rb\r\n", "a\nb", "a\r\r\n"};
    for (const ChoiceCase& c : ChoiceCases()) {
        inputs.push_back(c.bytes);
    }
    for (const std::string& bytes : inputs) {
        // The whole-buffer answers of both kinds are the reference every piecewise scan must
        // reproduce.
        BodyEncoding text = mimepp::ChooseTransferEncoding(bytes.data(), bytes.size());
        BodyEncoding file = mimepp::ChooseFileTransferEncoding(bytes.data(), bytes.size());
        // Sizes 1, 3 and 5 cut CR LF pairs and the four-byte "%PDF" mark at every offset across
        // the inputs; 4097 leaves most inputs in one piece and splits the long ones just past 4096
        // bytes.
        for (size_t pieceSize : {1, 3, 5, 4097}) {
            // Each scan is given the total size when constructed, while the bytes themselves
            // arrive later.
            mimepp::EncodingScan textScan(mimepp::EncodingScan::Kind::Text, bytes.size());
            mimepp::EncodingScan fileScan(mimepp::EncodingScan::Kind::File, bytes.size());
            // Once Feed returns false, no further piece goes to that scan, and Result must still
            // give the whole-buffer answer.
            bool feedText = true;
            bool feedFile = true;
            for (size_t at = 0; at < bytes.size(); at += pieceSize) {
                // substr clamps the last piece to the bytes left, so it may be shorter than
                // pieceSize.
                std::string_view piece = std::string_view(bytes).substr(at, pieceSize);
                feedText = feedText && textScan.Feed(piece);
                feedFile = feedFile && fileScan.Feed(piece);
            }
            EXPECT_EQ(static_cast<int>(textScan.Result()), static_cast<int>(text)) << bytes << " / " << pieceSize;
            EXPECT_EQ(static_cast<int>(fileScan.Result()), static_cast<int>(file)) << bytes << " / " << pieceSize;
        }
    }
}

TEST(QuotedPrintable, EncodesLineByLine) {
    // The output always ends in CR LF: input without a final line break gets a soft break "=\r\n",
    // a bare LF becomes CR LF, and a bare CR is written as =0D.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"abc", "abc=\r\n"},
        {"abc\r\n", "abc\r\n"},
        {"abc\n", "abc\r\n"},
        {"a\rb\r\n", "a=0Db\r\n"},
        {"space at the end \r\n", "space at the end=20\r\n"},
        {"tab at the end\t\r\n", "tab at the end=09\r\n"},
        {"trailing space, no line break ", "trailing space, no line break =\r\n"},
        {"From me\r\nFrom\r\n", "From=20me\r\nFrom\r\n"},
        {".\r\n.x\r\nx.\r\n", "=2E\r\n=2Ex\r\nx.\r\n"},
        {"=!#$@[\\]^`{|}~\"", "=3D=21=23=24=40=5B=5C=5D=5E=60=7B=7C=7D=7E=22=\r\n"},
        {std::string("\xc3\xa9\x00\x7f", 4), "=C3=A9=00=7F=\r\n"},
        {Repeat('a', 76) + "\r\n", Repeat('a', 76) + "\r\n"},
        {Repeat('a', 77) + "\r\n", Repeat('a', 75) + "=\r\naa\r\n"},
        {Repeat('a', 100), Repeat('a', 75) + "=\r\n" + Repeat('a', 25) + "=\r\n"},
        {Repeat('a', 75), Repeat('a', 75) + "=\r\n"},
        {Repeat('a', 76), Repeat('a', 75) + "=\r\na=\r\n"},
        // Breaks go after the last space within the first 75 characters.
        {Repeat('a', 60) + " " + Repeat('b', 30) + "\r\n",
         Repeat('a', 60) + " =\r\n" + Repeat('b', 30) + "\r\n"},
        // A soft break never cuts an =XX triplet.
        {Repeat('a', 73) + "\xff" + "bb\r\n", Repeat('a', 73) + "=\r\n=FFbb\r\n"},
        {Repeat('a', 74) + "\xff" + "bb\r\n", Repeat('a', 74) + "=\r\n=FFbb\r\n"},
        {Repeat('a', 72) + "\xff" + "bb\r\n", Repeat('a', 72) + "=FF=\r\nbb\r\n"},
        // The part after a soft break is a new line: its leading dot is escaped too.
        {Repeat('a', 75) + ".b\r\n", Repeat('a', 75) + "=\r\n=2Eb\r\n"},
        // A trailing space pushed over the limit by its =20 moves to a line of its own.
        {Repeat('a', 76) + " \r\n", Repeat('a', 75) + "=\r\na=20\r\n"},
    };
    // Worked limits: 76 letters plus CR LF fit, but 76 without a break become 75 letters, "=" and
    // a line of "a", because the soft "=" counts toward the 76; 77 letters then CR LF give 75 +
    // "=\r\n" + "aa\r\n".
    for (const Case& c : cases) {
        EXPECT_EQ(mimepp::QuotedPrintableEncode(c.input), c.expected) << c.input;
    }
}

TEST(QuotedPrintable, Decodes) {
    // Hex digits are read in either case, soft breaks may carry trailing blanks, blanks before a
    // hard break are dropped, a bare LF becomes CR LF, a lone CR and control bytes vanish,
    // malformed escapes stay literal, and a final lone "=" is a soft break.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"=41=4a=4A", "AJJ"},
        {"soft=\r\nbreak=  \r\nand=\nend=", "softbreakandend"},
        {"end soft break with blanks=  \t", "end soft break with blanks"},
        {"trailing blanks \t\r\nnext  \nlast  ", "trailing blanks\r\nnext\r\nlast"},
        {"bare\nlf", "bare\r\nlf"},
        {"lone\rcr and\x01 control", "lonecr and control"},
        {"\xc3\xa9 and tab\tinside", "\xc3\xa9 and tab\tinside"},
        {"malformed =G1 =4 =", "malformed =G1 =4 "},
        // Long runs of white space are data; all of it is kept.
        {"a" + Repeat(' ', 150) + "b", "a" + Repeat(' ', 150) + "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mimepp::QuotedPrintableDecode(c.input), c.expected) << c.input;
    }
}

TEST(QuotedPrintable, DecodingGivesBackWhatWasEncodedWithLineBreaksAsCrLf) {
    // A fixed seed makes every failing input reproducible.
    std::mt19937 random(7);
    // The explicit count 11 also takes the literal's terminating NUL, so NUL bytes appear in the
    // inputs alongside dots, "=", tabs, CR, LF, a two-byte UTF-8 letter and "From ".
    const std::string alphabet = std::string("ab .=\t\r\n\xc3\xa9", 11) + "From ";
    for (int round = 0; round < 300; ++round) {
        std::string input;
        size_t length = random() % 400;
        for (size_t i = 0; i < length; ++i) {
            input += alphabet[random() % alphabet.size()];
        }
        std::string expected;
        // The expected text puts a CR before each LF that lacks one; a lone CR is kept, since the
        // encoder writes it as =0D and the decoder gives it back.
        for (size_t i = 0; i < input.size(); ++i) {
            if (input[i] == '\n' && (i == 0 || input[i - 1] != '\r')) {
                expected += '\r';
            }
            expected += input[i];
        }
        mimepp::String encoded = mimepp::QuotedPrintableEncode(input);
        ASSERT_EQ(mimepp::QuotedPrintableDecode(encoded.View()), expected) << input;
        std::string_view text = encoded.View();
        // Every encoded line, the last included, must end in CR LF with at most 76 bytes before
        // it; text after the final break trips the npos assertion.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find("\r\n", start);
            ASSERT_NE(end, std::string_view::npos);
            ASSERT_LE(end - start, 76u) << text.substr(start, end - start);
            start = end + 2;
        }
    }
}

TEST(Base64, EncodesInLinesOf72Characters) {
    // 54 input bytes fill exactly one 72-character line; every line, including a short last one,
    // ends in CR LF, so 55 bytes spill "AA==" onto a second line and empty input gives empty
    // output.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"f", "Zg==\r\n"},
        {"fo", "Zm8=\r\n"},
        {"foo", "Zm9v\r\n"},
        {"foob", "Zm9vYg==\r\n"},
        {"fooba", "Zm9vYmE=\r\n"},
        {"foobar", "Zm9vYmFy\r\n"},
        {std::string("\xff\xfe\x00", 3), "//4A\r\n"},
        {Repeat('\0', 54), Repeat('A', 72) + "\r\n"},
        {Repeat('\0', 55), Repeat('A', 72) + "\r\nAA==\r\n"},
        {Repeat('\0', 108), Repeat('A', 72) + "\r\n" + Repeat('A', 72) + "\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mimepp::Base64Encode(c.input), c.expected) << c.input;
    }
}

TEST(Base64, DecodesWhateverSurroundsTheAlphabet) {
    // Decoding skips white space and stray characters, keeps the bytes of an unpadded two- or
    // three-character group, and restarts at each group after padding.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmE=\r\n", "fooba"},
        {" Zm 9v\tYg\f==", "foob"},
        // Stray characters are ignored, as RFC 2045 asks; a damaged line loses no other data.
        {"Zm9v!YmFy*", "foobar"},
        // Groups of two or three characters still carry their bytes, padded or not.
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        // Padding ends a group, so concatenated encodings decode one after the other.
        {"QQ==QUI=QUJD", "AABABC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mimepp::Base64Decode(c.input), c.expected) << c.input;
    }
    std::mt19937 random(3);
    // Sizes 0 to 299 cover every remainder modulo 3 and several full 72-character lines.
    for (size_t size = 0; size < 300; ++size) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) {
            bytes += static_cast<char>(random());
        }
        ASSERT_EQ(mimepp::Base64Decode(mimepp::Base64Encode(bytes).View()), bytes) << size;
    }
}

TEST(Base64Source, AnyRangeIsTheSameRangeOfTheWholeEncoding) {
    std::mt19937 random(7);
    // 53, 54 and 55 sit around one full line; the sizes near 54 * 1024 and 300000 straddle larger
    // multiples of 54 bytes.
    for (size_t size : {0, 1, 53, 54, 55, 54 * 1024 - 1, 54 * 1024 + 7, 300000}) {
        // The seed is the size, so each size gets its own bytes.
        std::string bytes = TestSupport::RandomBytes(size, static_cast<unsigned>(size));
        std::string whole = mimepp::Base64Encode(bytes).Str();
        mimepp::Base64Source source(std::make_shared<tvk::StringSource>(bytes));
        // Size must equal the length of the full encoding before anything is read.
        ASSERT_EQ(source.Size(), whole.size()) << size;
        EXPECT_EQ(tvk::ReadAll(source), whole) << size;
        // The empty guard keeps the modulo below from dividing by zero.
        for (int i = 0; i < 20 && !whole.empty(); ++i) {
            size_t offset = random() % whole.size();
            // The length may run up to 9 bytes past the end, so ReadAt must return a short count
            // there; resize keeps only what it returned, and substr clamps the same way.
            size_t length = random() % (whole.size() - offset + 10);
            std::string range(length, '\0');
            range.resize(source.ReadAt(offset, range.data(), length));
            EXPECT_EQ(range, whole.substr(offset, length)) << size << " at " << offset;
        }
    }
}

// normalise selects the text path; encoding is the header value as written; body is the encoded
// body expected after the blank line.
struct BodyCase {
    std::string bytes;
    bool normalise;
    std::string encoding;
    std::string body;
};

// On the file path only plain-ASCII CR LF text goes 7bit, non-ASCII CR LF text goes
// quoted-printable, and any bare LF, bare CR, trailing CR, NUL or control byte sends it to base64;
// empty input is 7bit with an empty body.
std::vector<BodyCase> BodyCases() {
    return {
        {"line\nnext\r\n", true, "7bit", "line\r\nnext\r\n"},
        {"caf\xc3\xa9 cr\xc3\xa8me au lait\n", true, "Quoted-printable", "caf=C3=A9 cr=C3=A8me au lait\r\n"},
        // A file keeps its bytes through any server: only CR LF text may go as text.
        {"line\r\nnext\r\n", false, "7bit", "line\r\nnext\r\n"},
        {"caf\xc3\xa9 au lait\r\n", false, "Quoted-printable", "caf=C3=A9 au lait\r\n"},
        {"line\nnext", false, "Base64", "bGluZQpuZXh0\r\n"},
        {"line\rnext\r\n", false, "Base64", "bGluZQ1uZXh0DQo=\r\n"},
        {"line\r\nnext\r", false, "Base64", "bGluZQ0KbmV4dA0=\r\n"},
        {std::string("a\0b", 3), false, "Base64", "YQBi\r\n"},
        {"\x01\x02\x03", false, "Base64", "AQID\r\n"},
        {"", false, "7bit", ""},
    };
}

TEST(AddBodyToPart, StoresTheEncodedBodyAndItsTransferEncoding) {
    for (const BodyCase& c : BodyCases()) {
        mimepp::BodyPart part;
        // The last argument chooses between the text path, which makes bare LFs CR LF first, and
        // the file path, which keeps the bytes.
        Tarvik::MAPI::Util::AddBodyToPart(part, c.bytes.data(), c.bytes.size(), c.normalise);
        // Assemble writes the header and body into the part's string before AsString reads it.
        part.Assemble();
        EXPECT_EQ(part.AsString(), "Content-Transfer-Encoding: " + c.encoding + "\r\n\r\n" + c.body)
            << c.bytes;
        // Assemble must leave the body's modified flag clear.
        EXPECT_FALSE(part.Body().IsModified());
    }
}

// A file kept in its source is written as AddBodyToPart writes it, except that base64 stands in for
// quoted-printable.
TEST(AddFileSourceToPart, WritesTheFileAsAddBodyToPartButNeverQuotedPrintable) {
    for (const BodyCase& c : BodyCases()) {
        // Only file cases apply, since a source is never normalised.
        if (c.normalise) {
            continue;
        }
        mimepp::BodyPart part;
        Tarvik::MAPI::Util::AddFileSourceToPart(part, std::make_shared<tvk::StringSource>(c.bytes));
        part.Assemble();
        bool quoted = c.encoding == "Quoted-printable";
        std::string encoding = quoted ? "Base64" : c.encoding;
        // Base64Encode lays out lines with CR LF exactly as the body AddBodyToPart writes.
        std::string body = quoted ? mimepp::Base64Encode(c.bytes).Str() : c.body;
        EXPECT_EQ(part.AsString(), "Content-Transfer-Encoding: " + encoding + "\r\n\r\n" + body) << c.bytes;
    }
}

// Bytes that end before the size the source stated.
class ShortSource : public tvk::ByteSource {
  public:
    // Claims four times the bytes it has, so every read past the first 1 MiB comes back short.
    uint64_t Size() const override { return 4 * bytes_.size(); }
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) const override {
        // Delegates to a MemorySource built per call, which returns fewer bytes than asked near
        // its end and none past it.
        return tvk::MemorySource(bytes_).ReadAt(offset, buffer, size);
    }

  private:
    std::string bytes_ = TestSupport::RandomBytes(1024 * 1024, 1);
};

TEST(AddFileSourceToPart, AFileThatCannotBeReadThroughIsRefusedBeforeItIsStored) {
    mimepp::BodyPart part;
    // A short read must throw tvk::Error, and no partial body may be left behind.
    EXPECT_THROW(Tarvik::MAPI::Util::AddFileSourceToPart(part, std::make_shared<ShortSource>()), tvk::Error);
    EXPECT_EQ(part.Body().AsString().size(), 0u);
}

TEST(AddBodyToPart, LeavesThePartAloneWithoutBytes) {
    mimepp::BodyPart part;
    // Assembling first gives a part with nothing pending, so the check below shows the call with a
    // null pointer, despite its size of 10, added no header and set no modified flag.
    part.Assemble();
    Tarvik::MAPI::Util::AddBodyToPart(part, nullptr, 10, true);
    EXPECT_EQ(part.Headers().NumFields(), 0u);
    EXPECT_FALSE(part.IsModified());
}

}  // namespace
