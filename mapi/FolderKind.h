#pragma once
// The kind of a folder from its container class, as the folder-tree replicator numbers them, and
// whether the import takes anything from it.

#include "mapi/Folder.h"

namespace Tarvik::MAPI {

inline constexpr int kMailFolderKind = 1;
inline constexpr int kContactFolderKind = 3;
inline constexpr int kAppointmentFolderKind = 5;
inline constexpr int kTaskFolderKind = 6;

// "IPF.Contact" -> 3, "IPF.Appointment" -> 5, "IPF.Task" -> 6 (ignoring case); anything else, or
// no class, 1.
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
