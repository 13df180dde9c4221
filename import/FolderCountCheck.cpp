/*
 * Compares, per server folder, the pass's tallies with the item counts the server gave before and
 * after the pass, and derives how many items are missing and how many appeared beyond those
 * confirmed. ServerReportsCounts tells whether an answer carries counts at all.
 */
#include "import/FolderCountCheck.h"

#include <algorithm>

namespace Tarvik::Import {

namespace {

int64_t ItemsIn(const std::map<int64_t, Tarvik::Mail::FolderCount>& counts, int64_t folderId) {
    auto found = counts.find(folderId);
    // A folder absent from the answer, or without a count, holds 0; for `before` this is a folder
    // the pass created.
    return found == counts.end() ? 0 : found->second.items.value_or(0);
}

}  // namespace

bool ServerReportsCounts(const std::map<int64_t, Tarvik::Mail::FolderCount>& counts) {
    // An empty answer counts as not reporting.
    return !counts.empty() && std::all_of(counts.begin(), counts.end(),
                                          [](const auto& folder) { return folder.second.items.has_value(); });
}

std::vector<FolderCheck> CheckFolderCounts(const std::map<int64_t, FolderTally>& tallies,
                                           const std::map<int64_t, Tarvik::Mail::FolderCount>& before,
                                           const std::map<int64_t, Tarvik::Mail::FolderCount>& after) {
    std::vector<FolderCheck> checks;
    // Only folders with a tally are checked, in the map's folder id order; folders that only the
    // server lists are not.
    for (const auto& [folderId, tally] : tallies) {
        if (folderId < 0) {
            continue;  // items that had no server folder were reported when they were met
        }
        FolderCheck check;
        check.folderId = folderId;
        auto named = after.find(folderId);
        check.path = named != after.end() ? named->second.path : "folder " + std::to_string(folderId);
        check.expected = tally.expected;
        check.before = ItemsIn(before, folderId);
        check.held = ItemsIn(after, folderId);
        check.confirmed = tally.imported;
        check.earlier = tally.earlier;
        int64_t gained = check.held - check.before;
        // With expected 10, before 5, held 12 and confirmed 10, gained is 7: 10-12 is -2 and 10-7
        // is 3, so 3 are missing, and unexplained is max(7-10, 0) = 0. With expected 4, before 0,
        // held 6 and confirmed 4, none are missing and 2 are unexplained.
        check.missing = std::max({check.expected - check.held, check.confirmed - gained, int64_t{0}});
        check.unexplained = std::max(gained - check.confirmed, int64_t{0});
        checks.push_back(check);
    }
    return checks;
}

}  // namespace Tarvik::Import
