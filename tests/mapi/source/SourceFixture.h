#pragma once
// What the source-side tests share: PST files built from the descriptions in tests/mapi/fixtures,
// a private settings store for the profiles, a PST opened the way the import worker opens it, and
// recording handler and progress sink.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapi/IItemHandler.h"
#include "mapi/ScanOptions.h"
#include "mapi/Session.h"
#include "mapi/Store.h"

namespace SourceFixture {

// The PST built from fixtures/<name>.json (once per process).
std::filesystem::path BuildPst(const std::string& name);

// A private settings file, the default texts and MAPI initialised on this thread; clears CancelFlag.
void PrepareSource();

// The cancel flag of the tests' scans.
std::atomic<bool>& CancelFlag();

// Scan options of a test: `progress` as the sink, CancelFlag, unprocessable items kept in the
// scratch directory (FailedItemDirectory), `failures` as the policy.
Tarvik::MAPI::ScanOptions ScanOptionsFor(IImportProgress* progress,
                                         Tarvik::MAPI::IItemFailurePolicy* failures = nullptr);
std::filesystem::path FailedItemDirectory();

// Deletes the temporary profiles the tests made.
void DeleteTestProfiles();

// A PST opened as the worker opens it: temporary profile, logon, default store.
struct OpenedPst {
    Tarvik::MAPI::Session session;
    Tarvik::MAPI::Store store;
};
// A `codepage` other than 0 is the one the store's 8-bit strings are read in.
std::unique_ptr<OpenedPst> Open(const std::filesystem::path& pst, uint32_t codepage = 0);

// A folder by its path below the IPM subtree ("Inbox/Projects"); "" is the subtree itself.
Tarvik::MAPI::Folder FindFolder(Tarvik::MAPI::Store& store, const std::string& path);

// The subject of an item by entry id.
std::string SubjectOf(IMAPISession& session, const EntryId& entryId);

// The entry id and search key of the item with this subject in the folder at `folderPath`; a test
// failure and nothing when there is none.
struct ItemIds {
    EntryId entryId;
    std::string searchKey;
};
std::optional<ItemIds> FindItemBySubject(OpenedPst& pst, const std::string& folderPath,
                                         const std::string& subject);
// The same item, opened; nullptr when there is none.
std::unique_ptr<IMessage> OpenItemBySubject(OpenedPst& pst, const std::string& folderPath,
                                            const std::string& subject);

class RecordingProgress : public IImportProgress {
  public:
    void BeginAccount(const std::string&) override {}
    void ReportError(const std::string& message) override { errors.push_back(message); }
    void ReportWarning(const std::string& message) override { warnings.push_back(message); }
    void SetTotal(int64_t count) override { total = count; }
    void Step() override { ++steps; }
    void SetDone(int64_t count) override { done = count; }
    void Finished() override {}
    void SetStatus(const std::string& text) override { status = text; }

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    int64_t total = -1;
    int64_t done = -1;
    int64_t steps = 0;
    std::string status;
};

// Records every call as "<operation> <folder path or subject>" and keeps the folders it enters.
class RecordingHandler : public Tarvik::MAPI::IItemHandler {
  public:
    bool OnEnterFolder(Tarvik::MAPI::Folder& folder, Tarvik::MAPI::Folder& parent) override;
    void OnLeaveFolder(Tarvik::MAPI::Folder& folder) override;
    bool ShouldImport(const std::string& searchKey, const Tarvik::MAPI::Folder& folder) override;
    void OnNewMessage(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder& folder) override;
    void OnNewContact(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder& folder) override;
    void OnNewAppointmentOrTask(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder& folder) override;
    void OnNewMeetingMessage(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder& folder) override;

    std::vector<std::string> calls;
    std::vector<Tarvik::MAPI::Folder> folders;  // every folder entered
    std::map<std::string, int> kinds;           // operation -> count
    std::vector<std::string> importedKeys;      // search keys answered "new"
    std::vector<std::string> knownKeys;         // ShouldImport answers false for these
    std::vector<std::string> notEntered;        // folder paths OnEnterFolder answers false for

  protected:
    virtual void Item(const char* operation, Tarvik::MAPI::Message& message);
};

}  // namespace SourceFixture
