#pragma once
// The command line of tvkimport. An argument that begins with "-" is a switch ("-NoPause",
// "--help", "-h", "--version", "-V"); "/NoPause" is accepted too, any other argument beginning with
// "/" is a path. Switch names compare without regard to case. "NoPause" written without a prefix
// also turns the pause off and otherwise counts as an ordinary argument, so written first it is
// taken as the job file. The first ordinary argument is the job file. "--shard I/N", "--report FILE"
// and "--jobs N" take a value, as the next argument or after "=" ("--shard=0/4"). "--one-file I:PATH"
// is how a run with several jobs starts the process that imports one file: PST file PATH of Import
// element I (from 0), in the work directory of the run that started it, whose lock it leaves alone.
// "--dry-run" reads and converts every item without sending anything; "--verify" compares the
// server's folder counts with the source after each import (a dry run has nothing to compare).

#include <optional>
#include <string>
#include <vector>

#include "import/console/Shard.h"

namespace Tarvik::Import::Cli {

inline constexpr int kMaxJobs = 64;

struct CommandLine {
    bool pause = true;  // wait for Enter before ending (only when someone is at the terminal)
    bool help = false;
    bool version = false;
    std::optional<std::string> jobFile;
    std::optional<std::string> unknownSwitch;  // the first switch that is not known
    std::optional<std::string> extraArgument;  // the first ordinary argument after the job file
    std::optional<Shard> shard;                 // import only this shard of the job file
    std::optional<std::string> reportFile;      // where the JSON report of the run goes
    int jobs = 1;                               // PST files imported at once
    bool dryRun = false;                        // convert everything, send nothing
    bool verify = false;                        // compare the server's folder counts with the source
    struct OneFile {
        size_t job = 0;
        std::string path;
    };
    std::optional<OneFile> oneFile;             // only this file, for the run that started this one
    std::optional<std::string> invalidValue;    // why the first option with a value cannot be used
};

// `arguments` without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace Tarvik::Import::Cli
