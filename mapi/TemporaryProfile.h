#pragma once
// The temporary MAPI profile made for a PST file: one PST message service configured with the
// file's path, named after kTemporaryProfilePrefix, the time of day and the process that made it
// ("T4rv1kPST23Migration14_05_09_p4242"). Profiles left by runs that crashed are removed the next
// time one is made; those of imports still running beside it are left alone.

#include <cstdint>
#include <optional>
#include <string>

#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::MAPI {

inline constexpr const char* kTemporaryProfilePrefix = "T4rv1kPST23Migration";

// Makes the profile and returns its name; nothing when it cannot be made (a profile of the same name
// exists, the profile store cannot be written, ...). `outlookVersion` 12 or 14 gets that version's
// profile fix-ups. A `codepage` other than 0 is the one the store's 8-bit strings are read in,
// whatever the store says.
std::optional<std::string> CreateTemporaryProfile(const std::string& pstPath, bool noUserInterface,
                                                  int32_t outlookVersion = 0, uint32_t codepage = 0);

// Deletes every profile whose name contains kTemporaryProfilePrefix and that was made by this
// process, by one that has ended, or names none; failures are ignored.
void RemoveStaleProfiles(IProfAdmin& profAdmin);

// Deletes the profile `profileName`; failures are ignored.
void DeleteTemporaryProfile(const std::string& profileName);

}  // namespace Tarvik::MAPI
