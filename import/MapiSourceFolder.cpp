/*
 * Answers folder replication's questions about one source folder by querying the MAPI folder and
 * its store anew on each call. The answers cover which special folder it is, whether it holds any
 * item, whether its items are imported, and what its children are called. A table that cannot be
 * opened or read is never thrown as an error: it reads as no items or as unknown child names.
 */
#include "import/MapiSourceFolder.h"

#include "mapi/FolderKind.h"
#include "mapi/platform/PropTags.h"

namespace Tarvik::Import {

namespace {

// Maps the store's index of a well-known folder to the replication's own enum. IpmSubtree becomes
// Root, and any index not listed here yields None.
SpecialFolder FromStoreIndex(int index) {
    switch (index) {
        case Tarvik::MAPI::Inbox:
            return SpecialFolder::Inbox;
        case Tarvik::MAPI::IpmSubtree:
            return SpecialFolder::Root;
        case Tarvik::MAPI::Calendar:
            return SpecialFolder::Calendar;
        case Tarvik::MAPI::Contacts:
            return SpecialFolder::Contacts;
        case Tarvik::MAPI::Drafts:
            return SpecialFolder::Drafts;
        case Tarvik::MAPI::Journal:
            return SpecialFolder::Journal;
        case Tarvik::MAPI::Notes:
            return SpecialFolder::Notes;
        case Tarvik::MAPI::Tasks:
            return SpecialFolder::Tasks;
        case Tarvik::MAPI::Outbox:
            return SpecialFolder::Outbox;
        case Tarvik::MAPI::SentItems:
            return SpecialFolder::SentItems;
        case Tarvik::MAPI::DeletedItems:
            return SpecialFolder::DeletedItems;
        case Tarvik::MAPI::Conflicts:
            return SpecialFolder::Conflicts;
        case Tarvik::MAPI::SyncIssues:
            return SpecialFolder::SyncIssues;
        case Tarvik::MAPI::LocalFailures:
            return SpecialFolder::LocalFailures;
        case Tarvik::MAPI::ServerFailures:
            return SpecialFolder::ServerFailures;
        case Tarvik::MAPI::JunkEmail:
            return SpecialFolder::JunkEmail;
        default:
            return SpecialFolder::None;
    }
}

}  // namespace

SpecialFolder MapiSourceFolder::Special() const {
    return FromStoreIndex(store_.SpecialFolderIndex(folder_.GetEntryId()));
}

int MapiSourceFolder::FolderKind() const {
    return Tarvik::MAPI::FolderKind(folder_);
}

// An absent folder, a contents table that cannot be opened, or a failed row count all read as
// having no items, so the folder is treated like an empty one.
bool MapiSourceFolder::HasItems() const {
    std::unique_ptr<IMAPITable> contents;
    uint32_t rows = 0;
    return folder_.Get() != nullptr && !FAILED(folder_.Get()->GetContentsTable(0, contents)) && contents &&
           !FAILED(contents->GetRowCount(0, rows)) && rows > 0;
}

bool MapiSourceFolder::IsHidden() const {
    return Tarvik::MAPI::IsHiddenFolder(folder_);
}

// These six special folders are never imported, whatever their container class says. Every other
// folder is decided by its container class alone.
bool MapiSourceFolder::HoldsImportedItems() const {
    switch (Special()) {
        case SpecialFolder::Journal:
        case SpecialFolder::Notes:
        case SpecialFolder::Conflicts:
        case SpecialFolder::SyncIssues:
        case SpecialFolder::LocalFailures:
        case SpecialFolder::ServerFailures:
            return false;
        default:
            return Tarvik::MAPI::ClassHoldsImportedItems(Tarvik::MAPI::ContainerClass(folder_));
    }
}

// Nothing means the children could not be listed, which differs from an empty vector, meaning a
// folder with no subfolders.
std::optional<std::vector<std::string>> MapiSourceFolder::ChildNames() const {
    std::unique_ptr<IMAPITable> hierarchy;
    if (folder_.Get() == nullptr || FAILED(folder_.Get()->GetHierarchyTable(0, hierarchy)) || !hierarchy) {
        return std::nullopt;
    }
    SPropTagArray columns{PR_DISPLAY_NAME_W};
    SRowSet rows;
    if (FAILED(HrQueryAllRows(*hierarchy, &columns, nullptr, nullptr, 0, rows))) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const SRow& row : rows) {
        // A child whose display name comes back as an error still keeps its place in the list, as
        // an empty name.
        const SPropValue& name = row.lpProps.at(0);
        names.push_back(name.IsError() ? std::string() : name.AsText());
    }
    return names;
}

}  // namespace Tarvik::Import
