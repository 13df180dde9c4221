/*
 * Holds a group name and its member MailboxList, a child node attached to the group. Both are
 * parsed lazily from the stored text and reassembled only when modified. Every accessor runs
 * EnsureParsed first, so reads and edits act on the parsed parts.
 */
#include "mime/Group.h"

#include "mime/AddressListParser.h"

namespace mimepp {

Group::Group() : mailboxes_(std::make_unique<mimepp::MailboxList>()) {
    Attach(*mailboxes_, this);
}

Group::~Group() = default;

// The cloned member list is attached to the new group, not to the group it was copied from.
Group::Group(const Group& other)
    : Address(other), name_(other.name_), mailboxes_(CloneAs(*other.mailboxes_)) {
    Attach(*mailboxes_, this);
}

const String& Group::GroupName() const {
    EnsureParsed();
    return name_;
}

void Group::SetGroupName(const String& name) {
    EnsureParsed();
    name_ = name;
    SetModified();
}

mimepp::MailboxList& Group::MailboxList() {
    EnsureParsed();
    return *mailboxes_;
}

void Group::Parse() {
    MarkParsed();
    AddressListParser::GroupParts parts = AddressListParser(text_.View()).Group();
    name_ = String(parts.name);
    // Modification is cleared only after the members are parsed, so a freshly parsed group counts
    // as unmodified and Assemble keeps its text.
    ParseChild(*mailboxes_, text_.Substr(parts.membersBegin, parts.membersEnd - parts.membersBegin));
    ClearModified();
}

void Group::Assemble() {
    EnsureParsed();
    if (!IsModified()) {
        return;
    }
    mailboxes_->Assemble();
    String text = Phrase(name_);
    if (text.empty()) {
        // A group cannot be written without a name; its members still can, as plain mailboxes.
        text = mailboxes_->AsString();
    } else {
        text += ": ";
        text += mailboxes_->AsString();
        text += ";";
    }
    StoreAssembled(text);
}

std::unique_ptr<Node> Group::Clone() const {
    return std::unique_ptr<Node>(new Group(*this));
}

}  // namespace mimepp
