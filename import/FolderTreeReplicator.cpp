/*
 * Replicates the source store's folder tree on the server while the scanner walks it.
 * OnEnterFolder decides which server folder gets each source folder's items and records the pair
 * in the shared folder id map; OnLeaveFolder restores what entering pushed. currentParent_ is the
 * server folder new children are made under, and parents_ holds exactly one saved value per
 * entered folder on every path, so enter and leave calls must pair up. A folder whose own items
 * are not imported waits in pending_ and is created only when a descendant needs a parent.
 * FetchServerFolders should run first, or existing folders are not found by name.
 */
#include "import/FolderTreeReplicator.h"

#include <algorithm>
#include <array>
#include <utility>

#include "import/ActingAccount.h"
#include "import/FolderName.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/TarvikFaults.h"

namespace Tarvik::Import {

namespace {

// Top-level folders with these names are taken as the special folder, whatever the store's
// special-folder table says (stores made by other programs often lack the table's entries).
constexpr std::array<std::pair<std::string_view, SpecialFolder>, 8> kSpecialFolderNames{{
    {"Inbox", SpecialFolder::Inbox},
    {"Calendar", SpecialFolder::Calendar},
    {"Contacts", SpecialFolder::Contacts},
    {"Drafts", SpecialFolder::Drafts},
    {"Deleted Items", SpecialFolder::DeletedItems},
    {"Junk E-mail", SpecialFolder::JunkEmail},
    {"Sent Items", SpecialFolder::SentItems},
    {"Tasks", SpecialFolder::Tasks},
}};

// Used on leaving, so junk mode also ends for a folder recognised by name rather than by the
// special-folder table.
constexpr std::string_view kJunkFolderName = "Junk E-mail";

// The log name and the server folder of a special folder handled as such.
struct SpecialTarget {
    const char* logName;
    int64_t id;
};

// The Outbox has no server folder; any kind not listed gives nothing and is handled as a user
// folder.
std::optional<SpecialTarget> SpecialTargetOf(SpecialFolder kind) {
    switch (kind) {
        case SpecialFolder::Root:
            return SpecialTarget{"root", ServerFolder::Root};
        case SpecialFolder::Inbox:
            return SpecialTarget{"inbox", ServerFolder::Inbox};
        case SpecialFolder::DeletedItems:
            return SpecialTarget{"trash", ServerFolder::Trash};
        case SpecialFolder::JunkEmail:
            return SpecialTarget{"spam", ServerFolder::Junk};
        case SpecialFolder::SentItems:
            return SpecialTarget{"sent", ServerFolder::Sent};
        case SpecialFolder::Drafts:
            return SpecialTarget{"drafts", ServerFolder::Drafts};
        case SpecialFolder::Contacts:
            return SpecialTarget{"contacts", ServerFolder::Contacts};
        case SpecialFolder::Calendar:
            return SpecialTarget{"calendar", ServerFolder::Calendar};
        case SpecialFolder::Tasks:
            return SpecialTarget{"Task", ServerFolder::Tasks};
        case SpecialFolder::Outbox:
            return SpecialTarget{"Outbox", ServerFolder::None};
        default:
            return std::nullopt;
    }
}

// A folder found in this id range cannot take a user folder's items, so FindOrCreate looks for a
// suffixed name instead.
bool IsSystemFolder(int64_t id) {
    return id >= ServerFolder::Root && id <= ServerFolder::LastSystem;
}

}  // namespace

FolderTreeReplicator::FolderTreeReplicator(FolderIdMap& folderIdMap, Tarvik::Mail::Mailbox& mailbox,
                                           ImportParams& params, std::string accountName)
    : folderIdMap_(folderIdMap), mailbox_(mailbox), params_(params), accountName_(std::move(accountName)) {}

void FolderTreeReplicator::FetchServerFolders() {
    try {
        // An expired session is retried once after a relogon; any other fault leaves to the
        // caller.
        serverTree_ = mailbox_.GetRootFolder(ActingAccount(params_, accountName_));
    } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
        mailbox_.ReLogon();
        serverTree_ = mailbox_.GetRootFolder(ActingAccount(params_, accountName_));
    }
}

