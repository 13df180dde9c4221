/*
 * Reads folder data from a GetFolderResponse. ParseDecimal turns attribute text into numbers and
 * gives 0 when there is none. FolderInfo::Parse reads one folder element, while FolderCounts walks
 * the folder tree depth-first from the first folder element. On that walk, CountFolder builds each
 * folder's slash-separated path and records its item count under its id.
 */
#include "tarvik/FolderInfo.h"

#include <charconv>

namespace Tarvik::Mail {

// Leading spaces, tabs and one '+' are skipped, and from_chars stops at the first non-digit. "
// +42kb" gives 42 and "-5" gives -5. Absent, blank, non-numeric or out-of-range text gives 0.
int64_t ParseDecimal(const std::optional<std::string>& text) {
    if (!text) {
        return 0;
    }
    std::string_view digits(*text);
    size_t start = digits.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return 0;
    }
    digits.remove_prefix(start);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() ? value : 0;
}

std::unique_ptr<FolderInfo> FolderInfo::Parse(std::shared_ptr<const Xml::Document> response, Xml::Node node) {
    auto folder = std::make_unique<FolderInfo>();
    folder->response = std::move(response);
    folder->node = node;
    std::optional<std::string> id = node.Attribute("id");
    // A missing id gives -1, while text that does not parse gives 0.
    folder->id = id ? ParseDecimal(id) : -1;
    // Returns before reading "l", name and view, so the root has no name and is its own parent.
    if (folder->id == 1) {
        folder->parentId = 1;
        return folder;
    }
    std::optional<std::string> parent = node.Attribute("l");
    folder->parentId = parent ? ParseDecimal(parent) : -1;
    folder->name = node.Attribute("name");
    folder->view = node.Attribute("view");
    return folder;
}

namespace {

// The root's path "" is stored as "/", and its children get "/Inbox", then "/Inbox/Work". A child
// without a name gives a path ending in "/". A folder without an id is stored under 0, and a
// repeated id keeps the last folder visited.
void CountFolder(Xml::Node folder, const std::string& path, std::map<int64_t, FolderCount>& counts) {
    std::optional<std::string> items = folder.Attribute("n");
    counts[ParseDecimal(folder.Attribute("id"))] = {
        path.empty() ? "/" : path, items ? std::optional(ParseDecimal(items)) : std::nullopt};
    for (Xml::Node child : folder.ChildElements()) {
        if (child.LocalName() == "folder") {
            CountFolder(child, path + "/" + child.Attribute("name").value_or(""), counts);
        }
    }
}

}  // namespace

std::map<int64_t, FolderCount> FolderCounts(const Xml::Document& response) {
    std::map<int64_t, FolderCount> counts;
    // Only the tree under the first folder element in document order is counted.
    if (Xml::Node root = response.SelectSingleNode("//mail:folder")) {
        CountFolder(root, "", counts);
    }
    return counts;
}

}  // namespace Tarvik::Mail
