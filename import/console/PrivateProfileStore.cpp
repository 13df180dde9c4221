#include "import/console/PrivateProfileStore.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/SettingsStore.h"

namespace Tarvik::Import::Cli {

namespace {

namespace fs = std::filesystem;

// Set, to the copy's path, once this process uses its own copy.
constexpr const char* kPrivateStoreVariable = "TVKIMPORT_PRIVATE_PROFILES";

std::string PrivateStorePath(const std::string& workDirectory) {
    return workDirectory + "/registry-" + std::to_string(getpid()) + ".ini";
}

}  // namespace

void UsePrivateProfileStore(const std::string& workDirectory, const std::vector<std::string>& arguments) {
    std::string copy = PrivateStorePath(workDirectory);
    const char* inUse = getenv(kPrivateStoreVariable);
    if (inUse != nullptr && copy == inUse) {
        return;
    }
    std::error_code error;
    fs::path shared = SettingsStore::User().File();
    if (fs::exists(shared, error)) {
        fs::copy_file(shared, copy, fs::copy_options::overwrite_existing, error);
    } else {
        fs::remove(copy, error);
    }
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
        unlink(inUse);
    }
}

}  // namespace Tarvik::Import::Cli
