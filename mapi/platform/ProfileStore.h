#pragma once
// Reading the profiles that profile administration (MAPIAdminProfiles) keeps in the settings store.

#include <string>
#include <vector>

namespace mapipst {

struct ProfileService {
    std::string uid;  // 16 bytes
    std::string serviceName;
    std::string displayName;
    std::string pstPath;  // empty until the service is configured
    uint32_t codepage = 0;  // 0: the store's own
};

bool ProfileExists(const std::string& name);
std::vector<ProfileService> ProfileServices(const std::string& profile);

}  // namespace mapipst
