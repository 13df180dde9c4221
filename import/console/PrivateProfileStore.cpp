/*
 * Gives this process a settings file of its own. UsePrivateProfileStore copies the user's shared
 * settings file to a path in the work directory named after the process id. It then re-executes
 * this program with environment variables naming the copy. execv keeps the process id, so after
 * the restart the path computed again equals the variable and the function returns at once. Copies
 * whose process id names an ended process are deleted first.
 */
#include "import/console/PrivateProfileStore.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "base/Process.h"
#include "runtime/SettingsStore.h"

namespace Tarvik::Import::Cli {

namespace {

namespace fs = std::filesystem;

// Set, to the copy's path, once this process uses its own copy.
constexpr const char* kPrivateStoreVariable = "TVKIMPORT_PRIVATE_PROFILES";

constexpr std::string_view kCopyPrefix = "registry-";
constexpr std::string_view kCopySuffix = ".ini";

// For process 4242 this gives "<workDirectory>/registry-4242.ini".
std::string PrivateStorePath(const std::string& workDirectory) {
    return workDirectory + "/" + std::string(kCopyPrefix) + std::to_string(getpid()) +
           std::string(kCopySuffix);
}

void RemoveCopiesOfEndedRuns(const std::string& workDirectory) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(workDirectory, error)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(kCopyPrefix) || !name.ends_with(kCopySuffix)) {
            continue;
        }
        // Strips the suffix, leaving for example "registry-4242", from which the id after the
        // prefix is read; a name without a readable id is left in place.
        std::string_view stem = std::string_view(name).substr(0, name.size() - kCopySuffix.size());
        std::optional<pid_t> run = Process::IdAfter(stem, kCopyPrefix);
        if (run && Process::HasEnded(*run)) {
            fs::remove(entry.path(), error);
        }
    }
}

}  // namespace

void UsePrivateProfileStore(const std::string& workDirectory, const std::vector<std::string>& arguments) {
    std::string copy = PrivateStorePath(workDirectory);
    const char* inUse = getenv(kPrivateStoreVariable);
    // After the re-exec the process id is the same, so the path matches the variable and no second
    // copy or restart happens.
    if (inUse != nullptr && copy == inUse) {
        return;
    }
    RemoveCopiesOfEndedRuns(workDirectory);
    std::error_code error;
    fs::path shared = SettingsStore::User().File();
    if (fs::exists(shared, error)) {
        fs::copy_file(shared, copy, fs::copy_options::overwrite_existing, error);
    } else {
        // Without a shared file, a leftover copy at this path is removed, so nothing from an
        // earlier process with the same id is used.
        fs::remove(copy, error);
    }
    // When the program's own path cannot be read, the function returns without restarting and the
    // shared store stays in use.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return;
    }
    std::vector<std::string> argv = {self.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    setenv("TVKIMPORT_REGISTRY", copy.c_str(), 1);
    setenv(kPrivateStoreVariable, copy.c_str(), 1);
    execv(pointers[0], pointers.data());
}

void RemovePrivateProfileStore() {
    if (const char* inUse = getenv(kPrivateStoreVariable)) {
        // The file named by the variable is removed; in a process without a private store nothing
        // happens.
        unlink(inUse);
    }
}

}  // namespace Tarvik::Import::Cli
