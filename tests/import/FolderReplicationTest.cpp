// Folder tree replication against the reference server, over a source tree described in the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Hex.h"
#include "import/FolderTreeReplicator.h"
#include "import/ImportParams.h"
#include "import/ServerOptions.h"
#include "runtime/Text.h"
#include "tarvik/FolderKind.h"
#include "tarvik/TarvikFaults.h"
#include "tests/import/EngineTestSupport.h"
#include "tests/support/ReferenceServer.h"

namespace Tarvik::Import {

namespace {

using TestSupport::ReferenceServer;
using TestSupport::ReferenceServerOptions;

// The account the fixture authenticates as and replicates into; ServerPaths and ServerId dump this
// same account.
constexpr const char* kAccount = "user@example.com";

// A PST-style entry id: 20 bytes of store identification, then the folder's 4-byte node id.
std::string NodeEntryId(uint32_t node) {
    // The store part is a fixed filler, so entry ids differ only in their node bytes.
    std::string id(20, '\x11');
    for (int i = 0; i < 4; ++i) {
        // The node id is appended least significant byte first.
        id += static_cast<char>((node >> (8 * i)) & 0xff);
    }
    return id;
}

// A source folder built in memory. By default it is visible, has no items of its own, holds
// imported items and lets its child names be read.
struct FakeFolder : ISourceFolder {
    FakeFolder(std::string name, SpecialFolder special = SpecialFolder::None)
        : name(std::move(name)), special(special) {
        // The counter is shared by every instance across all tests, so each folder gets a distinct
        // node id. Ids step by 0x20 from 0x8042 and keep growing from test to test.
        static uint32_t nextNode = 0x8022;
        id = NodeEntryId(nextNode += 0x20);
    }
    FakeFolder& Add(std::string childName, SpecialFolder childSpecial = SpecialFolder::None) {
        children.push_back(std::make_unique<FakeFolder>(std::move(childName), childSpecial));
        // Returns the new child so a test can keep a reference or chain another Add. The
        // unique_ptr keeps the child's address fixed while the vector grows.
        return *children.back();
    }
    std::string EntryId() const override { return id; }
    std::string DisplayName() const override { return name; }
    SpecialFolder Special() const override { return special; }
    int FolderKind() const override { return Tarvik::Rpc::FolderKind::Mail; }
    bool HasItems() const override { return hasItems; }
    bool IsHidden() const override { return hidden; }
    bool HoldsImportedItems() const override { return holdsImportedItems; }
    std::optional<std::vector<std::string>> ChildNames() const override {
        // With childNamesReadable off this returns nullopt; the first test expects a child of such
        // a folder to carry its suffix on the server.
        if (!childNamesReadable) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const auto& child : children) {
            names.push_back(child->name);
        }
        return names;
    }
    // Builds the suffix that tests expect on disambiguated server names: the node bytes after the
    // 20-byte store part, as hex within braces.
    std::string Suffix() const { return "{" + HexOfNode() + "}"; }
    std::string HexOfNode() const { return Hex::Encode(std::string_view(id).substr(20)); }

    std::string id;
    std::string name;
    SpecialFolder special;
    bool hasItems = false;
    bool hidden = false;
    bool holdsImportedItems = true;
    bool childNamesReadable = true;
    std::vector<std::unique_ptr<FakeFolder>> children;
};

class FolderReplicationTest : public ::testing::Test {
  protected:
    // The scenario is JSON rules handed to the reference server to inject faults; the plain tests
    // pass none.
    explicit FolderReplicationTest(std::string scenario = {})
        : server(ReferenceServerOptions{.scenario = std::move(scenario)}),
          params(GetImportParams()),
          mailbox(ImportConnectionOptions(GetImportParams(), server.Host(), server.Port())),
          root("Top of Personal Folders", SpecialFolder::Root) {
        // The body runs after all members are built. It resets the shared parameters, points their
        // progress sink at this fixture's recorder, then signs in.
        LoadTextTable(TextLanguage::Default);
        ResetImportParams(params);
        params.progress = &progress;
        mailbox.Authenticate(kAccount, "secret");
    }
    // Clears the pointer so the global parameters do not refer to this fixture's recorder after it
    // is gone.
    ~FolderReplicationTest() override { params.progress = nullptr; }

    // The scanner's folder walk: depth first, the root its own parent.
    void Replicate() {
        // A new replicator is made per call while the folder id map lives in the fixture, so a
        // second call can be compared with the first.
        FolderTreeReplicator replicator(folderIdMap, mailbox, params, kAccount);
        // Server folders are fetched before the walk; the reuse test relies on an existing folder
        // being found here.
        replicator.FetchServerFolders();
        Walk(replicator, root, root);
    }

