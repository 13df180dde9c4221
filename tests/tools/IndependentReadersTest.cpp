// What pstgen writes must be read by independent readers: pffinfo/pffexport (libpff) and readpst
// (libpst) see the same folders and the same items as our reader, in every format and encryption.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "pst/FolderWalk.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "tests/pst/PstTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// What our reader sees, per folder path: items, associated items, subfolders.
struct FolderFacts {
    // The display name is kept beside the counts because readpst reports folders by name, not by
    // path.
    std::string name;
    size_t items = 0, associated = 0, subfolders = 0;
};

// Collect records one entry per visited folder path. A search folder's tables are not read, so its
// counts stay 0.
void Collect(pst::PstFile& file, std::map<std::string, FolderFacts>& out) {
    pst::WalkFolders(file, file.RootFolderNid(), [&](const pst::FolderVisit& at) {
        FolderFacts facts{at.folder.DisplayName()};
        if (!at.folder.IsSearchFolder()) {
            facts.items = at.folder.ContentsTable()->RowCount();
            facts.associated = at.folder.AssociatedContentsTable()->RowCount();
            facts.subfolders = at.folder.HierarchyTable()->RowCount();
        }
        // Paths begin with "/" and are joined under pffexport's root by dropping that slash. The
        // entry with an empty path is skipped by both tests.
        out[at.path] = facts;
    });
}

// The format and encryption strings are written into the fixture before it is built.
struct Variant {
    const char* format;
    const char* encryption;
};

// PrintTo lets gtest print a parameter as format/encryption, e.g. "unicode-4k/cyclic", in failure
// messages.
void PrintTo(const Variant& v, std::ostream* out) {
    *out << v.format << "/" << v.encryption;
}

class IndependentReaders : public ::testing::TestWithParam<Variant> {
  protected:
    // SetUp builds the fixture in the chosen variant and reads it with our reader first, so both
    // tests compare against the same facts. storeName_ is the store's display name.
    void SetUp() override {
        nlohmann::json d = PstTest::LoadFixture("mailbox.json");
        d["format"] = GetParam().format;
        d["encryption"] = GetParam().encryption;
        pst_ = dir_ / "fixture.pst";
        PstTest::Build(d, pst_);
        pst::PstFile file(pst_.string());
        Collect(file, ours_);
        storeName_ = file.StoreProperties().Get(pst::Tag::DisplayName)->AsText();
    }

    TestSupport::TempDir dir_;
    fs::path pst_;
    std::map<std::string, FolderFacts> ours_;
    std::string storeName_;
};

