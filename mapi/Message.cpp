/*
 * Keeps one open message together with its recipient rows and the properties of
 * MessagePropertyTags(), read in one GetProps call into properties_ and indexed by MessageProp.
 * The kind and flag tests read these stored values rather than asking the message again. Init must
 * come before the getters: it clears the previous item, reads the properties (throwing on failure)
 * and then the recipients, noting any losses in lost_. lost_ is a shared record that MapiMailItem
 * views of the item add to. Keywords alone queries the message again, for a named property.
 */
#include "mapi/Message.h"

#include "mapi/LostParts.h"
#include "mapi/MessageClass.h"
#include "mapi/SourceErrors.h"
#include "mapi/platform/PropTags.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

// The order is the MessageProp enum's. A tag added, removed or moved here must be changed there at
// the same place, or Property returns the wrong values. The array is built once, on the first
// call.
const SPropTagArray& MessagePropertyTags() {
    static const SPropTagArray tags = {PR_MESSAGE_CLASS_W,
                                       PR_MESSAGE_FLAGS,
                                       PR_CLIENT_SUBMIT_TIME,
                                       PR_SENDER_ADDRTYPE_W,
                                       PR_SENDER_EMAIL_ADDRESS_W,
                                       PR_SENDER_NAME_W,
                                       PR_SENDER_ENTRYID,
                                       PR_SUBJECT_W,
                                       PR_BODY_W,
                                       PR_HTML,
                                       PR_INTERNET_CPID,
                                       PR_MESSAGE_CODEPAGE,
                                       PR_LAST_VERB_EXECUTED,
                                       PR_FLAG_STATUS,
                                       PR_ENTRYID,
                                       PR_SENT_REPRESENTING_ADDRTYPE_W,
                                       PR_SENT_REPRESENTING_ENTRYID,
                                       PR_SENT_REPRESENTING_EMAIL_ADDRESS_W,
                                       PR_SENT_REPRESENTING_NAME_W,
                                       PR_REPLY_RECIPIENT_NAMES_W,
                                       PR_REPLY_RECIPIENT_ENTRIES,
                                       PR_TRANSPORT_MESSAGE_HEADERS_A,
                                       PR_IMPORTANCE,
                                       PR_INTERNET_MESSAGE_ID_A,
                                       PR_MESSAGE_DELIVERY_TIME,
                                       PR_URL_NAME_W,
                                       PR_MESSAGE_SIZE,
                                       PR_STORE_SUPPORT_MASK,
                                       PR_RTF_IN_SYNC,
                                       PR_SEARCH_KEY};
    return tags;
}

// The same rule holds here with the RecipientColumn enum.
const SPropTagArray& RecipientColumnTags() {
    static const SPropTagArray tags = {PR_DISPLAY_NAME_W, PR_ENTRYID, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W,
                                       PR_RECIPIENT_TYPE};
    return tags;
}

const std::array<const char*, 14>& Message::RtfTokens() {
    static const std::array<const char*, 14> tokens = {
        "{",     "}",   "\\*\\htmltag", "\\*\\mhtmltag", "\\par", "\\tab", "\\li",
        "\\fi-", "\\'", "\\pntext",     "\\htmlrtf",     "\\{",   "\\}",   "\\htmlrtf0"};
    return tokens;
}

// lost_ gets a new record instead of being emptied, so a view that still holds the previous item's
// record through SharedLost keeps it unchanged.
void Message::Clear() {
    message_.reset();
    properties_.clear();
    recipients_.clear();
    lost_ = std::make_shared<LostParts>();
    initialised_ = false;
}

void Message::Init(std::shared_ptr<IMessage> message) {
    // Clearing first drops the previous item, so nothing of it survives a failing Init.
    Clear();
    message_ = std::move(message);
    // GetProps gives one value per tag, in tag order. A property it cannot read comes back as a
    // PT_ERROR value, not as a failed call.
    HRESULT hr = message_->GetProps(MessagePropertyTags(), MAPI_UNICODE, properties_);
    if (FAILED(hr)) {
        // The message is cleared again so that a message whose properties failed is not kept open
        // after the throw.
        Clear();
        TVK_THROW_HR(hr);
    }
    ReadRecipients();
    initialised_ = true;
}

