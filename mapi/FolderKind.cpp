/*
 * Classifies source folders by container class and reads the hidden flag. A folder with no open
 * MAPI folder, or with an unreadable property, counts as not hidden and as having no class, which
 * maps to Mail.
 */
#include "mapi/FolderKind.h"

#include <strings.h>

#include "mapi/platform/PropTags.h"
#include "tarvik/FolderKind.h"

namespace Tarvik::MAPI {

int FolderKindOfClass(const std::string& containerClass) {
    const char* name = containerClass.c_str();
    // Only whole-string matches count, ignoring case: "ipf.contact" gives Contacts, while
    // "IPF.Contact.Custom" falls through to Mail.
    if (strcasecmp(name, "IPF.Contact") == 0) {
        return Tarvik::Rpc::FolderKind::Contacts;
    }
    if (strcasecmp(name, "IPF.Appointment") == 0) {
        return Tarvik::Rpc::FolderKind::Calendar;
    }
    if (strcasecmp(name, "IPF.Task") == 0) {
        return Tarvik::Rpc::FolderKind::Tasks;
    }
    return Tarvik::Rpc::FolderKind::Mail;
}

bool ClassHoldsImportedItems(const std::string& containerClass) {
    // This is the same exact match, so a class that merely starts with one of these names still
    // holds imported items.
    for (const char* never :
         {"IPF.Journal", "IPF.StickyNote", "IPF.Note.OutlookHomepage", "IPF.Configuration"}) {
        if (strcasecmp(containerClass.c_str(), never) == 0) {
            return false;
        }
    }
    return true;
}

bool IsHiddenFolder(const Folder& folder) {
    SPropValue hidden;
    return folder.Get() != nullptr && !FAILED(HrGetOneProp(*folder.Get(), PR_ATTR_HIDDEN, hidden)) &&
           hidden.AsLong() != 0;
}

std::string ContainerClass(const Folder& folder) {
    SPropValue containerClass;
    if (folder.Get() == nullptr ||
        FAILED(HrGetOneProp(*folder.Get(), PR_CONTAINER_CLASS_W, containerClass))) {
        return {};
    }
    return containerClass.AsText();
}

int FolderKind(const Folder& folder) {
    return FolderKindOfClass(ContainerClass(folder));
}

}  // namespace Tarvik::MAPI
