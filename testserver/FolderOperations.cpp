/*
 * Serves the folder and tag requests of the test server: it lists the target mailbox's folder
 * tree, creates a folder, lists tags and creates a tag. The read handlers fetch records inside a
 * block-scoped transaction, so the transaction object is gone before any response XML is written.
 * The create handlers validate every attribute before beginning a transaction with context.lose.
 * Inside it they check for a duplicate by case-folded name, insert, commit, and only then write
 * the response. GetFolder turns the flat folder list into a parent-keyed multimap, which WriteTree
 * walks recursively to nest each folder inside its parent.
 */
#include "testserver/FolderOperations.h"

#include <map>
#include <set>

#include "testserver/Fault.h"
#include "testserver/Names.h"

namespace Tarvik::TestServer::FolderOperations {

namespace {

// Inclusive upper bound for a folder or tag color, matching the "between 0 and 9" fault text.
constexpr int64_t MaxColor = 9;

// Shared by the tree listing and the CreateFolder reply so both describe a folder the same way.
// The parent goes out as "l", and an empty view or flags string or an absent color is left out.
void WriteFolderAttributes(XmlWriter& out, const FolderRecord& folder) {
    out.Attribute("id", folder.id).Attribute("name", folder.name).Attribute("l", folder.parentId);
    if (!folder.view.empty()) {
        out.Attribute("view", folder.view);
    }
    // The test is on the optional, not its value, so a stored color of 0 is still written.
    if (folder.color) {
        out.Attribute("color", *folder.color);
    }
    if (!folder.flags.empty()) {
        out.Attribute("f", folder.flags);
    }
}

// Per-request lookup tables that GetFolder fills once so WriteTree can find a folder's children
// and item count without rescanning the list.
struct FolderTree {
    std::multimap<int64_t, FolderRecord> children;  // by parent id
    std::map<int64_t, int64_t> itemCounts;          // by folder id
};

// The folder's element is closed only after all children are written, so each child nests inside
// its parent. A folder with no entry in itemCounts gets n="0".
void WriteTree(XmlWriter& out, const FolderRecord& folder, const FolderTree& tree) {
    out.Open("folder");
    WriteFolderAttributes(out, folder);
    auto count = tree.itemCounts.find(folder.id);
    out.Attribute("n", count == tree.itemCounts.end() ? 0 : count->second);
    // equal_range returns every folder whose parentId is this folder's id. A multimap keeps equal
    // keys in insertion order, so siblings appear in the order Folders returned them.
    auto [begin, end] = tree.children.equal_range(folder.id);
    for (auto child = begin; child != end; ++child) {
        WriteTree(out, child->second, tree);
    }
    out.Close();
}

// Rejects any attribute outside the allowed set and any child element, so unsupported options fail
// with InvalidRequest instead of being ignored.
void OnlyAttributes(const Xml::Node& element, const std::set<std::string>& allowed) {
    for (const auto& [name, value] : element.Attributes()) {
        if (!allowed.contains(name)) {
            throw Faults::InvalidRequest("unexpected attribute " + name + " of " + element.LocalName());
        }
    }
    if (!element.ChildElements().empty()) {
        throw Faults::InvalidRequest("unexpected content in " + element.LocalName());
    }
}

// An absent attribute yields nullopt. Otherwise the number is range-checked, e.g. "9" gives 9
// while "10" or "-1" throws InvalidRequest.
std::optional<int64_t> OptionalColor(const Xml::Node& element) {
    std::optional<std::string> text = element.Attribute("color");
    if (!text) {
        return std::nullopt;
    }
    int64_t color = ParseNumber(*text, "color");
    if (color < 0 || color > MaxColor) {
        throw Faults::InvalidRequest("color must be between 0 and 9: " + *text);
    }
    return color;
}

}  // namespace

void GetFolder(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    if (!request.ChildElements().empty()) {
        throw Faults::InvalidRequest("GetFolderRequest takes no arguments here");
    }
    // Both the folders and the item counts are read inside one transaction.
    std::vector<FolderRecord> folders;
    FolderTree tree;
    {
        auto transaction = context.server.store.Begin();
        folders = transaction->Folders(context.target->id);
        tree.itemCounts = transaction->ItemCounts(context.target->id);
    }
    // Points into the folders vector, which is not modified after this loop, so the pointer stays
    // usable for WriteTree. Keeping the root out of children means it is written only once, at the
    // top, whatever its parentId holds.
    const FolderRecord* root = nullptr;
    for (const FolderRecord& folder : folders) {
        if (folder.id == RootFolderId) {
            root = &folder;
        } else {
            tree.children.emplace(folder.parentId, folder);
        }
    }
    OpenResponse(out, "GetFolderResponse", MailNs, context.batchId);
    WriteTree(out, *root, tree);
    out.Close();
}

// Validation runs in a fixed order: element shape, name, view, color, then flags. All of it
// happens before the transaction begins, so malformed input never touches the store.
void CreateFolder(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    Xml::Node element = RequiredChild(request, "folder");
    OnlyAttributes(element, {"name", "l", "view", "color", "f"});
    FolderRecord folder;
    folder.name = RequiredAttribute(element, "name");
    CheckItemName(folder.name);
    folder.view = element.Attribute("view").value_or("");
    // The empty string stands for a missing view attribute, because value_or("") yields it.
    static const std::set<std::string> views = {"",        "message",     "conversation",
                                                "contact", "appointment", "task"};
    if (!views.contains(folder.view)) {
        throw Faults::InvalidRequest("unknown folder view " + folder.view);
    }
    folder.color = OptionalColor(element);
    folder.flags = element.Attribute("f").value_or("");
    // Any character other than #, *, ! or b is rejected. An empty string passes because
    // find_first_not_of returns npos, and repeated letters such as "##" pass too.
    if (folder.flags.find_first_not_of("#*!b") != std::string::npos) {
        throw Faults::InvalidRequest("unknown folder flags " + folder.flags);
    }
    auto transaction = context.server.store.Begin(context.lose);
    // The parent is resolved inside the same transaction that inserts the folder, so the existence
    // check and the insert see the same store state.
    folder.parentId = ExistingFolder(*transaction, *context.target, RequiredAttribute(element, "l")).id;
    // The sibling lookup gets the parent id and FoldCase of the name, so the duplicate check is
    // per parent folder.
    if (transaction->ChildFolder(context.target->id, folder.parentId, FoldCase(folder.name))) {
        throw Faults::AlreadyExists(folder.name);
    }
    // Folder ids come from the same per-mailbox NewItemId source that AddMsg uses for messages.
    folder.id = transaction->NewItemId(context.target->id);
    transaction->InsertFolder(context.target->id, folder);
    transaction->Commit();
    // The folder element sits inside the response element, hence the two Close calls.
    OpenResponse(out, "CreateFolderResponse", MailNs, context.batchId).Open("folder");
    WriteFolderAttributes(out, folder);
    out.Close().Close();
}

void GetTag(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    if (!request.ChildElements().empty()) {
        throw Faults::InvalidRequest("GetTagRequest takes no arguments");
    }
    std::vector<TagRecord> tags;
    {
        // The transaction exists only for this block, so it is released before the tags are
        // written out.
        auto transaction = context.server.store.Begin();
        tags = transaction->Tags(context.target->id);
    }
    OpenResponse(out, "GetTagResponse", MailNs, context.batchId);
    for (const TagRecord& tag : tags) {
        // The color is written unconditionally because a tag always has one: CreateTag stores 0
        // when no color is given.
        out.Open("tag")
            .Attribute("id", tag.id)
            .Attribute("name", tag.name)
            .Attribute("color", tag.color)
            .Close();
    }
    out.Close();
}

// The duplicate-name check runs before the count limit, so a duplicate name is reported as
// AlreadyExists even when the mailbox is full.
void CreateTag(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    Xml::Node element = RequiredChild(request, "tag");
    OnlyAttributes(element, {"name", "color"});
    std::string name = RequiredAttribute(element, "name");
    CheckItemName(name);
    int64_t color = OptionalColor(element).value_or(0);
    auto transaction = context.server.store.Begin(context.lose);
    if (transaction->TagByName(context.target->id, FoldCase(name))) {
        throw Faults::AlreadyExists(name);
    }
    // The limit is reached when the existing count equals maxTags, e.g. with maxTags 64, a 64th
    // existing tag blocks the next one while 63 allow it.
    if (transaction->Tags(context.target->id).size() >= static_cast<size_t>(context.server.config.maxTags)) {
        throw Faults::TooManyTags(context.server.config.maxTags);
    }
    // The store assigns the id, and the returned record is echoed back in the response.
    TagRecord tag = transaction->InsertTag(context.target->id, name, color);
    transaction->Commit();
    OpenResponse(out, "CreateTagResponse", MailNs, context.batchId);
    out.Open("tag").Attribute("id", tag.id).Attribute("name", tag.name).Attribute("color", tag.color).Close();
    out.Close();
}

}  // namespace Tarvik::TestServer::FolderOperations
