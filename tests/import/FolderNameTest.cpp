/*
 * Tests the folder-name helpers: cleaning of source names, the hex suffix drawn from an entry id,
 * truncation to 128 characters with the suffix kept, and comparison without regard to case. Each
 * cleaning case gives the input, the expected result and whether a change must be reported.
 */
#include "import/FolderName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Tarvik::Import {

namespace {

struct CleaningCase {
    const char* source;
    const char* cleaned;
    bool changed;
};

// Prints only the source string, so a failing case is named by its input instead of by the
// struct's raw bytes.
void PrintTo(const CleaningCase& c, std::ostream* out) {
    *out << '"' << c.source << '"';
}

class CleanFolderNameTest : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(CleanFolderNameTest, Cleans) {
    CleanedFolderName result = CleanFolderName(GetParam().source);
    EXPECT_EQ(result.name, GetParam().cleaned);
    EXPECT_EQ(result.changed, GetParam().changed);
}

// Instances are named case0, case1 and so on, because the source strings hold characters that
// gtest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Names, CleanFolderNameTest,
    ::testing::Values(CleaningCase{"Projects", "Projects", false}, CleaningCase{"a/b", "a\\b", true},
                      CleaningCase{"a\\b", "a\\b", false}, CleaningCase{"/lead", "-lead", true},
                      CleaningCase{"\\lead", "-lead", true},
                      CleaningCase{"time: \"now\"", "time| 'now'", true},
                      CleaningCase{"tab\there\n", "tab here", true},
                      CleaningCase{"  padded  ", "padded", true},
                      CleaningCase{"Ünïcødé/名前", "Ünïcødé\\名前", true}, CleaningCase{" \t ", "", true}),
    [](const ::testing::TestParamInfo<CleaningCase>& info) { return "case" + std::to_string(info.index); });

TEST(FolderNameTest, SuffixComesFromEntryIdAfterItsFirst20Bytes) {
    std::string entryId(20, '\x01');
    // Exactly 20 bytes leave nothing to encode, so there is no suffix.
    EXPECT_FALSE(EntryIdSuffix(entryId));
    entryId += std::string("\x00\xab\x12\xff", 4);
    // The four following bytes, including a zero and bytes above 0x7f, become lower-case hex in
    // braces.
    EXPECT_EQ(EntryIdSuffix(entryId), "{00ab12ff}");
}

TEST(FolderNameTest, LongNamesAreCutTo128CharactersKeepingSuffixAndNoTrailingBlank) {
    std::string longName(200, 'x');
    EXPECT_EQ(WithSuffix(longName, ""), std::string(128, 'x'));
    // The 10-character suffix leaves 118 of the 128 characters for the name.
    EXPECT_EQ(WithSuffix(longName, "{00ab12ff}"), std::string(118, 'x') + "{00ab12ff}");
    std::string multibyte;
    for (int i = 0; i < 200; ++i) {
        multibyte += "é";
    }
    // The limit counts characters, not bytes, so 128 "é" take 256 bytes.
    EXPECT_EQ(WithSuffix(multibyte, "").size(), 256u);  // 128 two-byte characters
    // Cutting at 128 leaves 127 "y" and a blank, and the trailing blank is then dropped.
    EXPECT_EQ(WithSuffix(std::string(127, 'y') + " z", ""), std::string(127, 'y'));
}

TEST(FolderNameTest, NamesCompareWithoutRegardToCase) {
    EXPECT_TRUE(SameFolderName("Junk E-mail", "junk e-MAIL"));
    // Case folding covers non-ASCII letters too.
    EXPECT_TRUE(SameFolderName("ÄRGER", "ärger"));
    EXPECT_FALSE(SameFolderName("Inbox", "Inbox2"));
    EXPECT_EQ(FolderNameKey("WoRk"), FolderNameKey("work"));
}

}  // namespace

}  // namespace Tarvik::Import
