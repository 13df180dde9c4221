// The mailbox scanner: the folder walk, special folders, the item walk's order, skips and
// dispatch, the per-item error policy and its limit, cancelling, and damaged items.

#include <gtest/gtest.h>

#include <algorithm>

#include "import/ErrorLimit.h"
#include "import/ScanFailurePolicy.h"
#include "mapi/HRException.h"
#include "mapi/MailboxScanner.h"
#include "mapi/MessageFile.h"
#include "mapi/MessageIterator.h"
#include "mapi/platform/PropTags.h"
#include "pst/FolderWalk.h"
#include "pst/PropTags.h"
#include "pst/PstFile.h"
#include "runtime/FaultInjection.h"
#include "runtime/Text.h"
#include "tarvik/RpcException.h"
#include "tarvik/TarvikException.h"
#include "tests/mapi/source/SourceFixture.h"
#include "tests/support/PstDamage.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Tarvik::MAPI;
using namespace SourceFixture;
using Tarvik::Import::ErrorLimitReached;
using Tarvik::Import::ScanFailurePolicy;
namespace fs = std::filesystem;

// The Inbox of a store that also lists a Sync Issues folder among its additional special folders
// (the generated file lists only Junk E-mail there).
class InboxWithSyncIssues : public IMAPIProp {
  public:
    // Takes ownership of the real Inbox object. Every call is forwarded to it, and only GetProps
    // changes what comes back.
    InboxWithSyncIssues(std::unique_ptr<IMAPIProp> inbox, EntryId syncIssues)
        : inbox_(std::move(inbox)), syncIssues_(std::move(syncIssues)) {}
    HRESULT GetProps(const SPropTagArray& tags, uint32_t flags, std::vector<SPropValue>& values) override {
        // Forwards first, so `values` holds the real Inbox's answer, error entries included. `hr`
        // is returned unchanged even after an entry has been rewritten.
        HRESULT hr = inbox_->GetProps(tags, flags, values);
        for (auto& value : values) {
            // Matching is by property id alone, and only a successfully read list is rewritten. An
            // error value for this tag passes through as is, so a store without the list is not
            // given one.
            if (PROP_ID(value.ulPropTag) == PROP_ID(PR_ADDITIONAL_REN_ENTRYIDS) && !value.IsError()) {
                auto list = value.AsBinaryList();
                // Overwrites the second entry in place and leaves the other entries, Junk E-mail
                // among them, where they were. The list must already hold at least two entries.
                list[1] = syncIssues_;
                // Rebuilt under the full tag, so the caller gets a binary list whatever type the
                // id was matched under.
                value = SPropValue(PR_ADDITIONAL_REN_ENTRYIDS, list);
            }
        }
        return hr;
    }
    // The remaining IMAPIProp methods forward unchanged, so the additional list is the only
    // difference from the real Inbox.
    HRESULT GetPropList(uint32_t f, SPropTagArray& t) override { return inbox_->GetPropList(f, t); }
    HRESULT OpenProperty(uint32_t t, uint32_t f, std::unique_ptr<IStream>& s) override {
        return inbox_->OpenProperty(t, f, s);
    }
    HRESULT GetIDsFromNames(const std::vector<MAPINAMEID>& n, uint32_t f, SPropTagArray& t) override {
        return inbox_->GetIDsFromNames(n, f, t);
    }
    HRESULT GetNamesFromIDs(const SPropTagArray& t, std::vector<std::optional<MAPINAMEID>>& n) override {
        return inbox_->GetNamesFromIDs(t, n);
    }

  private:
    std::unique_ptr<IMAPIProp> inbox_;
    // The entry id written into the additional list.
    EntryId syncIssues_;
};

