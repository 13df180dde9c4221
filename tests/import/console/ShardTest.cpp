// Shards of a job file: every PST file of every job belongs to exactly one shard, whatever the
// number of shards, and to the same shard whatever the order of the file.

#include "import/console/Shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "import/console/ConfigXMLParser.h"
#include "import/console/ConsoleRun.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import::Cli {

namespace {

using Import = std::pair<std::string, std::string>;  // account, PST path

constexpr int kImports = 40;

// Import i goes to account i % 8 from its own Data element with one PST file.
std::vector<std::string> ImportElements() {
    std::vector<std::string> elements;
    for (int i = 0; i < kImports; ++i) {
        elements.push_back("<Import TargetAccount=\"a" + std::to_string(i % 8) + "\" Server=\"s\" Data=\"d" +
                           std::to_string(i) + "\" Options=\"o\"/>");
    }
    return elements;
}

std::string JobFile(const std::vector<std::string>& imports) {
    std::string file = "<TVKImport>\n";
    for (const std::string& element : imports) {
        file += element + "\n";
    }
    file += "<Server name=\"s\"><serverName>mail.example.com</serverName></Server><Options name=\"o\"/>\n";
    for (int i = 0; i < 8; ++i) {
        file += "<Account name=\"a" + std::to_string(i) + "\"><userName>user" + std::to_string(i) +
                "@example.com</userName></Account>\n";
    }
    for (int i = 0; i < kImports; ++i) {
        file += "<Data name=\"d" + std::to_string(i) + "\"><PST>/data/box" + std::to_string(i) + ".pst</PST></Data>\n";
    }
    return file + "</TVKImport>\n";
}

class ShardTest : public ::testing::Test {
  protected:
    // Import -> the shard (of `count`) that took it; a second taker fails the test.
    std::map<Import, uint32_t> Assignment(const std::vector<std::string>& imports, uint32_t count) {
        TestSupport::WriteFile(dir_ / "job.xml", JobFile(imports));
        ConfigXMLParser parser((dir_ / "job.xml").string(), dir_.Path().string());
        EXPECT_EQ(parser.Validate(), "");
        std::map<Import, uint32_t> taken;
        for (uint32_t index = 0; index < count; ++index) {
            for (size_t job = 0; job < parser.ImportCount(); ++job) {
                std::string error;
                EXPECT_TRUE(parser.ReadImportNode(job, error));
                for (const std::string& path : PathsOfShard(parser, Shard{index, count})) {
                    bool first = taken.emplace(Import{parser.TargetUserName(), path}, index).second;
                    EXPECT_TRUE(first) << path << " is in two shards of " << count;
                }
            }
        }
        return taken;
    }

    TestSupport::TempDir dir_;
};

TEST_F(ShardTest, EveryImportIsInExactlyOneShardWhateverTheOrderOfTheFile) {
    std::vector<std::string> inOrder = ImportElements();
    std::vector<std::string> reordered = inOrder;
    std::shuffle(reordered.begin(), reordered.end(), std::mt19937(19));
    for (uint32_t count = 1; count <= 7; ++count) {
        SCOPED_TRACE(count);
        std::map<Import, uint32_t> taken = Assignment(inOrder, count);
        EXPECT_EQ(taken.size(), static_cast<size_t>(kImports)) << "the shards together are the whole file";
        EXPECT_EQ(Assignment(reordered, count), taken);
    }
}

}  // namespace

}  // namespace Tarvik::Import::Cli
