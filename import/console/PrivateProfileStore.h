#pragma once
// Runs of one user that import side by side (shards on one machine, the files of a run with several
// jobs) each keep their settings in a file of their own: a copy of the user's, taken when the run
// starts, in its work directory, and removed when it ends. A run changes settings at start-up and
// puts the values it found back when it ends (the MAPI application registration, the profile
// choice, its temporary profile); runs that did so in one file would put back each other's values.
// Copies that killed runs left behind are removed when the next run starts.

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