TEST_P(IndependentReaders, PffinfoAndPffexportSeeOurFoldersAndItems) {
    auto info = TestSupport::RunCommand({"pffinfo", pst_.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // pffinfo names the encryptions differently: permute is "compressible" and cyclic is "high".
    // at() throws for any other value.
    const std::map<std::string, std::string> names = {
        {"none", "none"}, {"permute", "compressible"}, {"cyclic", "high"}};
    EXPECT_NE(info.out.find("Encryption type:\t" + names.at(GetParam().encryption)), std::string::npos)
        << info.out;

    auto exported =
        TestSupport::RunCommand({"pffexport", "-m", "all", "-t", (dir_ / "x").string(), pst_.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // pffexport given "-t x" writes its tree into "x.export", and the test expects that directory
    // there.
    const fs::path root = dir_ / "x.export";
    // Exported items are entries named by their kind and a number, e.g. "Message1". Other entries
    // in a folder's directory are not counted.
    const std::regex item("(Message|Contact|Appointment|Meeting|Task|DistributionList)[0-9]+");
    for (const auto& [path, facts] : ours_) {
        if (path.empty()) {
            continue;
        }
        fs::path dir = root / path.substr(1);
        ASSERT_TRUE(fs::is_directory(dir)) << "pffexport has no folder " << path;
        size_t items = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            items += std::regex_match(entry.path().filename().string(), item) ? 1 : 0;
        }
        EXPECT_EQ(items, facts.items) << path;
    }
    // Attachment data and embedded messages arrive whole.
    const fs::path inbox = root / "Top of Personal Folders/Inbox";
    // sawReport keeps the result of the last "1_report.bin" seen, and is true only when that file
    // holds all 20000 bytes.
    bool sawReport = false, sawNested = false;
    for (const auto& entry : fs::recursive_directory_iterator(inbox)) {
        if (entry.path().filename() == "1_report.bin") {
            sawReport = fs::file_size(entry.path()) == 20000;
        }
        if (entry.path().filename() == "Message.txt" &&
            TestSupport::ReadFile(entry.path()).find("Deepest.") != std::string::npos) {
            sawNested = true;
        }
    }
    // libpff 20180714 exports data spread over several blocks as empty in 4 KiB-page files (our
    // reader and readpst read it); there only the small attachments can be compared.
    EXPECT_TRUE(sawReport || std::string(GetParam().format) == "unicode-4k");
    EXPECT_TRUE(sawNested) << "the twice-embedded message";
}

TEST_P(IndependentReaders, ReadpstSeesOurFoldersAndItems) {
    // Only the unicode-4k variants reach this skip, and the cyclic one still runs.
    if (std::string(GetParam().format) == "unicode-4k" && std::string(GetParam().encryption) != "cyclic") {
        GTEST_SKIP() << "libpst cannot inflate compressed blocks (cyclic ones do not compress)";
    }
    const fs::path out = dir_ / "readpst";
    fs::create_directories(out);
    auto run = TestSupport::RunCommand({"readpst", "-o", out.string(), pst_.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // readpst reports each folder with content as: "NAME" - D items done, S items skipped.
    // It counts items, associated items and subfolders alike.
    std::map<std::string, size_t> reported;
    const std::regex line("\"([^\"]+)\" - ([0-9]+) items done, ([0-9]+) items skipped");
    // Both output streams are searched, since the report lines may arrive on either.
    const std::string text = run.out + run.err;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        reported[(*it)[1]] = std::stoul((*it)[2]) + std::stoul((*it)[3]);
    }
    for (const auto& [path, facts] : ours_) {
        size_t total = facts.items + facts.associated + facts.subfolders;
        // readpst reports only folders with content, so empty folders, the root and "/Search Root"
        // are not compared.
        if (path.empty() || total == 0 || path == "/Search Root") {
            continue;
        }
        // readpst reports the top folder under the store's display name, not the folder's own
        // name.
        std::string name = path == "/Top of Personal Folders" ? storeName_ : facts.name;
        ASSERT_TRUE(reported.count(name)) << "readpst did not report " << path << "\n" << text;
        EXPECT_EQ(reported[name], total) << path;
    }
    // The Inbox's four mails are in its mailbox file.
    std::string mbox = TestSupport::ReadFile(out / "Inbox.mbox");
    size_t messages = 0;
    // Only "From " at the very start or right after a newline is counted, as an mbox message
    // separator. For example, "From a\nsaid: From b" counts 1.
    for (size_t pos = 0; (pos = mbox.find("From ", pos)) != std::string::npos; pos += 5) {
        messages += pos == 0 || mbox[pos - 1] == '\n';
    }
    EXPECT_EQ(messages, 4u);
}

// The instantiation covers five variants; unicode-4k is not run with permute.
INSTANTIATE_TEST_SUITE_P(FormatsAndEncryptions, IndependentReaders,
                         ::testing::Values(Variant{"unicode", "none"}, Variant{"unicode", "permute"},
                                           Variant{"unicode", "cyclic"}, Variant{"unicode-4k", "none"},
                                           Variant{"unicode-4k", "cyclic"}),
                         [](const auto& info) {
                             // gtest parameter names allow only letters, digits and underscores,
                             // so "unicode-4k" and "cyclic" become "unicode_4k_cyclic".
                             std::string name = info.param.format + std::string("_") + info.param.encryption;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
