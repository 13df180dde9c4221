#pragma once
// Runs of one user that import side by side (shards on one machine, the files of a run with several
// jobs) must not share the store of temporary MAPI profiles: the profiles are named to the second,
// so two runs starting in the same second would open each other's PST file, and every run removes
// all such profiles as left over by a crash, the other runs' included. Such a run therefore keeps its
// profiles in a settings file of its own: a copy of the user's, taken when it starts, in its work
// directory, and removed when it ends.

#include <string>
#include <vector>

namespace Tarvik::Import::Cli {

// Makes the settings file of this process the private copy in `workDirectory`: when it is not yet,
// copies the user's settings there and starts this program again with `arguments` (without the
// program's name), with the copy in use; returns only when the copy is in use (or cannot be made,
// which leaves the shared store). Call before anything reads the settings.
void UsePrivateProfileStore(const std::string& workDirectory, const std::vector<std::string>& arguments);

// Removes the private copy of this process, if it uses one.
void RemovePrivateProfileStore();

}  // namespace Tarvik::Import::Cli
