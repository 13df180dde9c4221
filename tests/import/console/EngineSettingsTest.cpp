// The engine's settings as start-up reads them from the settings store.

#include "import/EngineSettings.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/TestSupport.h"

namespace Tarvik::Import::Cli {

namespace {

TEST(EngineSettings, StoredValuesReplaceTheDefaults) {
    TestSupport::TempDir dir;
    SettingsStore store(dir / "registry.ini");
    ImportParams params;
    GetEngineSettings() = EngineSettings();
    ReadEngineSettings(store, params);
    // The store is still empty here, so every value read below is a default.
    EXPECT_EQ(params.errorThreshold, 3);
    EXPECT_EQ(params.useRtf, 1);
    EXPECT_EQ(GetEngineSettings().itemSizeLimit, 10u * 1024 * 1024);
    EXPECT_EQ(GetEngineSettings().apptExceptionThreshold, 64u);

    // The values go under two different keys, which shows that both keys are read.
    store.WriteDword(kEngineSettingsKey, "ErrorThreshold", 0);
    store.WriteDword(kEngineSettingsKey, "usertf", 0);
    store.WriteDword(kMigrationSettingsKey, "ApptExceptionThreshold", 200);
    ReadEngineSettings(store, params);
    EXPECT_EQ(params.errorThreshold, 0) << "0 switches the error limit off";
    EXPECT_EQ(params.useRtf, 0);
    EXPECT_EQ(GetEngineSettings().apptExceptionThreshold, 200u);

    // Sizes that do not fit 32 bits in bytes mean no limit rather than a wrapped-around one.
    struct Case {
        uint32_t mebibytes;
        uint32_t limit;
    } cases[] = {{0, 0}, {1, 1024 * 1024}, {4095, 4095u * 1024 * 1024}, {4096, 0}, {100000, 0}};
    // 4095 MiB is 4,293,918,720 bytes, still below 2^32. 100000 MiB would wrap to 1696 MiB, yet
    // the case expects 0, so oversized values are not simply truncated.
    for (const Case& test : cases) {
        store.WriteDword(kEngineSettingsKey, "MaxAttachSizeMB", test.mebibytes);
        ReadEngineSettings(store, params);
        EXPECT_EQ(GetEngineSettings().itemSizeLimit, test.limit) << test.mebibytes;
    }
    GetEngineSettings() = EngineSettings();
}

}  // namespace

}  // namespace Tarvik::Import::Cli
