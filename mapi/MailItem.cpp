/*
 * Returns the first name that is present and non-empty, in a fixed order; an empty string counts
 * as absent.
 */
#include "mapi/MailItem.h"

namespace Tarvik::MAPI {

std::optional<std::string> AttachmentProperties::FileName() const {
    for (const std::optional<std::string>* name : {&longFilename, &filename, &displayName}) {
        if (*name && !(*name)->empty()) {
            return **name;
        }
    }
    return std::nullopt;
}

}  // namespace Tarvik::MAPI
