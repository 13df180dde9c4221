#pragma once
// What a message's flag properties say of it: PR_MESSAGE_FLAGS, PR_LAST_VERB_EXECUTED and
// PR_FLAG_STATUS, decoded in one place for the scan, the converters and the import engine.

#include <cstdint>
#include <optional>

namespace Tarvik::MAPI {

struct MessageState {
    bool unread = false;          // PR_MESSAGE_FLAGS present without MSGFLAG_READ
    bool unsent = false;          // MSGFLAG_UNSENT: a draft
    bool hasAttachments = false;  // MSGFLAG_HASATTACH
    bool fromMe = false;          // MSGFLAG_FROMME
    bool replied = false;         // last verb: reply to sender or reply to all
    bool forwarded = false;       // last verb: forward
    bool flagged = false;         // follow-up flag set (not completed)
};

// Absent properties say nothing: a message without PR_MESSAGE_FLAGS is neither unread nor a draft.
MessageState DecodeMessageState(std::optional<int64_t> messageFlags, std::optional<int64_t> lastVerb = std::nullopt,
                                std::optional<int64_t> flagStatus = std::nullopt);

}  // namespace Tarvik::MAPI
