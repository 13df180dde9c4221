#pragma once
// A copy of a source item as an Outlook message file (.msg), kept for items that failed: every
// property, recipient and attachment, embedded messages included.

#include <filesystem>
#include <optional>
#include <string>

#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::MAPI {

// Writes the copy at `path`, or, when a file of that name exists (an earlier run's copy), at
// "<stem>-2.msg", "<stem>-3.msg", ...: a copy never replaces another. The name written, or nothing
// when no file could be written (the reason is logged, and no file is left behind).
std::optional<std::filesystem::path> SaveMessageFile(IMessage& message, const std::filesystem::path& path);

// "<folder>/<prefix><entry id in lower-case hexadecimal>.msg": the scan's copies have no prefix, the
// batch's carry their dump number ("12-").
std::filesystem::path FailedItemFileName(const std::filesystem::path& folder, const EntryId& entryId,
                                         const std::string& prefix = {});

}  // namespace Tarvik::MAPI
