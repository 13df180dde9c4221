/*
 * Builds PST fixtures once per process and prepares process-wide MAPI state, then opens a PST
 * through a temporary profile, logon and default store. It also finds folders by path and items by
 * subject, and supplies a handler that records every scanner callback. Scratch is a single
 * temporary directory for the whole process, holding the built PSTs, the profile settings file and
 * the failed-item copies. PrepareSource must run before Open: it points the settings at that
 * directory and initialises MAPI. RecordingHandler turns each callback into a string in calls and
 * a count in kinds, which the tests use to check order and totals.
 */
#include "tests/mapi/source/SourceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "mapi/FolderIterator.h"
#include "mapi/MessageIterator.h"
#include "mapi/TemporaryProfile.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Text.h"
#include "tests/support/TestSupport.h"

namespace SourceFixture {

namespace fs = std::filesystem;
using namespace Tarvik::MAPI;

namespace {

TestSupport::TempDir& Scratch() {
    // A function-local static, created on first use and kept until the process ends.
    static TestSupport::TempDir dir;
    return dir;
}

}  // namespace

fs::path BuildPst(const std::string& name) {
    // Cache keyed by fixture name: a repeat request returns the same path without running the
    // generator again. Tests that damage a file therefore copy it first.
    static std::map<std::string, fs::path> built;
    if (auto it = built.find(name); it != built.end()) {
        return it->second;
    }
    fs::path out = Scratch() / (name + ".pst");
    auto result = TestSupport::RunCommand(
        {PSTGEN_PATH, (TestSupport::SourceDir() / "tests/mapi/fixtures" / (name + ".json")).string(),
         out.string()});
    // A generator failure fails the test, yet the path is still cached and returned.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    built[name] = out;
    return out;
}

void PrepareSource() {
    // Profiles go to a settings file of the test's own, never the user's.
    static bool privateSettings = [] {
        setenv("TVKIMPORT_REGISTRY", (Scratch() / "registry.ini").c_str(), 1);
        return true;
    }();
    (void)privateSettings;
    // Runs MAPIInitialize once per process; the stored result only forces the call.
    static bool initialised = SUCCEEDED(MAPIInitialize(MAPI_MULTITHREAD_NOTIFICATIONS));
    (void)initialised;
    static bool texts = [] {
        LoadTextTable(TextLanguage::Default);
        return true;
    }();
    (void)texts;
    // Cleared on every call, so a test that cancelled does not stop the next one.
    CancelFlag() = false;
}

std::atomic<bool>& CancelFlag() {
    // A single static flag; every options value built here points at it, so a handler that sets it
    // is seen by the running scan.
    static std::atomic<bool> cancelled{false};
    return cancelled;
}

fs::path FailedItemDirectory() {
    return Scratch().Path();
}

Tarvik::MAPI::ScanOptions ScanOptionsFor(IImportProgress* progress,
                                         Tarvik::MAPI::IItemFailurePolicy* failures) {
    Tarvik::MAPI::ScanOptions options;
    options.progress = progress;
    options.cancel = &CancelFlag();
    options.failedItemDirectory = FailedItemDirectory().string();
    // May be null, which is the default in the header.
    options.failures = failures;
    return options;
}

void DeleteTestProfiles() {
    std::unique_ptr<IProfAdmin> admin;
    // If the admin interface cannot be obtained, nothing is removed.
    if (SUCCEEDED(MAPIAdminProfiles(0, admin))) {
        RemoveStaleProfiles(*admin);
    }
}

std::unique_ptr<OpenedPst> Open(const fs::path& pst, uint32_t codepage) {
    std::optional<std::string> profile = CreateTemporaryProfile(pst.string(), true, 0, codepage);
    // A failed profile creation fails the test, and logon still goes on with an empty name.
    EXPECT_TRUE(profile);
    auto opened = std::make_unique<OpenedPst>();
    opened->session.Logon(profile.value_or(""));
    opened->session.OpenDefaultStore(opened->store);
    return opened;
}

Folder FindFolder(Store& store, const std::string& path) {
    Folder folder;
    // Starts at the root folder and takes each '/'-separated name in turn, matching children by
    // exact name; "" takes no step. For "Inbox/Projects", end is 5 and start moves to 6, then end
    // is npos and start becomes the path size.
    store.OpenRootFolder(folder);
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        FolderIterator children;
        folder.GetFolderIterator(children);
        Folder child;
        bool found = false;
        while (!found && children.GetNext(child)) {
            found = child.Name() == name;
        }
        EXPECT_TRUE(found) << "no folder " << name << " in " << path;
        folder = child;
        start = end == std::string::npos ? path.size() : end + 1;
    }
    return folder;
}