    void Walk(FolderTreeReplicator& replicator, const FakeFolder& folder, const FakeFolder& parent) {
        // Listing and descending are separate decisions. A folder that is turned off is neither
        // listed nor descended, while one that cannot be created is listed but not descended.
        FolderTreeReplicator::Decision decision = replicator.OnEnterFolder(folder, parent);
        if (decision.listed) {
            listed.push_back(folder.name);
        }
        if (decision.descend) {
            for (const auto& child : folder.children) {
                Walk(replicator, *child, folder);
            }
        }
        // Leave is called whether or not the folder was descended, so every enter is paired.
        replicator.OnLeaveFolder(folder);
    }

    // Lists the server's folder paths in dump order, system folders included.
    std::vector<std::string> ServerPaths() const {
        std::vector<std::string> paths;
        nlohmann::ordered_json dump = server.Dump(kAccount, false);
        for (const auto& folder : dump["folders"]) {
            paths.push_back(folder["path"]);
        }
        return paths;
    }

    int64_t ServerId(const std::string& path) const {
        nlohmann::ordered_json dump = server.Dump(kAccount, false);
        for (const auto& folder : dump["folders"]) {
            if (folder["path"] == path) {
                return folder["id"];
            }
        }
        // -1 means no folder has the path, so an empty or different MappedId fails the comparison.
        return -1;
    }

    std::optional<int64_t> MappedId(const FakeFolder& folder) const {
        auto entry = folderIdMap.find(folder.id);
        return entry == folderIdMap.end() ? std::nullopt : std::optional<int64_t>(entry->second);
    }

    // The check is for at least one, because a name such as Inbox can be listed more than once
    // across the tree.
    bool Listed(const std::string& name) const { return std::count(listed.begin(), listed.end(), name) >= 1; }

    // Members are built in this order, so the server is running and the captured log is open
    // before the mailbox connects.
    ReferenceServer server;
    ImportParams& params;
    EngineTest::RecordingProgress progress;
    EngineTest::CapturedLog log;
    Tarvik::Mail::Mailbox mailbox;
    FakeFolder root;
    FolderIdMap folderIdMap;
    std::vector<std::string> listed;
};

TEST_F(FolderReplicationTest, MirrorsSpecialAndUserFoldersWithCleanDistinctNames) {
    // Items in the root make it need a server folder of its own; below, it is expected at "/PST
    // Root Folder" plus its suffix.
    root.hasItems = true;
    FakeFolder& inbox = root.Add("Inbox", SpecialFolder::Inbox);
    FakeFolder& work = inbox.Add("Work");
    FakeFolder& sent = root.Add("Sent Items");  // special by its name alone
    FakeFolder& oldSent = sent.Add("2019");
    FakeFolder& deleted = root.Add("Papierkorb", SpecialFolder::DeletedItems);
    FakeFolder& junk = root.Add("Junk E-mail", SpecialFolder::JunkEmail);
    FakeFolder& junkSub = junk.Add("Spam from 2020");
    junkSub.Add("Deeper");
    FakeFolder& outbox = root.Add("Outbox", SpecialFolder::Outbox);
    outbox.Add("Never visited");
    FakeFolder& projects = root.Add("Projects");
    FakeFolder& slash = projects.Add("a/b");
    FakeFolder& backslash = projects.Add("a\\b");
    FakeFolder& deepInbox = projects.Add("Inbox");
    FakeFolder& longName = projects.Add(std::string(200, 'n'));
    FakeFolder& trash = root.Add("Trash");  // the server's system folder 3 bears this name
    FakeFolder& rootNamed = root.Add("PST Root Folder");
    FakeFolder& unreadable = root.Add("Unreadable");
    unreadable.childNamesReadable = false;
    FakeFolder& colon = unreadable.Add("to do: now");

    Replicate();

    // Special folders map to the server's fixed ids: Inbox 2, Deleted 3, Junk 4, Sent 5. The junk
    // subfolder shares Junk's id instead of getting a folder.
    EXPECT_EQ(MappedId(inbox), 2);
    EXPECT_EQ(MappedId(sent), 5);
    EXPECT_EQ(MappedId(deleted), 3);
    EXPECT_EQ(MappedId(junk), 4);
    EXPECT_EQ(MappedId(junkSub), 4);
    // Outbox stays unmapped, and below it is neither listed nor visited.
    EXPECT_FALSE(MappedId(outbox));
    EXPECT_EQ(MappedId(work), ServerId("/Inbox/Work"));
    EXPECT_EQ(MappedId(oldSent), ServerId("/Sent/2019"));
    // After cleaning, "a/b" clashes with its sibling "a\b". The sibling keeps the plain name and
    // "a/b" gets its node suffix.
    EXPECT_EQ(MappedId(slash), ServerId("/Projects/a\\b" + slash.Suffix()));
    EXPECT_EQ(MappedId(backslash), ServerId("/Projects/a\\b"));
    EXPECT_EQ(MappedId(deepInbox), ServerId("/Projects/Inbox"));
    // The 200-character name is cut to 128 characters, with no suffix.
    EXPECT_EQ(MappedId(longName), ServerId("/Projects/" + std::string(128, 'n')));
    EXPECT_EQ(MappedId(trash), ServerId("/Trash" + trash.Suffix()));
    EXPECT_EQ(MappedId(rootNamed), ServerId("/PST Root Folder"));
    // The colon becomes "|", and the suffix is added under the folder whose child names cannot be
    // read.
    EXPECT_EQ(MappedId(colon), ServerId("/Unreadable/to do| now" + colon.Suffix()));
    // The source folder named "PST Root Folder" takes the plain name, so the root's own items go
    // to that name plus the root's suffix.
    EXPECT_EQ(params.rootItemsFolderId, ServerId("/PST Root Folder" + root.Suffix()));
    EXPECT_EQ(MappedId(root), params.rootItemsFolderId);
    EXPECT_GT(params.rootItemsFolderId, 15);

    for (const char* name : {"Top of Personal Folders", "Inbox", "Work", "Sent Items", "2019", "Junk E-mail",
                             "Spam from 2020", "Deeper", "Projects", "a/b", "a\\b"}) {
        EXPECT_TRUE(Listed(name)) << name;
    }
    EXPECT_FALSE(Listed("Outbox"));
    EXPECT_FALSE(Listed("Never visited"));
    EXPECT_EQ(progress.warnings.size(), 2u) << "one warning per junk subfolder";
    std::vector<std::string> paths = ServerPaths();
    // No junk subfolder is created under /Junk on the server.
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& path) { return path.starts_with("/Junk/"); }),
              0);
}

