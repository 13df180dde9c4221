/*
 * Queries the attachment table for its number and method columns and opens each embedded-message
 * attachment. It keeps those whose class matches the exception class and that carry an exception
 * replace time, keyed by that time. A failure on one attachment drops only that attachment, while
 * a failure reading the table gives an empty map.
 */
#include "mapi/objectmodel/ExceptionMessages.h"

#include <strings.h>

#include "mapi/objectmodel/PropertyReader.h"

namespace Tarvik::Mapi {

namespace {

constexpr uint32_t kAttachNum = PROP_TAG(PT_LONG, 0x0E21);
constexpr uint32_t kAttachMethod = PROP_TAG(PT_LONG, 0x3705);
constexpr uint32_t kMessageClass = PROP_TAG(PT_UNICODE, 0x001A);
constexpr int32_t kEmbeddedMessage = 5;
constexpr char kExceptionClass[] = "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}";
constexpr uint32_t kExceptionReplaceTime = 0x8228;

std::unique_ptr<IMessage> OpenEmbedded(IMessage& series, uint32_t number) {
    std::unique_ptr<IAttach> attachment;
    std::unique_ptr<IMessage> message;
    // Because of the short-circuit, OpenEmbeddedMessage is reached only when OpenAttach succeeded.
    if (FAILED(series.OpenAttach(number, 0, attachment)) || FAILED(attachment->OpenEmbeddedMessage(0, message))) {
        return nullptr;
    }
    return message;
}

}  // namespace

std::map<int64_t, std::unique_ptr<IMessage>> ReadExceptionMessages(IMessage& series) {
    std::map<int64_t, std::unique_ptr<IMessage>> found;
    std::unique_ptr<IMAPITable> table;
    SRowSet rows;
    SPropTagArray columns = {kAttachNum, kAttachMethod};
    if (FAILED(series.GetAttachmentTable(0, table)) || FAILED(HrQueryAllRows(*table, &columns, nullptr, nullptr, 0, rows))) {
        return found;
    }
    for (const SRow& row : rows) {
        const SPropValue* number = row.Find(kAttachNum);
        const SPropValue* method = row.Find(kAttachMethod);
        // Rows that lack either column, or whose method is not an embedded message, are skipped
        // without opening anything.
        if (number == nullptr || method == nullptr || method->AsLong() != kEmbeddedMessage) {
            continue;
        }
        std::unique_ptr<IMessage> message = OpenEmbedded(series, static_cast<uint32_t>(number->AsLong()));
        if (!message) {
            continue;
        }
        PropertyReader properties(*message);
        auto messageClass = properties.Tagged(kMessageClass);
        auto replaceTime = properties.Time(PSETID_Appointment, kExceptionReplaceTime);
        if (messageClass && strcasecmp(messageClass->AsText().c_str(), kExceptionClass) == 0 && replaceTime) {
            // emplace leaves an existing key alone, so when two exceptions share a replace time,
            // the first in table order is kept.
            found.emplace(*replaceTime, std::move(message));
        }
    }
    return found;
}

}  // namespace Tarvik::Mapi