// Behaves like the wrapped store, except that opening the Inbox yields an InboxWithSyncIssues.
class StoreWithSyncIssues : public IMsgStore {
  public:
    StoreWithSyncIssues(std::unique_ptr<IMsgStore> store, EntryId inbox, EntryId syncIssues)
        : store_(std::move(store)), inbox_(std::move(inbox)), syncIssues_(std::move(syncIssues)) {}
    HRESULT OpenEntry(const EntryId& id, uint32_t flags, uint32_t& type,
                      std::unique_ptr<IMAPIProp>& object) override {
        HRESULT hr = store_->OpenEntry(id, flags, type, object);
        // Uses EntryId's == rather than CompareEntryIDs, so only the exact Inbox id recorded at
        // construction is wrapped. Wrapping only on success leaves a failed open's HRESULT and
        // object untouched.
        if (SUCCEEDED(hr) && id == inbox_) {
            object = std::make_unique<InboxWithSyncIssues>(std::move(object), syncIssues_);
        }
        return hr;
    }
    // The other IMsgStore methods forward unchanged.
    HRESULT GetReceiveFolder(const std::string& c, uint32_t f, EntryId& id, std::string& e) override {
        return store_->GetReceiveFolder(c, f, id, e);
    }
    HRESULT CompareEntryIDs(const EntryId& a, const EntryId& b, uint32_t f, bool& equal) override {
        return store_->CompareEntryIDs(a, b, f, equal);
    }
    HRESULT GetProps(const SPropTagArray& t, uint32_t f, std::vector<SPropValue>& v) override {
        return store_->GetProps(t, f, v);
    }
    HRESULT GetPropList(uint32_t f, SPropTagArray& t) override { return store_->GetPropList(f, t); }
    HRESULT OpenProperty(uint32_t t, uint32_t f, std::unique_ptr<IStream>& s) override {
        return store_->OpenProperty(t, f, s);
    }
    HRESULT GetIDsFromNames(const std::vector<MAPINAMEID>& n, uint32_t f, SPropTagArray& t) override {
        return store_->GetIDsFromNames(n, f, t);
    }
    HRESULT GetNamesFromIDs(const SPropTagArray& t, std::vector<std::optional<MAPINAMEID>>& n) override {
        return store_->GetNamesFromIDs(t, n);
    }

  private:
    std::unique_ptr<IMsgStore> store_;
    // The entry id whose successful opens get wrapped.
    EntryId inbox_;
    EntryId syncIssues_;
};

// The fixture opened with its "Sync Issues" folder registered as Outlook's Sync Issues folder.
std::unique_ptr<OpenedPst> OpenWithSyncIssues(const fs::path& file) {
    // Opens normally first, so folders can be found by path and the real Inbox id read before the
    // store is replaced.
    auto pst = Open(file);
    EntryId syncIssues = FindFolder(pst->store, "Sync Issues").GetEntryId();
    EntryId inbox = pst->store.SpecialFolders()[Inbox];
    std::unique_ptr<IMsgStore> real;
    uint32_t count = 0;
    std::unique_ptr<IMAPITable> stores;
    // The session's stores table is read for PR_ENTRYID. Its first row names the store that is
    // reopened for the wrapper to own; rows.at(0) throws if the table is empty.
    pst->session.Get()->GetMsgStoresTable(0, stores);
    SRowSet rows;
    SPropTagArray columns = {PR_ENTRYID};
    HrQueryAllRows(*stores, &columns, nullptr, nullptr, 0, rows);
    (void)count;
    EXPECT_EQ(pst->session.Get()->OpenMsgStore(rows.at(0).lpProps[0].AsBinary(), 0, real), S_OK);
    // Re-initialises the Store over the wrapper. From here on, every special-folder lookup and
    // OpenEntry made through pst->store goes through StoreWithSyncIssues.
    pst->store.Init(std::make_unique<StoreWithSyncIssues>(std::move(real), inbox, syncIssues),
                    pst->session.Get());
    return pst;
}

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Returns calls.size() when the call is absent, so in EXPECT_LT a missing call compares greater
// than every present one.
size_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST(SpecialFolders, FoundThroughTheStoreInboxAndAdditionalListNotByName) {
    PrepareSource();
    auto pst = OpenWithSyncIssues(BuildPst("scan"));
    // "" is the subtree itself. Inbox/Projects and Calendar copy have names or places near special
    // folders but must come out as ordinary.
    const std::pair<const char*, int> cases[] = {{"Inbox", Inbox},
                                                 {"", IpmSubtree},
                                                 {"Calendar", Calendar},
                                                 {"Contacts", Contacts},
                                                 {"Drafts", Drafts},
                                                 {"Tasks", Tasks},
                                                 {"Outbox", Outbox},
                                                 {"Sent Items", SentItems},
                                                 {"Deleted Items", DeletedItems},
                                                 {"Sync Issues", SyncIssues},
                                                 {"Junk E-mail", JunkEmail},
                                                 {"Inbox/Projects", kNotSpecialFolder},
                                                 {"Calendar copy", kNotSpecialFolder}};
    for (const auto& [path, index] : cases) {
        // Each path is resolved by walking names, then its entry id is classified. Sync Issues
        // passes only because the wrapped store lists its id.
        EXPECT_EQ(pst->store.SpecialFolderIndex(FindFolder(pst->store, path).GetEntryId()), index) << path;
    }
    // The same file opened without the wrapper: the folder named Sync Issues is absent from the
    // additional list and so is not special.
    auto plain = Open(BuildPst("scan"));
    EXPECT_EQ(plain->store.SpecialFolderIndex(FindFolder(plain->store, "Sync Issues").GetEntryId()),
              kNotSpecialFolder)
        << "a folder is not special by its name";
}

