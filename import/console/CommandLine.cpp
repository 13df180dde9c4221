/*
 * Turns the argument list into a CommandLine in one left-to-right pass. Each argument is sorted as
 * a plain switch, a switch that takes a value, or an ordinary argument, and the Set helpers check
 * each value before storing it. Problems never stop the pass. Only the first unknown switch, the
 * first extra argument and the first unusable value are kept, so the caller can show one reason
 * and refuse the run.
 */
#include "import/console/CommandLine.h"

#include <strings.h>

#include <charconv>

#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

bool Is(const std::string& name, const char* expected) {
    return strcasecmp(name.c_str(), expected) == 0;
}

// The switch name of a switch argument: the text after its "-" or "--".
std::string SwitchName(const std::string& argument) {
    // A lone "-" never reaches here because a switch needs more than one character; "-x" and "--x"
    // both give "x", while "---x" keeps one dash as "-x".
    size_t prefix = argument.starts_with("--") ? 2 : 1;
    return argument.substr(prefix);
}

// The value of an option that takes one: after "=", else the next argument (consumed).
std::optional<std::string> OptionValue(const std::string& name, const std::vector<std::string>& arguments,
                                       size_t& position) {
    // With "shard=0/4" the value is "0/4" and no argument is consumed; "shard=" gives an empty
    // value, which the setters then judge.
    if (size_t equals = name.find('='); equals != std::string::npos) {
        return name.substr(equals + 1);
    }
    // Advancing position makes the caller's loop skip the value; a value-taking switch written
    // last gets nothing.
    if (position + 1 < arguments.size()) {
        return arguments[++position];
    }
    return std::nullopt;
}

void SetShard(CommandLine& line, const std::optional<std::string>& value) {
    line.shard = value ? Shard::Parse(*value) : std::nullopt;
    // Only the first bad value is recorded, so a later mistake cannot hide an earlier one; a bad
    // repeat still clears a shard given earlier.
    if (!line.shard && !line.invalidValue) {
        line.invalidValue = value ? FormatText("ERR_SHARD_VALUE", *value) : FormatText("ERR_OPTION_VALUE", "--shard");
    }
}

void SetReport(CommandLine& line, const std::optional<std::string>& value) {
    // An empty name, as in "--report=", is refused.
    if (value && !value->empty()) {
        line.reportFile = value;
    } else if (!line.invalidValue) {
        line.invalidValue = FormatText("ERR_OPTION_VALUE", "--report");
    }
}

void SetJobs(CommandLine& line, const std::optional<std::string>& value) {
    int jobs = 0;
    if (value) {
        // The whole text must parse as an int: "4x" or "" leave jobs at 0, which the range check
        // refuses, and "--jobs=65" fails because kMaxJobs is 64; a refused value leaves line.jobs
        // as it was.
        auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), jobs);
        if (error != std::errc() || end != value->data() + value->size()) {
            jobs = 0;
        }
    }
    if (jobs >= 1 && jobs <= kMaxJobs) {
        line.jobs = jobs;
    } else if (!line.invalidValue) {
        line.invalidValue = FormatText("ERR_JOBS_VALUE", kMaxJobs, value.value_or(""));
    }
}

void SetOneFile(CommandLine& line, const std::optional<std::string>& value) {
    // Only the first colon splits, so "2:/mnt/a:b.pst" gives job 2 and path "/mnt/a:b.pst";
    // ":a.pst" (no digits) and "2:" (no path) are refused.
    size_t colon = value ? value->find(':') : std::string::npos;
    size_t job = 0;
    if (colon != std::string::npos) {
        auto [end, error] = std::from_chars(value->data(), value->data() + colon, job);
        if (error == std::errc() && end == value->data() + colon && colon + 1 < value->size()) {
            line.oneFile = CommandLine::OneFile{job, value->substr(colon + 1)};
            return;
        }
    }
    if (!line.invalidValue) {
        line.invalidValue = FormatText("ERR_OPTION_VALUE", "--one-file");
    }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t position = 0; position < arguments.size(); ++position) {
        const std::string& argument = arguments[position];
        bool isSwitch = argument.size() > 1 && argument[0] == '-';
        // "/NoPause" in any case is treated as a switch; any other argument starting with "/"
        // falls through as a path.
        if (isSwitch || Is(argument, "/NoPause")) {
            std::string name = isSwitch ? SwitchName(argument) : argument.substr(1);
            // Value-taking options match on the part before "=", plain switches on the whole name,
            // so "--dry-run=1" counts as unknown; "h", "?" and "V" compare with case, so "-v" is
            // unknown.
            std::string bareName = name.substr(0, name.find('='));
            if (Is(bareName, "shard")) {
                SetShard(line, OptionValue(name, arguments, position));
            } else if (Is(bareName, "report")) {
                SetReport(line, OptionValue(name, arguments, position));
            } else if (Is(bareName, "jobs")) {
                SetJobs(line, OptionValue(name, arguments, position));
            } else if (Is(bareName, "one-file")) {
                SetOneFile(line, OptionValue(name, arguments, position));
            } else if (Is(name, "dry-run")) {
                line.dryRun = true;
            } else if (Is(name, "verify")) {
                line.verify = true;
            } else if (Is(name, "NoPause")) {
                line.pause = false;
            } else if (Is(name, "help") || name == "h" || name == "?") {
                line.help = true;
            } else if (Is(name, "version") || name == "V") {
                line.version = true;
            } else if (!line.unknownSwitch) {
                line.unknownSwitch = argument;
            }
            continue;
        }
        // A bare "NoPause" turns the pause off and can still fill the job-file slot when it comes
        // first, but it never counts as an extra argument.
        bool noPause = Is(argument, "NoPause");
        if (noPause) {
            line.pause = false;
        }
        if (!line.jobFile) {
            line.jobFile = argument;
        } else if (!noPause && !line.extraArgument) {
            line.extraArgument = argument;
        }
    }
    // Checked after the pass, so the order of the two switches does not matter.
    if (line.dryRun && line.verify && !line.invalidValue) {
        line.invalidValue = LookupText("ERR_VERIFY_DRY_RUN");
    }
    return line;
}

}  // namespace Tarvik::Import::Cli
