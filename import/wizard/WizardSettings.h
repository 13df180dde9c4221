#pragma once
// The wizard's remembered settings in the settings store, under "Software\Tarvik\PSTMigration":
// "HostName", "Port", "SecureCon", "AdminPort", "AdminSecureCon" and "MessageLogging". A
// "config.xml" beside the program seeds them: each of /Config/Registry/<name> with a text replaces
// the stored value ("127.0.0.1" and "localhost" as host name are stored empty, numbers as DWORDs).

#include <cstdint>
#include <string>
#include <string_view>

#include "import/ImportParams.h"
#include "runtime/SettingsStore.h"

namespace Tarvik::Import::Wizard {

inline constexpr const char* kSettingsKey = "Software\\Tarvik\\PSTMigration";

// Writes the values config.xml in `programDirectory` names into the store. A missing or malformed
// file, or an element without text, leaves the store as it was.
void ImportConfigDefaults(const std::string& programDirectory, SettingsStore& store);

// The stored number `name`; a missing one is written from `current`, which is then returned.
uint32_t ReadOrWriteDword(SettingsStore& store, std::string_view name, uint32_t current);
std::string ReadOrWriteString(SettingsStore& store, std::string_view name, const std::string& current);

// What Finish remembers of the job: host, ports, security choices and message logging.
void SaveJobSettings(SettingsStore& store, const ImportParams& params);

}  // namespace Tarvik::Import::Wizard