TEST(FolderWalk, StoreWithoutSubtreeEntryIdIsWalkedFromTheFolderHoldingItsSpecialFolders) {
    PrepareSource();
    // The exchange-layout store has no subtree entry id. The walk starts at the folder that holds
    // the special folders, and that start folder classifies as IpmSubtree.
    auto pst = Open(BuildPst("exchange-layout"));
    RecordingHandler handler;
    MailboxScanner walk(true);
    ScanFolders(pst->store, walk, *pst->session.Get(), handler);
    EXPECT_EQ(handler.calls.front(), "enter /");
    EXPECT_TRUE(Contains(handler.calls, "enter /Inbox"));
    EXPECT_TRUE(Contains(handler.calls, "enter /Projects"));
    EXPECT_EQ(pst->store.SpecialFolderIndex(handler.folders.front().GetEntryId()), IpmSubtree);
    RecordingHandler items;
    MailboxScanner scanner;
    // Items are scanned over exactly the folders the walk recorded, in the order they were
    // entered.
    scanner.Scan(*pst->session.Get(), pst->store, items, handler.folders);
    EXPECT_EQ(items.kinds, (std::map<std::string, int>{{"message", 2}}));
}

TEST(FolderWalk, DepthFirstWithoutSearchFoldersOrSyncIssuesAndLeavesEveryFolderEntered) {
    PrepareSource();
    auto pst = OpenWithSyncIssues(BuildPst("scan"));
    RecordingHandler handler;
    // OnEnterFolder answers false for Calendar copy, to show that a refused folder is still left.
    handler.notEntered = {"/Calendar copy"};
    MailboxScanner walk(true);
    ScanFolders(pst->store, walk, *pst->session.Get(), handler);
    const auto& calls = handler.calls;
    EXPECT_EQ(calls.front(), "enter /");
    EXPECT_EQ(calls.back(), "leave /");
    // Depth first: a child is entered after its parent and left before it.
    EXPECT_LT(IndexOf(calls, "enter /Inbox"), IndexOf(calls, "enter /Inbox/Projects"));
    EXPECT_LT(IndexOf(calls, "leave /Inbox/Projects"), IndexOf(calls, "leave /Inbox"));
    EXPECT_TRUE(Contains(calls, "leave /Calendar copy")) << "left even when not entered";
    // Search folders (Finder), the registered Sync Issues folder and its child are never entered.
    for (const char* absent : {"enter /Finder", "enter /Sync Issues", "enter /Sync Issues/Conflicts"}) {
        EXPECT_FALSE(Contains(calls, absent)) << absent;
    }
    // Equal counts of enter and leave calls mean every folder entered is left, the refused one
    // included.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("enter"); }),
        std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("leave"); }));
}

// Every folder of the fixture but Sync Issues, as the folder walk collects them.
std::vector<Folder> ImportedFolders(OpenedPst& pst) {
    // The walk excludes Sync Issues only because of its registration, so `pst` must come from
    // OpenWithSyncIssues.
    RecordingHandler walkHandler;
    MailboxScanner walk(true);
    ScanFolders(pst.store, walk, *pst.session.Get(), walkHandler);
    return walkHandler.folders;
}