FolderTreeReplicator::Decision FolderTreeReplicator::OnEnterFolder(const ISourceFolder& folder,
                                                                   const ISourceFolder& parent) {
    std::string displayName = folder.DisplayName();
    LogLine("(FR): Entering folder: %s", displayName.c_str());
    std::string entryId = folder.EntryId();
    // The scanner hands the root with itself as parent; the first such entry id is kept so KindOf
    // can recognise the root's children.
    bool isRoot = entryId == parent.EntryId();
    if (isRoot && !rootEntryId_) {
        rootEntryId_ = entryId;
    }

    // The root is known by position, every other folder by KindOf.
    SpecialFolder kind = isRoot ? SpecialFolder::Root : KindOf(folder, parent);
    std::optional<SpecialTarget> special = SpecialTargetOf(kind);
    if (special) {
        LogLine("(FR): Detected special folder (%s)", special->logName);
    }
    bool wanted = true;
    int64_t id = special ? special->id : ServerFolder::None;
    // A special folder whose option is off is neither listed nor descended into; its server id is
    // still recorded below.
    auto skip = [&wanted](bool imported) {
        if (!imported) {
            LogLine("(FR): Skipping this folder and children");
            wanted = false;
        }
    };
    switch (kind) {
        case SpecialFolder::Root:
            // Root by default; replaced by a folder of its own when the root holds items, or None
            // when no name could be made for it.
            params_.rootItemsFolderId = ServerFolder::Root;
            if (folder.HasItems()) {
                // The server's root cannot hold items: they get a folder of their own.
                std::optional<std::string> name = ServerName(folder, parent);
                id = name ? FindOrCreate(*name, entryId, folder.FolderKind()) : ServerFolder::None;
                params_.rootItemsFolderId = id;
            }
            break;
        case SpecialFolder::Inbox:
        case SpecialFolder::Calendar:
        case SpecialFolder::Contacts:
        case SpecialFolder::Drafts:
        case SpecialFolder::Tasks:
            break;
        case SpecialFolder::Outbox:
            // The Outbox gets no map entry; the push keeps the stack in step with OnLeaveFolder.
            parents_.push_back(currentParent_);
            return {};
        case SpecialFolder::SentItems:
            skip(params_.importSentItems);
            break;
        case SpecialFolder::DeletedItems:
            skip(params_.importDeletedItems);
            break;
        case SpecialFolder::JunkEmail:
            // Junk mode starts even when junk is not imported; junkParent_ is what every folder in
            // the junk subtree restores on leaving.
            inJunk_ = true;
            junkParent_ = currentParent_;
            skip(params_.importJunk);
            break;
        default:
            // Only a folder met while in junk mode reaches here with inJunk_ set; it then falls
            // through to the junk mapping after the switch.
            if (inJunk_) {
                // The server's junk folder has no subfolders: their items go to junk itself.
                LogLine("(MI): Sub Folders for JunkMail will not be created.");
                if (params_.importJunk && params_.progress != nullptr) {
                    params_.progress->ReportWarning(LookupText("WARN_JUNK_SUBFOLDERS"));
                }
            } else if (folder.IsHidden()) {
                LogLine("(FR): Skipping hidden folder %s and its children", displayName.c_str());
                parents_.push_back(currentParent_);
                return {};
            } else if (!folder.HoldsImportedItems()) {
                LogLine("(FR): No items of folder %s are imported; it is created only for its subfolders",
                        displayName.c_str());
                // The name is worked out now, the id left empty until a descendant asks;
                // kPendingParent marks that descendants must create this folder first.
                pending_.push_back(
                    {entryId, ServerName(folder, parent), folder.FolderKind(), currentParent_, {}});
                parents_.push_back(currentParent_);
                currentParent_ = kPendingParent;
                return {.listed = false, .descend = true, .kindsNeverImported = true};
            } else {
                LogLine("(FR): Handling user-defined folder");
                std::optional<std::string> name = ServerName(folder, parent);
                // Creates any waiting ancestors first; None comes back when one of them could not
                // be made, and then nothing is created here.
                currentParent_ = ParentForCreation();
                if (name && currentParent_ != ServerFolder::None) {
                    id = FindOrCreate(*name, entryId, folder.FolderKind());
                } else if (!name) {
                    LogLine("(FR): Call the cavalry, we have a problem allocating memory.");
                }
            }
            break;
    }

    // Listed and descended together unless a folder option turned the folder off.
    Decision decision{.listed = wanted, .descend = wanted};
    if (wanted) {
        LogLine("(FR): Child folders will be processed");
    }
    // Every folder of the junk subtree, junk itself included, maps to the server's junk folder,
    // and children are looked for under it.
    if (inJunk_) {
        folderIdMap_[entryId] = ServerFolder::Junk;
        parents_.push_back(junkParent_);
        currentParent_ = ServerFolder::Junk;
        return decision;
    }
    if (isRoot) {
        // A root whose items found no folder still leads to every folder below it; its own items
        // then fail one by one, reported, instead of the whole store being passed over.
        if (id != ServerFolder::None) {
            // A root without a folder of its own keeps no map entry.
            folderIdMap_[entryId] = id;
        }
        parents_.push_back(currentParent_);
        currentParent_ = ServerFolder::Root;
        return decision;
    }
    if (id == ServerFolder::None) {
        LogLine("(FR): Call the cavalry, we have a problem.");
        parents_.push_back(currentParent_);
        // Still listed, but its children are not walked, since they would have no parent to be
        // created under.
        decision.descend = false;
        return decision;
    }
    folderIdMap_[entryId] = id;
    parents_.push_back(currentParent_);
    currentParent_ = id;
    return decision;
}

