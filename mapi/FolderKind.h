#pragma once
// The kind of a folder from its container class, in the server's folder kinds, and
// whether the import takes anything from it.

#include "mapi/Folder.h"

namespace Tarvik::MAPI {

// The server's folder kind (Tarvik::Rpc::FolderKind) of a container class: "IPF.Contact" ->
// Contacts, "IPF.Appointment" -> Calendar, "IPF.Task" -> Tasks (ignoring case); anything else, or no
// class, Mail.
int FolderKind(const Folder& folder);
// PR_CONTAINER_CLASS; empty when the folder has none.
std::string ContainerClass(const Folder& folder);
int FolderKindOfClass(const std::string& containerClass);

// False for container classes whose items the import never takes: journal, notes, RSS feeds and
// Outlook's configuration folders.
bool ClassHoldsImportedItems(const std::string& containerClass);
// The folder's PR_ATTR_HIDDEN: Outlook does not show it (its own settings folders).
bool IsHiddenFolder(const Folder& folder);

}  // namespace Tarvik::MAPI