TEST(ItemWalk, SkipsKnownItemsAndHandsTheRestOverUndatedFirstThenBySentTime) {
    RecordingProgress progress;
    PrepareSource();
    fs::path file = BuildPst("scan");
    // The whole file is read before the scan so it can be compared byte for byte afterwards.
    std::string before = TestSupport::ReadFile(file);
    auto pst = OpenWithSyncIssues(file);
    RecordingHandler handler;
    // Late's search key is marked known, so ShouldImport answers false for it and Late never
    // reaches a handler.
    handler.knownKeys = {FindItemBySubject(*pst, "Inbox", "Late").value().searchKey};
    MailboxScanner scanner(false, ScanOptionsFor(&progress));
    scanner.Scan(*pst->session.Get(), pst->store, handler, ImportedFolders(*pst));

    EXPECT_EQ(progress.status, "Identifying messages to import");
    // 141 items are counted: done is set to 1, and 140 steps follow. The handler kinds add up to
    // 131 + 2 + 4 + 1 = 138, so two stepped items reach no handler.
    EXPECT_EQ(progress.total, 141);
    EXPECT_EQ(progress.done, 1);
    EXPECT_EQ(progress.steps, 140);
    EXPECT_EQ(handler.kinds,
              (std::map<std::string, int>{
                  {"message", 131}, {"contact", 2}, {"appointment-or-task", 4}, {"meeting", 1}}));
    const auto& calls = handler.calls;
    EXPECT_FALSE(Contains(calls, "message Late"));
    EXPECT_FALSE(Contains(calls, "appointment-or-task Not quite a task")) << "opened, handed to no one";
    // Undated items (drafts, contacts, tasks) before every dated one, dated ones by sent time.
    size_t firstDated = IndexOf(calls, "message Old");
    for (const char* undated :
         {"message Unsent draft", "contact Bob", "contact Team", "appointment-or-task Write it"}) {
        EXPECT_LT(IndexOf(calls, undated), firstDated) << undated;
    }
    // Dated items must follow each other strictly by sent time. Checking each adjacent pair proves
    // the whole chain.
    std::vector<std::string> dated = {
        "message Old",        "message Bulk item",   "message Nested",
        "message Posted",     "message Bare class",  "appointment-or-task Weekly",
        "meeting Invitation", "message Keyless one", "message Early",
        "message Partial",    "message Complete"};
    for (size_t i = 1; i < dated.size(); ++i) {
        EXPECT_LT(IndexOf(calls, dated[i - 1]), IndexOf(calls, dated[i])) << dated[i];
    }
    // The same meeting in two folders: the earlier one only. Items without a UID always go.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "appointment-or-task Weekly"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "appointment-or-task No uid one"), 2);
    // The skipped duplicate gives the only warning, carrying its UID. The No uid one items, handed
    // over twice, add none.
    EXPECT_EQ(
        progress.warnings,
        std::vector<std::string>{"Appointment with Uid[040000008200E00074C5B7101A82E0080000000000000000000000"
                                 "000000000000000000100000000102030405060708090A0B0C0D0E0F10] has already "
                                 "been migrated, hence skipping it."});
    EXPECT_EQ(TestSupport::ReadFile(file), before) << "the source file is never written";
}

// Throws `failure` for every item, or for the item with this subject only.
class FailingHandler : public RecordingHandler {
  public:
    FailingHandler(std::function<void()> failure, std::string subject = {})
        : failure_(std::move(failure)), subject_(std::move(subject)) {}

  protected:
    void Item(const char* operation, Message& message) override {
        // Records first, so a failing item still appears in calls and kinds before its failure is
        // raised.
        RecordingHandler::Item(operation, message);
        // Matches on the call just recorded. A subject of "Early", or any subject ending in "
        // Early", triggers the failure; an empty subject matches every item.
        if (subject_.empty() || calls.back().ends_with(" " + subject_)) {
            failure_();
        }
    }

  private:
    std::function<void()> failure_;
    std::string subject_;
};

