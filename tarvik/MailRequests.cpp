/*
 * Builds the mail-service request documents. Each constructor appends its request element to the
 * envelope that Request provides and fills it from its arguments. Helpers join tag lists into the
 * server's comma form, convert FILETIME dates to Unix milliseconds and give calendar folders a
 * rotating colour. Building a request sends nothing; Mailbox executes it or queues it in a batch.
 */
#include "tarvik/MailRequests.h"

#include <atomic>

#include "base/FileTime.h"
#include "tarvik/TarvikException.h"
#include "tarvik/Vocabulary.h"

namespace Tarvik::Rpc {

namespace {

// Shared by every CreateFolderRequest in the process; fetch_add is atomic, so builders on
// different threads each get their own step.
std::atomic<int64_t> calendarColorCounter{0};

int64_t NextCalendarColor() {
    // The old counter value plus one, modulo 8: the first call yields 1, then 2 up to 7, then 0,
    // and the cycle repeats.
    return (calendarColorCounter.fetch_add(1) + 1) % 8;
}

void SetTagsIfAny(Xml::Node element, const TagIds& tagIds) {
    // An empty list leaves the attribute out rather than writing an empty value.
    if (!tagIds.empty()) {
        element.SetAttribute(Names::Tags, JoinTagIds(tagIds));
    }
}

}  // namespace

std::string JoinTagIds(const TagIds& tagIds) {
    std::string joined;
    for (int64_t id : tagIds) {
        // The separator goes before every id but the first, so {3, 17} gives "3,17" and an empty
        // list gives an empty string.
        if (!joined.empty()) {
            joined += ',';
        }
        joined += std::to_string(id);
    }
    return joined;
}

int64_t FileTimeToUnixMilliseconds(uint64_t fileTime) {
    // Integer division truncates toward zero, so a time one tick before the Unix epoch gives 0,
    // not -1.
    return (static_cast<int64_t>(fileTime) - FileTime::kUnixEpoch) / FileTime::kTicksPerMillisecond;
}

GetFolderRequest::GetFolderRequest() {
    AppendRequestElement(Names::GetFolderRequest, Ns::Mail);
}

GetTagRequest::GetTagRequest() {
    AppendRequestElement(Names::GetTagRequest, Ns::Mail);
}

CreateFolderRequest::CreateFolderRequest(std::string_view name, int64_t parentId, int kind) {
    Xml::Node folder =
        AppendRequestElement(Names::CreateFolderRequest, Ns::Mail).AppendElement(Names::Folder);
    folder.SetAttribute(Names::Name, name);
    // Only contacts, calendars and tasks get a view; any other kind creates a folder with no view
    // attribute.
    switch (kind) {
        case FolderKind::Contacts:
            folder.SetAttribute(Names::View, "contact");
            break;
        case FolderKind::Calendar:
            folder.SetAttribute(Names::View, "appointment");
            folder.SetAttribute(Names::Color, std::to_string(NextCalendarColor()));
            folder.SetAttribute(Names::Flags, "#");
            break;
        case FolderKind::Tasks:
            folder.SetAttribute(Names::View, "task");
            break;
        default:
            break;
    }
    folder.SetAttribute(Names::FolderId, std::to_string(parentId));
}

CreateTagRequest::CreateTagRequest(std::string_view name, int32_t color) {
    Xml::Node tag = AppendRequestElement(Names::CreateTagRequest, Ns::Mail).AppendElement(Names::Tag);
    tag.SetAttribute(Names::Name, name);
    tag.SetAttribute(Names::Color, std::to_string(color));
}

CreateContactRequest::CreateContactRequest(const ContactAttributes& attributes, int64_t folderId,
                                           const TagIds& tagIds) {
    Xml::Node contact =
        AppendRequestElement(Names::CreateContactRequest, Ns::Mail).AppendElement(Names::Contact);
    contact.SetAttribute(Names::FolderId, std::to_string(folderId));
    SetTagsIfAny(contact, tagIds);
    bool anyValue = false;
    // The map iterates in name order, so the attributes come out sorted by name whatever order the
    // caller filled them in.
    for (const auto& [name, value] : attributes) {
        if (value.empty()) {
            continue;
        }
        anyValue = true;
        Xml::Node attribute = contact.AppendElement(Names::ContactAttribute);
        // The picture entry is not sent as text: it becomes an attribute named "image" that
        // carries the upload id.
        if (name == Names::UploadId) {
            attribute.SetAttribute(Names::AttributeName, "image");
            attribute.SetAttribute(Names::UploadId, value);
        } else {
            attribute.SetAttribute(Names::AttributeName, name);
            attribute.SetText(value);
        }
    }
    if (!anyValue) {
        throw TarvikException("Contact has no fields.", "contact_no_fields");
    }
    // Runs last, so the cleaning covers every attribute value written above.
    ReloadWithoutControlCharacters();
}

AddMessageRequest::AddMessageRequest(std::string_view uploadId, int64_t folderId, std::string_view flags,
                                     const TagIds& tagIds, uint64_t fileTime) {
    Xml::Node message = AppendRequestElement(Names::AddMsgRequest, Ns::Mail).AppendElement(Names::Message);
    message.SetAttribute(Names::UploadId, uploadId);
    message.SetAttribute(Names::FolderId, std::to_string(folderId));
    message.SetAttribute(Names::Date, std::to_string(FileTimeToUnixMilliseconds(fileTime)));
    if (!flags.empty()) {
        message.SetAttribute(Names::Flags, flags);
    }
    SetTagsIfAny(message, tagIds);
}

}  // namespace Tarvik::Rpc
