// The command line: switches in their spellings, options with values, the job file, and the
// mistakes that are refused.

#include "import/console/CommandLine.h"

#include <gtest/gtest.h>

#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

TEST(CommandLine, SwitchesAndTheJobFile) {
    struct Case {
        std::vector<std::string> arguments;
        bool pause;
        std::optional<std::string> jobFile;
        std::optional<std::string> unknown;
        std::optional<std::string> extra;
    } cases[] = {
        {{"job.xml"}, true, "job.xml", {}, {}},
        {{"-NoPause", "job.xml"}, false, "job.xml", {}, {}},
        {{"/nopause", "/home/anna/job.xml"}, false, "/home/anna/job.xml", {}, {}},
        {{"job.xml", "--NOPAUSE"}, false, "job.xml", {}, {}},
        {{"job.xml", "NoPause"}, false, "job.xml", {}, {}},
        // Without a prefix it is also an ordinary argument: written first it is the job file.
        {{"NoPause", "job.xml"}, false, "NoPause", {}, "job.xml"},
        {{"-x", "job.xml"}, true, "job.xml", "-x", {}},
        {{"a.xml", "b.xml"}, true, "a.xml", {}, "b.xml"},
        {{"-"}, true, "-", {}, {}},
        {{}, true, {}, {}, {}},
    };
    // The cases show the following rules. Pause is on unless NoPause appears, in any case, with a
    // -, / or -- prefix. NoPause is also accepted bare once the job file is known. The first bare
    // argument is the job file and a second one is recorded as extra. An unknown dashed switch is
    // recorded and does not become the job file. A lone "-" is a job file, and no arguments leave
    // the job file unset.
    for (const Case& test : cases) {
        CommandLine line = ParseCommandLine(test.arguments);
        EXPECT_EQ(line.pause, test.pause);
        EXPECT_EQ(line.jobFile, test.jobFile);
        EXPECT_EQ(line.unknownSwitch, test.unknown);
        EXPECT_EQ(line.extraArgument, test.extra);
    }
    // Help and version switches are matched in several spellings and in any case.
    for (std::string help : {"--help", "-h", "-?", "-HELP"}) {
        EXPECT_TRUE(ParseCommandLine({help}).help) << help;
    }
    for (std::string version : {"--version", "-V", "-Version"}) {
        EXPECT_TRUE(ParseCommandLine({version}).version) << version;
    }
    EXPECT_TRUE(ParseCommandLine({"--verify", "job.xml"}).verify);
    EXPECT_TRUE(ParseCommandLine({"--dry-run", "job.xml"}).dryRun);
}

TEST(CommandLine, OptionsThatTakeAValue) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> shard;  // "I/N" as parsed
        std::optional<std::string> report;
        std::optional<std::string> invalid;
        std::optional<std::string> jobFile = "job.xml";
    } cases[] = {
        {{"--shard", "2/5", "job.xml"}, "2/5", {}, {}},
        {{"job.xml", "--shard=0/1", "--report=out.json"}, "0/1", "out.json", {}},
        {{"-Report", "r.json", "job.xml"}, {}, "r.json", {}},
        // The value is never taken for the job file.
        {{"--report", "job.xml"}, {}, "job.xml", {}, {}},
        {{"--shard", "5/5", "job.xml"}, {}, {}, FormatText("ERR_SHARD_VALUE", "5/5")},
        {{"--shard", "1/0", "job.xml"}, {}, {}, FormatText("ERR_SHARD_VALUE", "1/0")},
        {{"--shard=-1/3", "job.xml"}, {}, {}, FormatText("ERR_SHARD_VALUE", "-1/3")},
        {{"--shard", " 1/3", "job.xml"}, {}, {}, FormatText("ERR_SHARD_VALUE", " 1/3")},
        {{"--shard", "1/3x", "job.xml"}, {}, {}, FormatText("ERR_SHARD_VALUE", "1/3x")},
        {{"--shard", "0/100001", "job.xml"}, {}, {}, FormatText("ERR_SHARD_VALUE", "0/100001")},
        {{"job.xml", "--shard"}, {}, {}, FormatText("ERR_OPTION_VALUE", "--shard")},
        {{"job.xml", "--report="}, {}, {}, FormatText("ERR_OPTION_VALUE", "--report")},
        // A dry run sends nothing that could be checked.
        {{"--verify", "--dry-run", "job.xml"}, {}, {}, LookupText("ERR_VERIFY_DRY_RUN")},
    };
    for (const Case& test : cases) {
        CommandLine line = ParseCommandLine(test.arguments);
        // A trace of the first and last arguments tells apart cases that fail inside one loop.
        SCOPED_TRACE(test.arguments.front() + " " + test.arguments.back());
        std::optional<std::string> shard;
        if (line.shard) {
            // The parsed shard is rebuilt as "index/count" so it can be compared as text.
            shard = std::to_string(line.shard->index) + "/" + std::to_string(line.shard->count);
        }
        EXPECT_EQ(shard, test.shard);
        EXPECT_EQ(line.reportFile, test.report);
        EXPECT_EQ(line.invalidValue, test.invalid);
        EXPECT_EQ(line.jobFile, test.jobFile);
    }
}

}  // namespace

}  // namespace Tarvik::Import::Cli