TEST(ItemWalk, EachFailureFamilyIsReportedCountedAndTheWalkGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> failure;
        std::string warning;
    };
    // Each family of failure thrown from the handler must produce a warning starting with its own
    // prefix.
    const Case cases[] = {
        {"transport", [] { throw Tarvik::Rpc::RpcException(12029); }, "RPC Error: "},
        {"server fault", [] { throw Tarvik::TarvikException("quota exceeded", "mail.QUOTA_EXCEEDED"); },
         "Tarvik Exception: quota exceeded"},
        {"access denied", [] { throw HRException(MAPI_E_NO_ACCESS, "mapi/MapiObjects", 7); },
         "Error: Access Denied"},
        {"MAPI failure", [] { throw HRException(MAPI_E_CORRUPT_DATA, "mapi/MapiUtils", 12); },
         "COM Exception 8004011b at mapi/MapiUtils(12)"},
        {"converter fault", [] { throw std::runtime_error("bad conversion"); },
         "Unable to process message d(Fri, 01 Mar 2024 10:00:00 +0000) Folder Name - Inbox"},
        {"processor fault", [] { FaultInjection::Trigger(FaultInjection::Fault::InvalidAccess); },
         "Unable to process message d(Fri, 01 Mar 2024 10:00:00 +0000) Folder Name - Inbox"},
    };
    for (const auto& c : cases) {
        RecordingProgress progress;
        PrepareSource();
        ScanFailurePolicy limitOfOne(1, progress);  // one failure stops the walk only after its item
        auto pst = Open(BuildPst("scan"));
        FailingHandler handler(c.failure, "Early");
        MailboxScanner scanner(false, ScanOptionsFor(&progress, &limitOfOne));
        // With a limit of one, the first failure must end the scan with ErrorLimitReached; a
        // normal return is itself a test failure.
        try {
            scanner.Scan(*pst->session.Get(), pst->store, handler, {FindFolder(pst->store, "Inbox")});
            ADD_FAILURE() << c.name << ": the limit of one error is reached";
        } catch (const ErrorLimitReached& error) {
            EXPECT_EQ(error.Message(), "Error limit reached") << c.name;
        }
        // Exactly one warning, since the walk stops at the first failing item.
        ASSERT_EQ(progress.warnings.size(), 1u) << c.name;
        EXPECT_TRUE(progress.warnings[0].starts_with(c.warning)) << c.name << ": " << progress.warnings[0];

        RecordingProgress unlimitedProgress;
        PrepareSource();
        // A limit of 0 sets no limit, as the nine handed-over items show.
        ScanFailurePolicy unlimited(0, unlimitedProgress);
        FailingHandler again(c.failure, "Early");
        MailboxScanner unlimitedScanner(false, ScanOptionsFor(&unlimitedProgress, &unlimited));
        unlimitedScanner.Scan(*pst->session.Get(), pst->store, again, {FindFolder(pst->store, "Inbox")});
        // All nine Inbox messages are counted, failing Early included, because FailingHandler
        // records an item before it throws.
        EXPECT_EQ(again.kinds["message"], 9) << c.name << ": without a limit every item is handed over";
    }
    // The converter fault leaves a copy of the item in the work directory.
    auto pst = Open(BuildPst("scan"));
    Folder inbox = FindFolder(pst->store, "Inbox");
    MessageIterator items;
    inbox.GetMessageIterator(items);
    EntryId id;
    uint64_t sent = 0;
    std::string key;
    bool found = false;
    // Finds Early's entry id by opening each item in turn, since the failed-item file is named
    // from that id.
    while (!found && items.GetNextIds(id, sent, key)) {
        found = SubjectOf(*pst->session.Get(), id) == "Early";
    }
    // The file was written by the scans in the loop above. This open runs no scan and only
    // recovers the id that names the file.
    EXPECT_TRUE(fs::exists(FailedItemFileName(FailedItemDirectory(), id)));
}

TEST(ItemWalk, ErrorLimitStopsBeforeTheNextItemIsOpened) {
    struct Case {
        const char* name;
        int32_t limit;
        std::function<void()> failure;
        int64_t opened;
    };
    // When every item fails under a limit of 3, three items are opened before the limit throws. An
    // ErrorLimitReached raised by the handler itself ends the scan after the first item, whatever
    // the limit.
    const Case cases[] = {
        {"limit 3, every item fails", 3, [] { throw HRException(E_FAIL, "mapi/MapiObjects", 1); }, 3},
        {"the adder's own limit", 5, [] { throw ErrorLimitReached("too many"); }, 1},
    };
    for (const auto& c : cases) {
        RecordingProgress progress;
        PrepareSource();
        ScanFailurePolicy failures(c.limit, progress);
        auto pst = Open(BuildPst("scan"));
        FailingHandler handler(c.failure);
        MailboxScanner scanner(false, ScanOptionsFor(&progress, &failures));
        EXPECT_THROW(scanner.Scan(*pst->session.Get(), pst->store, handler, {FindFolder(pst->store, "Bulk")}),
                     ErrorLimitReached)
            << c.name;
        // Steps count opened items, so the totals show the stop came before another open.
        EXPECT_EQ(progress.steps, c.opened) << c.name;
    }
}

