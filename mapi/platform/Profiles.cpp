// Profile administration over the settings store: a key per profile below kProfilesKey holding the
// profile's name, and a key per message service below it holding the service's name, display name
// and PST path.

#include <cstdio>
#include <functional>
#include <random>

#include "base/Hex.h"
#include "mapi/platform/MapiInterfaces.h"
#include "mapi/platform/ProfileStore.h"
#include "mapi/platform/PropTags.h"
#include "mapi/platform/Table.h"
#include "runtime/SettingsStore.h"

namespace mapipst {

namespace {

// Names of values in the settings store: the profile's key holds the first, and each service's key
// holds the others.
constexpr const char* kNameValue = "Profile Name";
constexpr const char* kServiceNameValue = "Service Name";
constexpr const char* kDisplayNameValue = "Display Name";
constexpr const char* kPstPathValue = "PST Path";
constexpr const char* kCodepageValue = "Code Page";

bool IsPstService(const std::string& service) {
    return service == "MSUPST MS" || service == "MSPST MS";
}

// ProfileKey joins the name into a key path, so "a\b" would address key b below profile a, and an
// empty name would address the profiles key itself; names containing ']' are also refused.
bool ValidName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos && name.find(']') == std::string::npos;
}

std::string ProfileKey(const std::string& name) {
    return std::string(kProfilesKey) + "\\" + name;
}

// Sixteen random bytes; the service's key is their hex form, and ProfileServices reads back only
// keys of exactly 32 hex digits.
std::string NewServiceUid() {
    std::random_device random;
    std::string uid(16, '\0');
    for (char& c : uid) {
        c = static_cast<char>(random() & 0xFF);
    }
    return uid;
}

std::unique_ptr<IMAPITable> RowTable(SRowSet rows, const std::string& name) {
    return std::make_unique<Table>(std::make_unique<MemoryRows>(std::move(rows), name));
}

// Turns a std::exception thrown by a settings write into MAPI_E_NO_ACCESS; anything else that is
// thrown still propagates.
HRESULT Guarded(const std::function<void()>& write) {
    try {
        write();
        return S_OK;
    } catch (const std::exception&) {
        return MAPI_E_NO_ACCESS;
    }
}

class MsgServiceAdmin : public IMsgServiceAdmin {
  public:
    explicit MsgServiceAdmin(std::string profile) : profile_(std::move(profile)) {}

    HRESULT CreateMsgService(const std::string& service, const std::string& displayName, uint64_t,
                             uint32_t flags) override {
        // SERVICE_UI_ALLOWED is the only flag accepted, and nothing acts on it.
        if ((flags & ~SERVICE_UI_ALLOWED) != 0) {
            return MAPI_E_UNKNOWN_FLAGS;
        }
        if (!IsPstService(service)) {
            return MAPI_E_NOT_FOUND;
        }
        // The new uid is not handed back; callers find it in GetMsgServiceTable. Until
        // ConfigureMsgService writes a path, OpenMsgStore reports MAPI_E_UNCONFIGURED for the
        // service.
        std::string key = ProfileKey(profile_) + "\\" + Hex::Encode(NewServiceUid());
        return Guarded([&] {
            SettingsStore::User().WriteString(key, kServiceNameValue, service);
            SettingsStore::User().WriteString(key, kDisplayNameValue, displayName);
        });
    }

    // Lists only the services that ProfileServices accepts, so any key it skips is missing here
    // too.
    HRESULT GetMsgServiceTable(uint32_t, std::unique_ptr<IMAPITable>& table) override {
        SRowSet rows;
        for (const auto& service : ProfileServices(profile_)) {
            rows.push_back(SRow{{SPropValue::Binary(PR_SERVICE_UID, service.uid),
                                 SPropValue::Text(PR_DISPLAY_NAME_W, service.displayName),
                                 SPropValue::Text(PR_SERVICE_NAME_W, service.serviceName)}});
        }
        table = RowTable(std::move(rows), "message services of " + profile_);
        return S_OK;
    }