// With these three options off, the special folders still map to their fixed ids. Nothing below
// the root is listed, no warning is raised and no folder is created.
TEST_F(FolderReplicationTest, FoldersTurnedOffAreMappedButNeitherListedNorVisited) {
    params.importSentItems = false;
    params.importDeletedItems = false;
    params.importJunk = false;
    FakeFolder& sent = root.Add("Sent Items", SpecialFolder::SentItems);
    sent.Add("Below sent");
    // This folder is recognised by name alone; its child is never created.
    root.Add("Deleted Items").Add("Below deleted");
    FakeFolder& junk = root.Add("Junk E-mail");
    junk.Add("Below junk");

    Replicate();

    EXPECT_EQ(MappedId(sent), 5);
    EXPECT_EQ(MappedId(junk), 4);
    EXPECT_EQ(listed, std::vector<std::string>{"Top of Personal Folders"});
    EXPECT_TRUE(progress.warnings.empty());
    EXPECT_EQ(ServerPaths().size(), 9u) << "only the system folders";
}

TEST_F(FolderReplicationTest, HiddenFoldersAndFoldersOfNoImportedItemsAreCreatedOnlyAsParents) {
    // A hidden folder and its whole subtree are skipped.
    FakeFolder& settings = root.Add("Conversation Action Settings");
    settings.hidden = true;
    settings.Add("Below hidden");
    root.Add("Journal", SpecialFolder::Journal).holdsImportedItems = false;
    FakeFolder& feeds = root.Add("RSS Feeds");
    feeds.holdsImportedItems = false;
    // A folder of no imported items whose children also hold none is not created at all.
    feeds.Add("A feed").holdsImportedItems = false;
    FakeFolder& notes = root.Add("Notes", SpecialFolder::Notes);
    // Notes holds no imported items but its children do, so it is created only as their parent and
    // is not listed.
    notes.holdsImportedItems = false;
    FakeFolder& kept = notes.Add("Kept");
    FakeFolder& deeper = kept.Add("Deeper");
    FakeFolder& keptToo = notes.Add("Kept too");

    Replicate();

    std::vector<std::string> paths = ServerPaths();
    const std::pair<const char*, const char*> absent[] = {
        {"/Conversation Action Settings", "Conversation Action Settings"},
        {"/Conversation Action Settings/Below hidden", "Below hidden"},
        {"/Journal", "Journal"},
        {"/RSS Feeds", "RSS Feeds"},
        {"/RSS Feeds/A feed", "A feed"}};
    for (const auto& [path, name] : absent) {
        EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 0) << path;
        EXPECT_FALSE(Listed(name)) << name;
    }
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/Notes"), 1) << "kept as the parent of what it holds";
    EXPECT_FALSE(Listed("Notes"));
    EXPECT_EQ(MappedId(kept), ServerId("/Notes/Kept"));
    EXPECT_EQ(MappedId(deeper), ServerId("/Notes/Kept/Deeper"));
    EXPECT_EQ(MappedId(keptToo), ServerId("/Notes/Kept too"));
    // The 9 system folders plus Notes, Kept, Deeper and Kept too give 13.
    EXPECT_EQ(ServerPaths().size(), 13u) << "the system folders and the four kept";
}

