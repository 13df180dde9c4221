#pragma once
// A depth-first walk over a file's folder tree, safe against damaged hierarchies.

#include <cstdint>
#include <functional>
#include <string>

#include "pst/Error.h"
#include "pst/Folder.h"
#include "pst/PstFile.h"

namespace pst {

struct FolderVisit {
    const Folder& folder;
    uint32_t nid;
    const std::string& path;  // "" for the start folder, then "/Name/Subfolder"
    int depth;                // 0 for the start folder
};

using FolderVisitor = std::function<void(const FolderVisit&)>;
using FolderFailure = std::function<void(const std::string& path, uint32_t nid, const Error& error)>;

// Folder trees are shallow; anything deeper is a damaged file.
inline constexpr int kMaxFolderDepth = 64;

// Visits the folder `startNid` and every folder below it, parents before children, in hierarchy
// table order. Each folder is visited once: a hierarchy that loops back, or one deeper than
// kMaxFolderDepth, is a failure at that folder. When a folder cannot be opened or its hierarchy
// read, `failed` is told (the path as far as known, the node, the error) and the walk goes on with
// the next folder; an error thrown by `visit` counts as that folder's failure. Without
// `failed` errors are thrown.
void WalkFolders(PstFile& file, uint32_t startNid, const FolderVisitor& visit, const FolderFailure& failed = {});

}  // namespace pst
