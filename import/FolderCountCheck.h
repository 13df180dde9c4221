#pragma once
// The check after an import (--verify): per server folder, what the item pass meant to be there
// against the number of items the server reports, before and after the pass.
//
// A folder is short when the server holds fewer items than the pass meant to put there, or when it
// gained fewer items during the pass than the pass saw confirmed (which finds a loss also in a
// folder that held other items already). A folder that gained more than was confirmed holds doubled
// items, or items that something else (another import into the account) added meanwhile. Items
// deleted on the server during the import would read as missing. Items the progress log excused are
// an earlier run's to check: the log also holds empty contacts, which are never sent.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "import/ImportStatistics.h"
#include "tarvik/FolderInfo.h"

namespace Tarvik::Import {

struct FolderCheck {
    int64_t folderId = -1;
    std::string path;       // as the server names it after the pass
    int64_t expected = 0;   // items of the source meant to be in the folder
    int64_t before = 0;     // the server's count when the pass began (0 for a folder it created)
    int64_t held = 0;       // the server's count after the pass
    int64_t confirmed = 0;  // items the server confirmed during the pass
    int64_t earlier = 0;    // excused by the progress log
    int64_t missing = 0;
    int64_t unexplained = 0;  // gained beyond what was confirmed
};

// True when every folder of the answer carries its item count.
bool ServerReportsCounts(const std::map<int64_t, Tarvik::Mail::FolderCount>& counts);

// One check for every folder that the pass meant items for, in folder id order. A folder that the
// server no longer lists holds nothing. The counts must come from a server that reports them
// (ServerReportsCounts).
std::vector<FolderCheck> CheckFolderCounts(const std::map<int64_t, FolderTally>& tallies,
                                           const std::map<int64_t, Tarvik::Mail::FolderCount>& before,
                                           const std::map<int64_t, Tarvik::Mail::FolderCount>& after);

}  // namespace Tarvik::Import
