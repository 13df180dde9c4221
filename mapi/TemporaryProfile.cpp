#include "mapi/TemporaryProfile.h"

#include <unistd.h>

#include <ctime>

#include "base/Process.h"

#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"
#include "runtime/SettingsStore.h"

namespace Tarvik::MAPI {

namespace {

constexpr const char* kServiceName = "MSUPST MS";
constexpr const char* kServiceDisplayName = "TarvikPSTMigration Message Store";
constexpr const char* kOutlookProfileSection = "0a0d020000000000c000000000000046";

// Between the time of day and the id of the process that made the profile.
constexpr std::string_view kProcessMark = "_p";

// The time of day alone could name two runs' profiles alike; with the process id it cannot.
std::string ProfileNameNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char clock[16];
    snprintf(clock, sizeof clock, "%02d_%02d_%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(kTemporaryProfilePrefix) + clock + std::string(kProcessMark) +
           std::to_string(getpid());
}

// A temporary profile of this process (it is making a new one), of a process that has ended, or
// that carries no process id (as earlier versions named them): the profile of an import running
// beside this one must stay.
bool IsStale(std::string_view name) {
    std::optional<pid_t> maker = Process::IdAfter(name, kProcessMark);
    return !maker || *maker == getpid() || Process::HasEnded(*maker);
}

std::string Dword(uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
            static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

// The profile-section values Outlook 2007 and 2010 want in a profile made outside Outlook.
void FixUpForOutlook(const std::string& profile, int32_t outlookVersion) {
    if (outlookVersion != 12 && outlookVersion != 14) {
        return;
    }
    std::string key = std::string(kProfilesKey) + "\\" + profile + "\\" + kOutlookProfileSection;
    try {
        SettingsStore& settings = SettingsStore::User();
        if (outlookVersion == 12) {
            settings.WriteBinary(key, "0003036f", Dword(0x1E666));
            settings.WriteBinary(key, "00030397", Dword(100));
            settings.WriteBinary(key, "00030429", Dword(2));
        } else {
            settings.WriteBinary(key, "0003036f", Dword(0x23578));
        }
    } catch (const std::exception& error) {
        if (outlookVersion == 12) {
            LogLine("Windows Registry: %s %s", key.c_str(), error.what());
        }
    }
}

// Adds the PST service to the profile and points it at the file; false when the service cannot be
// added.
bool AddPstService(IMsgServiceAdmin& services, const std::string& pstPath, bool noUserInterface,
                   uint32_t codepage) {
    uint32_t flags = noUserInterface ? 0 : SERVICE_UI_ALLOWED;
    HRESULT hr = services.CreateMsgService(kServiceName, kServiceDisplayName, 0, flags);
    if (hr == MAPI_E_UNKNOWN_FLAGS) {
        flags = 0;
        hr = services.CreateMsgService(kServiceName, kServiceDisplayName, 0, flags);
    }
    if (FAILED(hr)) {
        return false;
    }
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    if (FAILED(services.GetMsgServiceTable(0, table)) ||
        FAILED(table->SetColumns({PR_SERVICE_UID, PR_DISPLAY_NAME_W}, 0)) ||
        FAILED(table->QueryRows(1, 0, rows)) || rows.empty() || rows[0].lpProps[0].IsError()) {
        return false;
    }
    std::vector<SPropValue> settings = {SPropValue::Text(PR_PST_PATH, pstPath)};
    if (codepage != 0) {
        settings.push_back(SPropValue::Long(PR_PST_CODEPAGE, static_cast<int32_t>(codepage)));
    }
    services.ConfigureMsgService(rows[0].lpProps[0].AsBinary(), 0, flags, settings);
    return true;
}

}  // namespace

void RemoveStaleProfiles(IProfAdmin& profAdmin) {
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    SPropTagArray columns = {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE};
    if (FAILED(profAdmin.GetProfileTable(0, table)) ||
        FAILED(HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows))) {
        return;
    }
    for (const auto& row : rows) {
        const SPropValue& name = row.lpProps[0];
        if (!name.IsError() && name.AsText().find(kTemporaryProfilePrefix) != std::string::npos &&
            IsStale(name.AsText())) {
            profAdmin.DeleteProfile(name.AsText(), 0);
        }
    }
}

std::optional<std::string> CreateTemporaryProfile(const std::string& pstPath, bool noUserInterface,
                                                  int32_t outlookVersion, uint32_t codepage) {
    std::unique_ptr<IProfAdmin> profAdmin;
    if (FAILED(MAPIAdminProfiles(0, profAdmin))) {
        return std::nullopt;
    }
    RemoveStaleProfiles(*profAdmin);
    std::string name = ProfileNameNow();
    std::unique_ptr<IMsgServiceAdmin> services;
    if (FAILED(profAdmin->CreateProfile(name, "", 0, 0)) ||
        FAILED(profAdmin->AdminServices(name, "", 0, 0, services))) {
        LogLine("IPROFADMIN RefCount: %u", 0u);
        return std::nullopt;
    }
    if (!AddPstService(*services, pstPath, noUserInterface, codepage)) {
        RemoveStaleProfiles(*profAdmin);
        return std::nullopt;
    }
    FixUpForOutlook(name, outlookVersion);
    return name;
}

void DeleteTemporaryProfile(const std::string& profileName) {
    std::unique_ptr<IProfAdmin> profAdmin;
    if (FAILED(MAPIAdminProfiles(0, profAdmin))) {
        return;
    }
    profAdmin->DeleteProfile(profileName, 0);
    LogLine("IPROFADMIN RefCount: %u", 0u);
}

}  // namespace Tarvik::MAPI