void FolderTreeReplicator::OnLeaveFolder(const ISourceFolder& folder) {
    std::string displayName = folder.DisplayName();
    LogLine("(FR): Leaving folder %s", displayName.c_str());
    // A waiting folder leaves the list when the walk leaves it; if it was created, its map entry
    // stays.
    if (!pending_.empty() && pending_.back().entryId == folder.EntryId()) {
        pending_.pop_back();
    }
    // Compared by name at any depth, matching KindOf's name rule at the top level.
    if (folder.Special() == SpecialFolder::JunkEmail || SameFolderName(displayName, kJunkFolderName)) {
        inJunk_ = false;
    }
    // The pop matches the push every OnEnterFolder path makes.
    if (!parents_.empty()) {
        currentParent_ = parents_.back();
        parents_.pop_back();
    }
}

SpecialFolder FolderTreeReplicator::KindOf(const ISourceFolder& folder, const ISourceFolder& parent) const {
    // The name table applies only to the root's direct children; deeper folders go by the store's
    // table.
    if (rootEntryId_ && parent.EntryId() == *rootEntryId_) {
        std::string name = folder.DisplayName();
        for (const auto& [specialName, kind] : kSpecialFolderNames) {
            if (SameFolderName(name, specialName)) {
                return kind;
            }
        }
    }
    return folder.Special();
}

std::optional<std::string> FolderTreeReplicator::ServerName(const ISourceFolder& folder,
                                                            const ISourceFolder& parent) const {
    bool isRoot = folder.EntryId() == parent.EntryId();
    // The folder for the root's own items always bears the fixed name and counts as unchanged.
    CleanedFolderName cleaned = isRoot ? CleanedFolderName{std::string(kRootItemsFolderName), false}
                                       : CleanFolderName(folder.DisplayName());
    if (cleaned.name.empty()) {
        return std::nullopt;
    }
    bool ambiguous = false;
    // For the root, any child bearing the fixed name clashes, so one match is enough; for another
    // folder the folder itself is among its parent's children, so two matches mean a sibling that
    // cleans to the same name. Siblings "a:b" and "a|b" both clean to "a|b" and both get suffixes.
    if (isRoot || cleaned.changed) {
        std::optional<std::vector<std::string>> siblings = isRoot ? folder.ChildNames() : parent.ChildNames();
        if (!siblings) {
            // A folder whose siblings cannot be listed takes the suffix; the root then keeps the
            // plain name.
            ambiguous = !isRoot;
        } else {
            auto sameName = [&cleaned](const std::string& sibling) {
                return SameFolderName(CleanFolderName(sibling).name, cleaned.name);
            };
            auto matches = std::count_if(siblings->begin(), siblings->end(), sameName);
            ambiguous = matches >= (isRoot ? 1 : 2);
        }
    }
    if (!ambiguous) {
        // Even without a suffix the name is cut to kMaxFolderNameLength.
        return WithSuffix(cleaned.name, "");
    }
    std::optional<std::string> suffix = EntryIdSuffix(folder.EntryId());
    // An entry id of 20 bytes or fewer gives no suffix, so an ambiguous name gives no server name
    // at all.
    if (!suffix) {
        return std::nullopt;
    }
    return WithSuffix(cleaned.name, *suffix);
}

int64_t FolderTreeReplicator::ParentForCreation() {
    if (currentParent_ != kPendingParent) {
        return currentParent_;
    }
    int64_t parent = ServerFolder::None;
    // Walks from the outermost waiting folder in: one not yet made is created under the previous
    // one's id, or under the real parent it recorded. With A (parent 5) and B (parent
    // kPendingParent), A becomes 12 under 5, B becomes 13 under 12, and 13 is returned.
    // currentParent_ is set at each step because FindOrCreate creates under it.
    for (PendingFolder& folder : pending_) {
        if (!folder.id) {
            currentParent_ = folder.parent == kPendingParent ? parent : folder.parent;
            // A failed creation stores None and is not tried again for that folder.
            folder.id = folder.name && currentParent_ != ServerFolder::None
                            ? FindOrCreate(*folder.name, folder.entryId, folder.kind)
                            : ServerFolder::None;
            if (*folder.id != ServerFolder::None) {
                folderIdMap_[folder.entryId] = *folder.id;
            }
        }
        parent = *folder.id;
    }
    return parent;
}