TEST_F(FolderReplicationTest, ExistingServerFoldersAreReusedOnASecondRun) {
    FakeFolder& projects = root.Add("Projects");
    projects.Add("Plans");
    // Made before the run under parent 1, in upper case. Names compare without regard to case, so
    // the replicator is expected to reuse it instead of creating "Projects".
    int64_t existing = mailbox.CreateFolder("PROJECTS", 1, 1, std::nullopt);

    Replicate();
    // The first run's map is kept. The second run starts from an empty map and must rebuild the
    // same ids without creating any folder.
    FolderIdMap first = folderIdMap;
    size_t folders = ServerPaths().size();
    folderIdMap.clear();
    Replicate();

    EXPECT_EQ(MappedId(projects), existing);
    EXPECT_EQ(folderIdMap, first);
    EXPECT_EQ(ServerPaths().size(), folders);
    EXPECT_TRUE(log.Contains("(FR): Folder exists on tarvik - fid is " + std::to_string(existing)));
}

TEST_F(FolderReplicationTest, SourceFoldersDifferingOnlyInCaseShareOneServerFolder) {
    FakeFolder& upper = root.Add("Work");
    FakeFolder& lower = root.Add("work");
    // "Work" and "work" compare equal, so the second maps to the folder made for the first.
    Replicate();
    ASSERT_TRUE(MappedId(upper));
    EXPECT_EQ(MappedId(lower), MappedId(upper));
}

// Fails the first CreateFolderRequest with service.FAILURE. Here that is Projects, since the root
// has no items and needs no folder.
class FolderCreationFaultTest : public FolderReplicationTest {
  protected:
    FolderCreationFaultTest()
        : FolderReplicationTest(
              R"({"rules": [{"operation": "CreateFolderRequest", "occurrence": 1, "action": "fault", "code": "service.FAILURE"}]})") {
    }
};

TEST_F(FolderCreationFaultTest, FolderThatCannotBeCreatedIsListedUnmappedAndNotDescended) {
    FakeFolder& failing = root.Add("Projects");
    failing.Add("Child");
    FakeFolder& next = root.Add("Next");
    Replicate();
    EXPECT_TRUE(Listed("Projects")) << "its items go on to fail one by one, reported";
    EXPECT_FALSE(MappedId(failing));
    // Because the failed folder is not descended, Child is never offered for listing.
    EXPECT_FALSE(Listed("Child"));
    // One failure does not stop the walk; the next sibling is created normally.
    EXPECT_EQ(MappedId(next), ServerId("/Next"));
    EXPECT_TRUE(log.Contains("(FR): Failed to create folder Projects on tarvik"));
}

// Expires the session on GetFolderRequest from its first occurrence, for the given number of
// times, and on the first CreateFolderRequest.
class SessionExpiryTest : public FolderReplicationTest {
  protected:
    explicit SessionExpiryTest(int times = 1)
        : FolderReplicationTest(R"({"rules": [
            {"operation": "GetFolderRequest", "occurrence": 1, "times": )" +
                                std::to_string(times) +
                                R"(, "action": "expireSession"},
            {"operation": "CreateFolderRequest", "occurrence": 1, "action": "expireSession"}]})") {}
};

TEST_F(SessionExpiryTest, ExpiredSessionIsRenewedOnceDuringFetchAndCreate) {
    FakeFolder& projects = root.Add("Projects");
    Replicate();
    // With one expiry each, renewing the session lets both the fetch and the create succeed.
    EXPECT_EQ(MappedId(projects), ServerId("/Projects"));
}

class RepeatedSessionExpiryTest : public SessionExpiryTest {
  protected:
    RepeatedSessionExpiryTest() : SessionExpiryTest(2) {}
};

TEST_F(RepeatedSessionExpiryTest, SecondExpiryDuringFetchFailsTheAttempt) {
    // Two expiries in a row during the fetch use up the renewal, and AuthExpired escapes
    // Replicate.
    EXPECT_THROW(Replicate(), Tarvik::TarvikServiceException::AuthExpired);
}

}  // namespace

}  // namespace Tarvik::Import