std::string SubjectOf(IMAPISession& session, const EntryId& entryId) {
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    SPropValue subject;
    // Returns "?" when the entry cannot be opened and "" when it has neither a subject nor a
    // display name.
    if (FAILED(session.OpenEntry(entryId, MAPI_BEST_ACCESS, type, object))) {
        return "?";
    }
    if (SUCCEEDED(HrGetOneProp(*object, PR_SUBJECT_W, subject)) ||
        SUCCEEDED(HrGetOneProp(*object, PR_DISPLAY_NAME_W, subject))) {
        return subject.AsText();
    }
    return "";
}

std::optional<ItemIds> FindItemBySubject(OpenedPst& pst, const std::string& folderPath,
                                         const std::string& subject) {
    Folder folder = FindFolder(pst.store, folderPath);
    MessageIterator items;
    folder.GetMessageIterator(items);
    ItemIds ids;
    uint64_t sent = 0;
    // Opens each item to compare its subject, and the first match wins.
    while (items.GetNextIds(ids.entryId, sent, ids.searchKey)) {
        if (SubjectOf(*pst.session.Get(), ids.entryId) == subject) {
            return ids;
        }
    }
    ADD_FAILURE() << "no item " << subject << " in " << folderPath;
    return std::nullopt;
}

std::unique_ptr<IMessage> OpenItemBySubject(OpenedPst& pst, const std::string& folderPath,
                                            const std::string& subject) {
    std::optional<ItemIds> ids = FindItemBySubject(pst, folderPath, subject);
    if (!ids) {
        return nullptr;
    }
    uint32_t type = 0;
    std::unique_ptr<IMAPIProp> object;
    EXPECT_EQ(pst.session.Get()->OpenEntry(ids->entryId, MAPI_BEST_ACCESS, type, object), S_OK);
    // Repeats the search, then opens the found entry with best access and narrows it to IMessage.
    return As<IMessage>(std::move(object));
}

bool RecordingHandler::OnEnterFolder(Folder& folder, Folder&) {
    // Records and keeps the folder before answering, so refused folders still appear in calls and
    // folders.
    calls.push_back("enter " + folder.Path());
    folders.push_back(folder);
    return std::find(notEntered.begin(), notEntered.end(), folder.Path()) == notEntered.end();
}

void RecordingHandler::OnLeaveFolder(Folder& folder) {
    calls.push_back("leave " + folder.Path());
}

bool RecordingHandler::ShouldImport(const std::string& searchKey, const Folder&) {
    // Known keys get false. Every other key is appended to importedKeys each time it is asked
    // about, so a repeated key appears twice.
    bool known = std::find(knownKeys.begin(), knownKeys.end(), searchKey) != knownKeys.end();
    if (!known) {
        importedKeys.push_back(searchKey);
    }
    return !known;
}

void RecordingHandler::Item(const char* operation, Message& message) {
    SPropValue name;
    // Subject first, display name as fallback. A value that is not PT_UNICODE records an empty
    // name, e.g. "message ".
    if (FAILED(HrGetOneProp(*message.Get(), PR_SUBJECT_W, name))) {
        HrGetOneProp(*message.Get(), PR_DISPLAY_NAME_W, name);
    }
    calls.push_back(std::string(operation) + " " + (name.Type() == PT_UNICODE ? name.AsText() : ""));
    ++kinds[operation];
}

void RecordingHandler::OnNewMessage(Message& message, Folder&) {
    // Each callback forwards to Item under its own operation name, the key that kinds counts by.
    Item("message", message);
}
void RecordingHandler::OnNewContact(Message& message, Folder&) {
    Item("contact", message);
}
void RecordingHandler::OnNewAppointmentOrTask(Message& message, Folder&) {
    Item("appointment-or-task", message);
}
void RecordingHandler::OnNewMeetingMessage(Message& message, Folder&) {
    Item("meeting", message);
}

}  // namespace SourceFixture