int64_t FolderTreeReplicator::FindOrCreate(const std::string& name, const std::string& entryId, int kind) {
    // Looks only in the tree as last fetched, under currentParent_; with no tree fetched nothing
    // is found.
    auto findOnServer = [this](const std::string& candidate) -> std::optional<int64_t> {
        if (!serverTree_) {
            return std::nullopt;
        }
        std::unique_ptr<Tarvik::Mail::FolderInfo> found =
            mailbox_.FindChildFolder(*serverTree_, currentParent_, candidate);
        return found ? std::optional<int64_t>(found->id) : std::nullopt;
    };
    std::string serverName = name;
    std::optional<int64_t> found = findOnServer(serverName);
    // The suffixed name is looked up again, since an earlier run may already have made it.
    if (found && IsSystemFolder(*found)) {
        // A system folder of the server bears this name here: the user's folder takes a name of its own.
        std::optional<std::string> suffix = EntryIdSuffix(entryId);
        if (!suffix) {
            LogLine("(FR): Call the cavalry, we have a problem allocating memory.");
            return ServerFolder::None;
        }
        serverName = WithSuffix(name, *suffix);
        found = findOnServer(serverName);
    }
    if (found) {
        LogLine("(FR): Folder exists on tarvik - fid is %lld", static_cast<long long>(*found));
        return *found;
    }
    // The fetched tree is not updated after a creation, so this cache keeps a second source folder
    // with the same name, folded, under the same parent from creating a duplicate: unchanged
    // siblings "Work" and "work" share one server folder.
    auto key = std::make_pair(FolderNameKey(serverName), currentParent_);
    if (auto made = created_.find(key); made != created_.end()) {
        LogLine("(FR): Folder %s already exists on tarvik( fid %lld ).Using the same one.",
                serverName.c_str(), static_cast<long long>(made->second));
        return made->second;
    }
    int64_t id = Create(serverName, kind);
    if (id != ServerFolder::None) {
        // Only successful creations are remembered; a failed name is tried again for the next
        // folder.
        created_[key] = id;
        LogLine("(FR): Created a new folder %s - fid is %lld", serverName.c_str(),
                static_cast<long long>(id));
    }
    return id;
}

int64_t FolderTreeReplicator::Create(const std::string& name, int kind) {
    LogLine("(FR): Folder does not exist on tarvik, attempting to create it");
    int64_t id = ServerFolder::None;
    try {
        // The inner handler retries once after a relogon; the outer one passes a second expiry on
        // rather than treating it as a failed creation.
        try {
            id = mailbox_.CreateFolder(name, currentParent_, kind, ActingAccount(params_, accountName_));
        } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
            mailbox_.ReLogon();
            id = mailbox_.CreateFolder(name, currentParent_, kind, ActingAccount(params_, accountName_));
        }
    } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
        throw;
    } catch (const Tarvik::TarvikMailException::FolderExists&) {
        // Another import into this account (a concurrent run, another PST file) made it since the
        // tree was read: the folder is found, not created twice.
        return MadeMeanwhile(name);
    } catch (const Tarvik::TarvikException& fault) {
        // Any other fault leaves the folder without a server folder, so its children are not
        // walked.
        LogLine("(FR): Failed to create folder %s on tarvik", name.c_str());
        LogLine("(FR): %s %s", fault.Code().c_str(), fault.Message().c_str());
        return ServerFolder::None;
    }
    LogLine("(FR): Created folder %s with id %lld with parent id %lld", name.c_str(),
            static_cast<long long>(id), static_cast<long long>(currentParent_));
    return id;
}

int64_t FolderTreeReplicator::MadeMeanwhile(const std::string& name) {
    // Fetches the whole tree again, replacing the cached one, then looks under the same parent.
    FetchServerFolders();
    std::unique_ptr<Tarvik::Mail::FolderInfo> found = mailbox_.FindChildFolder(*serverTree_, currentParent_, name);
    if (!found) {
        LogLine("(FR): Folder %s exists on tarvik but cannot be found under %lld", name.c_str(),
                static_cast<long long>(currentParent_));
        return ServerFolder::None;
    }
    LogLine("(FR): Folder %s was created meanwhile by another import - fid is %lld", name.c_str(),
            static_cast<long long>(found->id));
    return found->id;
}

}  // namespace Tarvik::Import
