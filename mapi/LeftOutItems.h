#pragma once
// Items that an import leaves out because of their kind (sticky notes, journal entries, task
// requests, ...), counted by message class family so that nothing is left out without a word.
// Only the folder's item table is read; no item is opened.

#include <cstdint>
#include <map>
#include <string>

#include "mapi/Folder.h"

namespace Tarvik::MAPI {

// Message class family (MessageClassFamily) -> number of items.
using KindCounts = std::map<std::string, int64_t>;

// The items of `folder` whose class the item walk hands to no handler; with `everyItem`, all of its
// items (a folder whose items are never imported). Empty when the table cannot be read.
KindCounts CountLeftOutItems(const Folder& folder, bool everyItem);

// "IPM.Activity 1, IPM.StickyNote 3"; empty for no items.
std::string DescribeKindCounts(const KindCounts& counts);

}  // namespace Tarvik::MAPI