    HRESULT ConfigureMsgService(const std::string& serviceUid, uint64_t, uint32_t,
                                const std::vector<SPropValue>& properties) override {
        std::string key = ProfileKey(profile_) + "\\" + Hex::Encode(serviceUid);
        // A uid that names no service key changes nothing.
        if (!SettingsStore::User().HasKey(key)) {
            return MAPI_E_NOT_FOUND;
        }
        for (const auto& property : properties) {
            // Matching by id alone accepts both PR_PST_PATH and PR_PST_PATH_W; values that are
            // errors and properties of any other id are skipped, and when a tag repeats, the last
            // value written stays.
            if (PROP_ID(property.ulPropTag) == PROP_ID(PR_PST_PATH) && !property.IsError()) {
                HRESULT hr = Guarded(
                    [&] { SettingsStore::User().WriteString(key, kPstPathValue, property.AsText()); });
                // A failed write returns at once; writes made earlier in the same call stay in
                // place.
                if (FAILED(hr)) {
                    return hr;
                }
            }
            if (PROP_ID(property.ulPropTag) == PROP_ID(PR_PST_CODEPAGE) && !property.IsError()) {
                HRESULT hr = Guarded([&] {
                    SettingsStore::User().WriteDword(key, kCodepageValue,
                                                     static_cast<uint32_t>(property.AsLong()));
                });
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
        return S_OK;
    }

  private:
    std::string profile_;
};

class ProfAdmin : public IProfAdmin {
  public:
    // The password, the uiParam and the flags are not used.
    HRESULT CreateProfile(const std::string& name, const std::string&, uint64_t, uint32_t) override {
        if (!ValidName(name)) {
            return MAPI_E_INVALID_PARAMETER;
        }
        if (SettingsStore::User().HasKey(ProfileKey(name))) {
            return MAPI_E_NO_ACCESS;
        }
        return Guarded([&] { SettingsStore::User().WriteString(ProfileKey(name), kNameValue, name); });
    }

    // An invalid name reports MAPI_E_NOT_FOUND without touching the settings store.
    HRESULT DeleteProfile(const std::string& name, uint32_t) override {
        if (!ValidName(name) || !SettingsStore::User().HasKey(ProfileKey(name))) {
            return MAPI_E_NOT_FOUND;
        }
        return Guarded([&] { SettingsStore::User().DeleteKey(ProfileKey(name)); });
    }

    // Rows take their names from the subkeys, not from the stored Profile Name values, and no
    // profile is marked as the default.
    HRESULT GetProfileTable(uint32_t, std::unique_ptr<IMAPITable>& table) override {
        SRowSet rows;
        for (const auto& name : SettingsStore::User().SubKeys(kProfilesKey)) {
            rows.push_back(
                SRow{{SPropValue::Text(PR_DISPLAY_NAME_A, name), SPropValue::Text(PR_DISPLAY_NAME_W, name),
                      SPropValue::Bool(PR_DEFAULT_PROFILE, false)}});
        }
        table = RowTable(std::move(rows), "profiles");
        return S_OK;
    }

    HRESULT AdminServices(const std::string& name, const std::string&, uint64_t, uint32_t,
                          std::unique_ptr<IMsgServiceAdmin>& admin) override {
        if (!ValidName(name) || !SettingsStore::User().HasKey(ProfileKey(name))) {
            return MAPI_E_NOT_FOUND;
        }
        admin = std::make_unique<MsgServiceAdmin>(name);
        return S_OK;
    }
};

// Turns each pair of hex digits into one byte, so "0a1F" becomes 0x0A, 0x1F, and a trailing odd
// digit is dropped. ProfileServices checks the digits before calling it, so std::stoi sees only
// hex there.
std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace

// An invalid name is reported as missing without reading the settings store.
bool ProfileExists(const std::string& name) {
    return ValidName(name) && SettingsStore::User().HasKey(ProfileKey(name));
}

std::vector<ProfileService> ProfileServices(const std::string& profile) {
    std::vector<ProfileService> services;
    SettingsStore& settings = SettingsStore::User();
    // Services come in the settings store's subkey order, and the first becomes the default store
    // in a session's stores table.
    for (const auto& uid : settings.SubKeys(ProfileKey(profile))) {
        std::string key = ProfileKey(profile) + "\\" + uid;
        auto serviceName = settings.ReadString(key, kServiceNameValue);
        if (!serviceName || uid.size() != 32 ||
            uid.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            continue;  // not a service of ours (e.g. a profile section written for Outlook)
        }
        // A missing display name or path reads as empty, and a missing code page reads as 0,
        // meaning the store's own.
        services.push_back({Unhex(uid), *serviceName,
                            settings.ReadString(key, kDisplayNameValue).value_or(""),
                            settings.ReadString(key, kPstPathValue).value_or(""),
                            settings.ReadDword(key, kCodepageValue).value_or(0)});
    }
    return services;
}

}  // namespace mapipst

// Any flag gives MAPI_E_UNKNOWN_FLAGS; ProfAdmin holds no state, so each of its calls reads the
// settings store afresh.
HRESULT MAPIAdminProfiles(uint32_t flags, std::unique_ptr<IProfAdmin>& admin) {
    if (flags != 0) {
        return MAPI_E_UNKNOWN_FLAGS;
    }
    admin = std::make_unique<mapipst::ProfAdmin>();
    return S_OK;
}
