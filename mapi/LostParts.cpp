/*
 * Formats the names of unreadable parts and collects them in first-noted order, skipping repeats,
 * so Describe can join them into one warning text.
 */
#include "mapi/LostParts.h"

#include <algorithm>

namespace Tarvik::MAPI {

std::string LostRows(size_t lost, size_t count, const char* what) {
    return std::to_string(lost) + " of " + std::to_string(count) + " " + what;
}

std::string AttachmentName(size_t index, const std::optional<std::string>& fileName) {
    std::string name = "attachment " + std::to_string(index + 1);
    return fileName && !fileName->empty() ? name + " (" + *fileName + ")" : name;
}

void LostParts::Note(const std::string& part) {
    if (std::find(parts_.begin(), parts_.end(), part) == parts_.end()) {
        parts_.push_back(part);
    }
}

std::string LostParts::Describe() const {
    std::string text;
    for (const std::string& part : parts_) {
        // The separator comes before every part but the first, and no parts give an empty string.
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

}  // namespace Tarvik::MAPI
