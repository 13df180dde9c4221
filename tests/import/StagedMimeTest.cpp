// A converted item's MIME text as its upload reads it, on both sides of the in-memory limit, and the
// Message-ID a later run looks the item up by.

#include "import/StagedMime.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Error.h"
#include "import/MessageAdder.h"
#include "import/MimeMessageId.h"

namespace Tarvik::Import {

namespace {

// A message whose body is `bodySize` bytes; WriteTo fails after the header when `unreadable`.
class TestMime : public IMimeText {
  public:
    // The stored text is the header, a CRLF blank line and `bodySize` 'x' bytes, so Size() is the
    // header length plus 2 plus `bodySize`.
    TestMime(std::string header, uint64_t bodySize, bool unreadable = false)
        : text_(header + "\r\n" + std::string(bodySize, 'x')), unreadable_(unreadable) {}
    uint64_t Size() const override { return text_.size(); }
    uint64_t WriteTo(std::ostream& out) const override {
        if (unreadable_) {
            // An unreadable message throws a Source-kind error before anything reaches `out`.
            throw tvk::Error(tvk::ErrorKind::Source, "attachment 2 of 'report' cannot be read");
        }
        out << text_;
        return text_.size();
    }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    bool unreadable_;
};

TEST(StagedMime, TheUploadReadsTheTextAsWrittenInMemoryOrInAFile) {
    // The Message-ID value sits on a folded continuation line, so the expected "<a@b>" needs
    // unfolding and trimming. The whole header plus the blank line is 35 bytes.
    const std::string header = "Subject: s\r\nMessage-ID:\r\n <a@b>\r\n";
    // With the 35 bytes of header and blank line, the whole text is 35 bytes, 29 bytes under the
    // limit, 35 bytes over it, or three times the limit plus 35.
    for (uint64_t body :
         {uint64_t{0}, kStagedInMemoryUpTo - 64, kStagedInMemoryUpTo, 3 * kStagedInMemoryUpTo}) {
        SCOPED_TRACE(body);
        TestMime mime(header, body);
        std::unique_ptr<StagedMime> staged = StagedMime::Write(mime);
        ASSERT_TRUE(staged);
        EXPECT_EQ(staged->Written(), mime.Size());
        // Bytes() is read to its end and must match the written text byte for byte.
        EXPECT_TRUE(tvk::ReadAll(staged->Bytes()) == mime.Text());
        EXPECT_EQ(staged->MessageId(), "<a@b>");
    }
}

TEST(StagedMime, APartThatCannotBeReadFailsTheWriteOnEitherSide) {
    for (uint64_t body : {uint64_t{10}, 2 * kStagedInMemoryUpTo}) {
        TestMime mime("Subject: s\r\n", body, true);
        // A small body and one twice the limit both throw, so the error escapes whichever way the
        // text is staged.
        EXPECT_THROW(StagedMime::Write(mime), tvk::Error) << body;
    }
}

TEST(MessageIdInHeader, TakesTheFirstFieldOfTheHeaderSectionUnfolded) {
    const struct {
        const char* text;
        const char* id;
    } cases[] = {
        {"Subject: s\r\nmessage-id: <x@y>\r\n\r\nbody", "<x@y>"},
        {"Message-ID:\r\n\t<x@y> \r\nMessage-ID: <other@y>\r\n\r\n", "<x@y>"},
        {"Subject: s\r\n\r\nMessage-ID: <in-the-body@y>\r\n", ""},
        {"Message-IDs: <x@y>\r\n\r\n", ""},
        {"Message-ID: <no-end@y>", "<no-end@y>"},
    };
    // The cases show the following rules. The field name matches in any case. A folded value loses
    // its tab and trailing blank. The first of two fields wins. A field after the blank line is
    // body, so it gives "". A longer name such as Message-IDs does not match. A header with no
    // line end still yields its value.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageIdInHeader(c.text), c.id) << c.text;
    }
}

}  // namespace

}  // namespace Tarvik::Import