TEST(ItemWalk, CancellingStopsBetweenItems) {
    RecordingProgress progress;
    PrepareSource();
    auto pst = Open(BuildPst("scan"));
    // The handler sets the flag while handling the first item; the scanner checks it before the
    // next, so exactly one message is handed over.
    FailingHandler handler([] { CancelFlag() = true; });
    MailboxScanner scanner(false, ScanOptionsFor(&progress));
    scanner.Scan(*pst->session.Get(), pst->store, handler, {FindFolder(pst->store, "Bulk")});
    EXPECT_EQ(handler.kinds["message"], 1);
    // Reset so that later tests in this process start uncancelled.
    CancelFlag() = false;
}

// Damages the Inbox item with this subject.
void DamageItem(const fs::path& file, const std::string& subject) {
    uint32_t nid = 0;
    {
        // The reader stays in its own scope and has gone before the file is damaged.
        pst::PstFile pstFile(file.string());
        auto contents = pstFile.OpenFolder(pstFile.ReceiveFolderNid().value()).ContentsTable();
        for (size_t i = 0; i < contents->RowCount(); ++i) {
            pst::TableRow row = contents->ReadRow(i);
            const pst::Value* s = row.Find(pst::Tag::Subject);
            // If several rows share the subject, the last matching row wins.
            if (s != nullptr && s->AsText() == subject) {
                nid = row.rowId;
            }
        }
    }
    // 0 means no row matched. ASSERT returns from this helper only, not from the calling test.
    ASSERT_NE(nid, 0u);
    TestSupport::DamagePstNode(file, nid);
}

// Damages the folder with this display name.
void DamageFolder(const fs::path& file, const std::string& name) {
    uint32_t nid = TestSupport::PstFolderNid(file, name);
    // 0 means no folder of that name was found.
    ASSERT_NE(nid, 0u);
    TestSupport::DamagePstNode(file, nid);
}

TEST(FolderWalk, AFolderThatCannotBeOpenedIsAnErrorNamingWhereItIsAndTheRestIsWalked) {
    RecordingProgress progress;
    PrepareSource();
    TestSupport::TempDir dir;
    fs::path file = dir / "damaged.pst";
    // Damages a copy, so the cached built file that other tests share stays intact.
    fs::copy_file(BuildPst("scan"), file);
    DamageFolder(file, "Projects");
    auto pst = Open(file);
    RecordingHandler handler;
    MailboxScanner walk(true, ScanOptionsFor(&progress));
    ScanFolders(pst->store, walk, *pst->session.Get(), handler);
    // Projects is skipped, while folders elsewhere, such as Drafts, are still walked.
    EXPECT_FALSE(Contains(handler.calls, "enter /Inbox/Projects"));
    EXPECT_TRUE(Contains(handler.calls, "enter /Drafts"));
    ASSERT_EQ(progress.errors.size(), 1u);
    // The single error names /Inbox, the parent in which Projects could not be opened.
    EXPECT_EQ(progress.errors[0], FormatText("ERR_FOLDER_UNREADABLE", std::string("/Inbox")));
}

TEST(ItemWalk, AnUnreadableItemIsAnErrorNamingItAndADamagedTableCostsOnlyItsRows) {
    RecordingProgress progress;
    PrepareSource();
    TestSupport::TempDir dir;
    fs::path file = dir / "damaged.pst";
    fs::copy_file(BuildPst("scan"), file);
    DamageItem(file, "Early");
    TestSupport::DamagePstNode(file, TestSupport::PstMessageNid(file, "Late"), 0x692);  // its recipients
    auto pst = Open(file);
    RecordingHandler handler;
    MailboxScanner scanner(false, ScanOptionsFor(&progress));
    scanner.Scan(*pst->session.Get(), pst->store, handler, {FindFolder(pst->store, "Inbox")});
    // Nine Inbox messages less the unreadable Early leave 8. Late still goes, having lost only its
    // recipient table.
    EXPECT_EQ(handler.kinds["message"], 8);
    EXPECT_FALSE(Contains(handler.calls, "message Early"));
    EXPECT_TRUE(Contains(handler.calls, "message Late"));
    // The unreadable item is an error naming it and its folder, while the damaged table is only a
    // warning.
    EXPECT_EQ(progress.errors, std::vector<std::string>{FormatText(
                                   "ERR_ITEM_UNREADABLE", std::string("Early"), std::string("Inbox"))});
    EXPECT_EQ(progress.warnings,
              std::vector<std::string>{FormatText("WARN_ITEM_PARTS_LOST", std::string("Late"),
                                                  std::string("Inbox"), std::string("the recipient table"))});
}

}  // namespace
