// Which bodies a converted message carries, for stores and bodies that pstgen cannot write: the
// text of UTF-8 messages in non-Unicode stores, and damaged RTF.

#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "convert/mail/MailConverter.h"
#include "mapi/MailItem.h"
#include "mapi/platform/PropTags.h"
#include "mime/Message.h"
#include "tools/pstitem/OfflineConversion.h"

using namespace Tarvik::MAPI;

namespace {

// Store support masks that differ only in the STORE_UNICODE_OK bit.
constexpr int64_t AnsiStore = 0x10000 | 0x800;
constexpr int64_t UnicodeStore = AnsiStore | STORE_UNICODE_OK;

// A message of plain values.
class FakeMailItem : public MailItem {
  public:
    // Property values by tag, each an integer or a byte string; asking for a tag as the other kind
    // gives nullopt, as does an absent tag.
    std::map<uint32_t, std::variant<int64_t, std::string>> values;

    std::optional<int64_t> Integer(uint32_t tag) override {
        auto it = values.find(tag);
        return it != values.end() && std::holds_alternative<int64_t>(it->second)
                   ? std::optional<int64_t>(std::get<int64_t>(it->second))
                   : std::nullopt;
    }
    std::optional<std::string> Bytes(uint32_t tag) override {
        auto it = values.find(tag);
        return it != values.end() && std::holds_alternative<std::string>(it->second)
                   ? std::optional<std::string>(std::get<std::string>(it->second))
                   : std::nullopt;
    }
    // Without recipients or attachments, the output depends only on the properties in values.
    std::vector<RecipientRow> Recipients() override { return {}; }
    std::vector<std::unique_ptr<MailAttachment>> Attachments() override { return {}; }
};

// Gives the whole assembled MIME text, converted with a fresh offline context.
std::string Converted(FakeMailItem& item) {
    OfflineConversion offline;
    return ConvertMailToMime(item, offline.context)->AsString().Str();
}

}  // namespace

TEST(BodyChoice, UtfEightMailOfANonUnicodeStoreTakesItsTextFromItsHtml) {
    struct Case {
        const char* name;
        int64_t store;
        int64_t native;  // PR_NATIVE_BODY_INFO: 1 text, 3 HTML
        bool text;       // the text comes from the HTML, not from PR_BODY
        bool html;
    } cases[] = {
        {"HTML mail keeps its HTML", AnsiStore, 3, true, true},
        {"text mail is text only", AnsiStore, 1, true, false},
        {"Unicode stores keep PR_BODY", UnicodeStore, 3, false, true},
    };
    // PR_BODY_W holds a sentence found nowhere else, so its absence from the MIME shows that the
    // text part was taken from the HTML.
    for (const Case& c : cases) {
        FakeMailItem item;
        // Code page 65001 marks the message as UTF-8, and the HTML writes the accented letter as
        // the two UTF-8 bytes C3 A9.
        item.values = {{PR_STORE_SUPPORT_MASK, c.store},
                       {PR_NATIVE_BODY_INFO, c.native},
                       {PR_INTERNET_CPID, int64_t{65001}},
                       {PR_BODY_W, std::string("Caf? as the store kept it")},
                       {PR_HTML, std::string("<html><body><p>Caf\xC3\xA9 au lait</p></body></html>")}};
        std::string mime = Converted(item);
        EXPECT_EQ(mime.find("Caf? as the store kept it") == std::string::npos, c.text) << c.name;
        EXPECT_EQ(mime.find("Content-Type: text/html") != std::string::npos, c.html) << c.name << "\n"
                                                                                     << mime;
    }
}

TEST(BodyChoice, DamagedRtfGivesNoHtmlAndTheMessageStillConverts) {
    FakeMailItem item;
    // The compressed RTF value is 24 bytes long and its contents are not valid compressed RTF.
    item.values = {{PR_STORE_SUPPORT_MASK, UnicodeStore},
                   {PR_RTF_IN_SYNC, int64_t{1}},
                   {PR_BODY_W, std::string("text")},
                   {PR_RTF_COMPRESSED, std::string("\x20\0\0\0\x40\0\0\0LZFu\x01\x02\x03\x04garbage", 24)}};
    std::string mime = Converted(item);
    // The converted message must still carry a plain text part made from PR_BODY_W, and no HTML
    // part.
    EXPECT_NE(mime.find("Content-Type: text/plain; charset=utf-8;"), std::string::npos) << mime;
    EXPECT_EQ(mime.find("text/html"), std::string::npos) << mime;
}
