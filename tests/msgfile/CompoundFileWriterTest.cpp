/*
 * Exercises CompoundFileWriter by writing into temporary folders and checking the result with the
 * olefile-based dump script, raw header fields and the file system. Streams are added as strings
 * or as byte sources read in pieces, under the root or under storages returned by AddStorage.
 * Nothing replaces the target file until Commit. The tests cover storage trees in both format
 * versions, a stream needing DIFAT sectors, replacement with mode 0600, failure that keeps the old
 * file, and refused names.
 */
#include "msgfile/CompoundFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tests/msgfile/MsgFileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using cfb::CompoundFileVersion;
using cfb::CompoundFileWriter;
using MsgFileTest::DumpedBinary;
using MsgFileTest::PatternSource;

// Reads a little-endian 32-bit header field by shifting in bytes 3 down to 0, so bytes 01 00 00 00
// give 1.
uint32_t HeaderField(const std::string& file, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(file[offset + i]);
    return value;
}

// Sorted names, so a leftover temporary file shows up in the comparison.
std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Storages with 1 to 40 children (full, partly filled and single-level trees), names of mixed
// length and case, streams on both sides of the mini-stream cutoff, nested storages with class ids.
TEST(CompoundFileWriter, ReadersSeeEveryStorageAndStreamInValidTrees) {
    for (CompoundFileVersion version : {CompoundFileVersion::V3, CompoundFileVersion::V4}) {
        SCOPED_TRACE(static_cast<int>(version));
        TestSupport::TempDir dir;
        std::map<std::string, std::string> expectedStreams;
        std::map<std::string, std::string> expectedStorages;
        cfb::Clsid nestedClass = cfb::Clsid::Parse("{00020D0B-0000-0000-C000-000000000046}");
        {
            CompoundFileWriter writer(dir / "tree.cfb", version);
            // The root class id is given without braces and the nested one with braces; both must
            // read back as the same text.
            writer.SetClsid(CompoundFileWriter::kRoot,
                            cfb::Clsid::Parse("00020D0B-0000-0000-C000-000000000046"));
            // 64 is the mini-sector size and 4096 the mini-stream cutoff, so these sizes fall on,
            // below and above both. 70000 also dumps as a hash.
            for (size_t size : {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000}) {
                std::string name = "s" + std::to_string(size);
                expectedStreams[name] = DumpedBinary(PatternSource::Bytes(size));
                writer.AddStream(CompoundFileWriter::kRoot, name, PatternSource::Bytes(size));
            }
            // 70001 bytes are handed over at most 777 at a time; AddStream returns the count it
            // copied.
            PatternSource pieces(70001, 777);
            EXPECT_EQ(writer.AddStream(CompoundFileWriter::kRoot, "pieces", pieces), 70001u);
            expectedStreams["pieces"] = DumpedBinary(PatternSource::Bytes(70001));
            for (int children : {1, 2, 3, 7, 10, 40}) {
                std::string storageName = "Storage" + std::to_string(children);
                auto storage = writer.AddStorage(CompoundFileWriter::kRoot, storageName, nestedClass);
                expectedStorages[storageName] = "00020D0B-0000-0000-C000-000000000046";
                for (int i = 0; i < children; ++i) {
                    // Names vary in length (1 to 5 letters plus the index) and in case, exercising
                    // the directory ordering; for example, i = 6 gives "YY6" and i = 7 gives
                    // "xxx7".
                    std::string name = std::string(1 + i % 5, i % 2 ? 'x' : 'Y') + std::to_string(i);
                    std::string data = "child " + std::to_string(i);
                    writer.AddStream(storage, name, data);
                    expectedStreams[storageName + "/" + name] = DumpedBinary(data);
                }
            }
            auto outer = writer.AddStorage(CompoundFileWriter::kRoot, "outer");
            auto inner = writer.AddStorage(outer, "inner");
            writer.AddStream(inner, "deep", "deep data");
            expectedStreams["outer/inner/deep"] = DumpedBinary("deep data");
            expectedStorages["outer"] = "";
            expectedStorages["outer/inner"] = "";
            // Commit runs inside the block, so the writer is destroyed before the dump reads the
            // file.
            writer.Commit();
        }
        nlohmann::json dump = MsgFileTest::DumpWithOlefile(dir / "tree.cfb", true);
        EXPECT_EQ(dump["version"], static_cast<int>(version));
        EXPECT_EQ(dump["problems"], nlohmann::json::array());
        using Names = std::map<std::string, std::string>;
        EXPECT_EQ(dump["streams"].get<Names>(), expectedStreams);
        // The root storage appears under the empty path with its class id.
        expectedStorages[""] = "00020D0B-0000-0000-C000-000000000046";
        EXPECT_EQ(dump["storages"].get<Names>(), expectedStorages);
    }
}