// A damaged recipient table costs the recipients it hides, never the item.
void Message::ReadRecipients() {
    // A recipient count of 0 skips SetColumns and QueryRows and notes nothing. Any failing step
    // empties recipients_ and notes kLostRecipientTable. A short answer notes the shortfall: for
    // example, 5 rows counted and 3 returned gives LostRows(2, 5, "recipients").
    std::unique_ptr<IMAPITable> table;
    uint32_t count = 0;
    HRESULT hr = message_->GetRecipientTable(MAPI_UNICODE, table);
    if (SUCCEEDED(hr)) {
        hr = table->GetRowCount(0, count);
    }
    if (SUCCEEDED(hr) && count != 0) {
        hr = table->SetColumns(RecipientColumnTags(), 0);
        if (SUCCEEDED(hr)) {
            hr = table->QueryRows(static_cast<int32_t>(count), 0, recipients_);
        }
    }
    if (FAILED(hr)) {
        recipients_.clear();
        lost_->Note(kLostRecipientTable);
    } else if (recipients_.size() < count) {
        lost_->Note(LostRows(count - recipients_.size(), count, "recipients"));
    }
}

// Also returns nullptr when GetProps returned fewer values than the index asks for.
const SPropValue* Message::Property(size_t index) const {
    if (index >= properties_.size() || properties_[index].IsError()) {
        return nullptr;
    }
    return &properties_[index];
}

std::string Message::MessageClass() const {
    const SPropValue* value = Property(MessageProp::MessageClass);
    return value != nullptr ? value->AsText() : std::string();
}

EntryId Message::GetEntryId() const {
    const SPropValue* value = Property(MessageProp::EntryId);
    return value != nullptr ? value->AsBinary() : EntryId();
}

// Each kind test fetches the class again and leaves the decision to the class functions, so an
// item without a class matches none of the kinds.
bool Message::IsMail() const {
    return IsMailClass(MessageClass());
}

bool Message::IsContact() const {
    return IsContactClass(MessageClass());
}

bool Message::IsAppointment() const {
    return IsAppointmentClass(MessageClass());
}

bool Message::IsTask() const {
    return IsTaskClass(MessageClass());
}

bool Message::IsMeetingMessage() const {
    return IsMeetingMessageClass(MessageClass());
}

namespace {

std::optional<int64_t> LongOf(const SPropValue* value) {
    return value != nullptr ? std::optional<int64_t>(value->AsLong()) : std::nullopt;
}

}  // namespace

// State is recomputed on every call, so each flag getter decodes the three properties again. An
// absent or error value reaches DecodeMessageState as nullopt.
MessageState Message::State() const {
    return DecodeMessageState(LongOf(Property(MessageProp::MessageFlags)),
                              LongOf(Property(MessageProp::LastVerbExecuted)),
                              LongOf(Property(MessageProp::FlagStatus)));
}

bool Message::IsUnread() const {
    return State().unread;
}

bool Message::IsUnsent() const {
    return State().unsent;
}

bool Message::HasAttachments() const {
    return State().hasAttachments;
}

bool Message::IsFromMe() const {
    return State().fromMe;
}

bool Message::IsReplied() const {
    return State().replied;
}

bool Message::IsForwarded() const {
    return State().forwarded;
}

bool Message::IsFlagged() const {
    return State().flagged;
}

// A body too large for GetProps comes back as PT_ERROR with E_OUTOFMEMORY. It still counts as a
// body, even though its text is not in properties_.
bool Message::HasTextBody() const {
    if (Property(MessageProp::Body) != nullptr) {
        return true;
    }
    // Guards the raw read when GetProps returned fewer values.
    if (properties_.size() <= MessageProp::Body) {
        return false;
    }
    const SPropValue& body = properties_[MessageProp::Body];
    return body.IsError() && body.ErrorCode() == E_OUTOFMEMORY;
}

// The name is resolved on each call with flags 0, so no id is created: a store that has no id for
// "Keywords" gives a PT_ERROR tag and an empty list. The id's type is then forced to
// PT_MV_UNICODE, and a value read back under any other tag is ignored.
std::vector<std::string> Message::Keywords() const {
    std::vector<std::string> keywords;
    if (!message_) {
        return keywords;
    }
    SPropTagArray tags;
    HRESULT hr = message_->GetIDsFromNames({MAPINAMEID::Name(PS_PUBLIC_STRINGS, "Keywords")}, 0, tags);
    if (FAILED(hr)) {
        LogLine("%s. GetIDsFromNames() failed, hr: %x", "Tarvik::MAPI::Message::Keywords",
                static_cast<unsigned>(hr));
        return keywords;
    }
    if (tags.empty() || PROP_TYPE(tags[0]) == PT_ERROR) {
        return keywords;
    }
    uint32_t tag = CHANGE_PROP_TYPE(tags[0], PT_MV_UNICODE);
    SPropValue value;
    if (SUCCEEDED(HrGetOneProp(*message_, tag, value)) && value.ulPropTag == tag) {
        keywords = value.AsTextList();
    }
    return keywords;
}

}  // namespace Tarvik::MAPI
