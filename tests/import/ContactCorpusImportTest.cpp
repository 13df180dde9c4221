// Every contact and distribution list of the corpus files that hold them arrives on the reference
// server: whole imports, counted per file, with nothing reported as failed. What each contact says is
// compared with independent readers in tests/convert/contact/ContactCorpusTest.cpp.

#include <gtest/gtest.h>

#include <string>

#include "tests/import/CorpusImportRun.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import {

namespace {

struct CorpusFile {
    const char* name;
    size_t contacts;  // arriving: contact items less the empty ones
    size_t lists;
};

// 18: 21 contact items, two of them empty (see the conversion test).
const CorpusFile kFiles[] = {
    {"13-aspose-contacts72.pst", 72, 0},
    {"14-javalibpst-dist-list.pst", 1, 1},
    {"15-javalibpst-passworded.pst", 1, 1},
    {"18-aspose-Test_part1.pst", 19, 0},
    {"31-aspose-outlook-meeting-contact.pst", 1, 0},
    {"32-pstextractor-contact-ansi.pst", 1, 0},
};

class ContactCorpusImport : public testing::TestWithParam<CorpusFile> {};

TEST_P(ContactCorpusImport, EveryContactAndListArrives) {
    TVK_REQUIRE_CORPUS();
    EngineTest::CorpusImportRun run(GetParam().name);
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.progress.errors.empty()) << run.progress.errors.front();

    nlohmann::ordered_json dump = run.server.Dump(run.options.account, false);
    size_t lists = 0;
    size_t contacts = 0;
    for (const auto& contact : dump["contacts"]) {
        (contact["attributes"].value("type", "") == "group" ? lists : contacts) += 1;
    }
    EXPECT_EQ(contacts, GetParam().contacts);
    EXPECT_EQ(lists, GetParam().lists);
}

INSTANTIATE_TEST_SUITE_P(Files, ContactCorpusImport, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             return "file" + std::string(info.param.name).substr(0, 2);
                         });

}  // namespace

}  // namespace Tarvik::Import