// More than 109 FAT sectors: the rest are listed in DIFAT sectors.
TEST(CompoundFileWriter, LargeStreamIsCopiedInPiecesWithDifatSectors) {
    TestSupport::TempDir dir;
    // With 512-byte sectors one FAT sector maps 128 sectors. The 109 header slots therefore cover
    // 109 × 128 × 512 = 7,143,424 bytes, and 7,500,000 needs more.
    const uint64_t size = 7'500'000;
    {
        CompoundFileWriter writer(dir / "large.cfb");
        // Pieces of 65553 bytes do not line up with sector boundaries.
        PatternSource source(size, 65536 + 17);
        EXPECT_EQ(writer.AddStream(CompoundFileWriter::kRoot, "large", source), size);
        writer.AddStream(CompoundFileWriter::kRoot, "small", "after the large one");
        writer.Commit();
    }
    std::string file = TestSupport::ReadFile(dir / "large.cfb");
    // Offsets 44 and 72 hold the header's FAT and DIFAT sector counts.
    EXPECT_GT(HeaderField(file, 44), 109u) << "FAT sectors";
    EXPECT_GE(HeaderField(file, 72), 1u) << "DIFAT sectors";
    EXPECT_EQ(file.size() % 512, 0u);
    nlohmann::json dump = MsgFileTest::DumpWithOlefile(dir / "large.cfb", true);
    EXPECT_EQ(dump["problems"], nlohmann::json::array());
    EXPECT_EQ(dump["streams"]["large"], DumpedBinary(PatternSource::Bytes(size)));
    EXPECT_EQ(dump["streams"]["small"], DumpedBinary("after the large one"));
}

TEST(CompoundFileWriter, FileAppearsWithMode0600OnlyWhenCommitted) {
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "copy.msg", "an older copy");
    {
        CompoundFileWriter writer(dir / "copy.msg");
        writer.AddStream(CompoundFileWriter::kRoot, "data", "new");
        // Before Commit the older file is still in place, unchanged.
        EXPECT_EQ(TestSupport::ReadFile(dir / "copy.msg"), "an older copy");
        writer.Commit();
    }
    // Only the final name is left, so no temporary file remains.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"copy.msg"});
    EXPECT_EQ(TestSupport::ReadFile(dir / "copy.msg").substr(0, 4), "\xD0\xCF\x11\xE0");
    struct stat status {};
    ASSERT_EQ(stat((dir / "copy.msg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(CompoundFileWriter, FailedWriteLeavesNothingBehind) {
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "copy.msg", "an older copy");
    {
        CompoundFileWriter writer(dir / "copy.msg");
        writer.AddStream(CompoundFileWriter::kRoot, "first", "kept in memory");
        // 100000 bytes in 4096-byte pieces, throwing once the position reaches 50000.
        PatternSource broken(100000, 4096, 50000);
        EXPECT_THROW(writer.AddStream(CompoundFileWriter::kRoot, "broken", broken), std::runtime_error);
        EXPECT_THROW(writer.Commit(), std::logic_error) << "a half-copied stream must never be committed";
    }
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"copy.msg"});
    EXPECT_EQ(TestSupport::ReadFile(dir / "copy.msg"), "an older copy");

    try {
        // Construction in a missing folder must throw at once, with the path in the message.
        CompoundFileWriter writer(dir / "missing" / "copy.msg");
        FAIL() << "a file in a missing folder was created";
    } catch (const cfb::CompoundFileError& error) {
        EXPECT_NE(std::string(error.what()).find("missing/copy.msg"), std::string::npos) << error.what();
    }
}

TEST(CompoundFileWriter, BadNamesAreRefused) {
    TestSupport::TempDir dir;
    CompoundFileWriter writer(dir / "names.cfb");
    writer.AddStream(CompoundFileWriter::kRoot, "Taken", "x");
    // Refused names: empty, 32 characters, path separators and ':', '!', a non-ASCII name, and
    // names equal to "Taken" apart from case.
    for (std::string name :
         {std::string(), std::string(32, 'a'), std::string("a/b"), std::string("a\\b"), std::string("a:b"),
          std::string("a!"), std::string("\xC3\xA4"), std::string("TAKEN"), std::string("taken")}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(writer.AddStream(CompoundFileWriter::kRoot, name, "y"), std::invalid_argument);
        EXPECT_THROW(writer.AddStorage(CompoundFileWriter::kRoot, name), std::invalid_argument);
    }
    // 31 characters is accepted where 32 was refused.
    writer.AddStream(CompoundFileWriter::kRoot, std::string(31, 'a'), "the longest name");
    writer.Commit();
    nlohmann::json dump = MsgFileTest::DumpWithOlefile(dir / "names.cfb", true);
    // Only "Taken" and the 31-character stream exist, so refused calls added nothing.
    EXPECT_EQ(dump["streams"].size(), 2u);
}

}  // namespace
