/*
 * Walks a folder tree depth-first. Walk holds the file, both callbacks and the NIDs already
 * entered, and Folder recurses through each hierarchy table row. Any pst::Error from opening,
 * visiting or listing one folder goes to Fail, so a broken subtree is reported and its siblings
 * are still walked.
 */
#include "pst/FolderWalk.h"

#include <optional>
#include <set>

#include "pst/TableContext.h"

namespace pst {

namespace {

class Walk {
  public:
    Walk(PstFile& file, const FolderVisitor& visit, const FolderFailure& failed)
        : file_(file), visit_(visit), failed_(failed) {}

    void Folder(uint32_t nid, const std::string& parentPath, int depth) {
        std::string path = parentPath;  // the parent's until this folder's name is read
        try {
            // The NID is inserted before the folder is opened, so a row pointing back at an
            // ancestor or at a visited folder fails at once. The depth cap stops long chains of
            // distinct NIDs.
            if (depth > kMaxFolderDepth || !seen_.insert(nid).second) {
                throw Error("the folder hierarchy loops back", file_.Path(), nid);
            }
            pst::Folder folder = file_.OpenFolder(nid);
            // The start folder's name is not part of any path, so its children get "/Name".
            if (depth > 0) {
                path = parentPath + "/" + folder.DisplayName();
            }
            visit_(FolderVisit{folder, nid, path, depth});
            std::optional<TableContext> hierarchy = folder.HierarchyTable();
            for (size_t i = 0; hierarchy && i < hierarchy->RowCount(); ++i) {
                Folder(hierarchy->RowId(i), path, depth + 1);
            }
        } catch (const Error& error) {
            Fail(path, nid, error);
        }
    }

  private:
    // Without a failure callback, the first error ends the whole walk.
    void Fail(const std::string& path, uint32_t nid, const Error& error) {
        if (!failed_) {
            throw error;
        }
        failed_(path, nid, error);
    }

    PstFile& file_;
    const FolderVisitor& visit_;
    const FolderFailure& failed_;
    std::set<uint32_t> seen_;
};

}  // namespace

void WalkFolders(PstFile& file, uint32_t startNid, const FolderVisitor& visit, const FolderFailure& failed) {
    Walk(file, visit, failed).Folder(startNid, "", 0);
}

}  // namespace pst
