/*
 * Reads the import engine's numeric settings from the settings store into the job parameters and
 * the process-wide EngineSettings, and answers the user's "nobatch" setting, cached on first call.
 * ReadEngineSettings must run before the size limit and exception threshold are relied on; a
 * setting that is absent leaves its current value.
 */
#include "import/EngineSettings.h"

#include <optional>

namespace Tarvik::Import {

namespace {

constexpr uint32_t kMebibyte = 1024 * 1024;
// From this many mebibytes on the limit would not fit the 32-bit comparison: no limit.
constexpr uint32_t kUnlimitedFromMebibytes = 4096;

uint32_t SizeLimitFromMebibytes(uint32_t mebibytes) {
    // 25 gives 26214400 bytes; 4095 gives 4293918720, which still fits; 4096 would need
    // 4294967296, one past the 32-bit range, so from there on the result is 0 (no limit). A stored
    // 0 also gives 0.
    return mebibytes >= kUnlimitedFromMebibytes ? 0 : mebibytes * kMebibyte;
}

}  // namespace

EngineSettings& GetEngineSettings() {
    // A function-local static: built on the first call and shared by every caller after it.
    static EngineSettings settings;
    return settings;
}

void ReadEngineSettings(const SettingsStore& store, ImportParams& params) {
    if (std::optional<uint32_t> threshold = store.ReadDword(kEngineSettingsKey, "ErrorThreshold")) {
        params.errorThreshold = static_cast<int32_t>(*threshold);
    }
    if (std::optional<uint32_t> useRtf = store.ReadDword(kEngineSettingsKey, "usertf")) {
        params.useRtf = static_cast<int32_t>(*useRtf);
    }
    if (std::optional<uint32_t> size = store.ReadDword(kEngineSettingsKey, "MaxAttachSizeMB")) {
        GetEngineSettings().itemSizeLimit = SizeLimitFromMebibytes(*size);
    }
    if (std::optional<uint32_t> threshold = store.ReadDword(kMigrationSettingsKey, "ApptExceptionThreshold")) {
        GetEngineSettings().apptExceptionThreshold = *threshold;
    }
}

bool NoBatchSetting() {
    // Evaluated once; a change to the store later in the run is not seen.
    static const bool noBatch =
        SettingsStore::User().ReadDword(kEngineSettingsKey, "nobatch").value_or(0) != 0;
    return noBatch;
}

}  // namespace Tarvik::Import
