/*
 * Turns a message's three optional flag properties into a MessageState by testing bits of
 * PR_MESSAGE_FLAGS and comparing the last verb and flag status with single values.
 */
#include "mapi/MessageState.h"

namespace Tarvik::MAPI {

namespace {

constexpr int64_t kMsgFlagRead = 0x1;
constexpr int64_t kMsgFlagUnsent = 0x8;
constexpr int64_t kMsgFlagHasAttach = 0x10;
constexpr int64_t kMsgFlagFromMe = 0x20;
constexpr int64_t kVerbReplyToSender = 102;
constexpr int64_t kVerbReplyToAll = 103;
constexpr int64_t kVerbForward = 104;
constexpr int64_t kFlagStatusFlagged = 2;

}  // namespace

MessageState DecodeMessageState(std::optional<int64_t> messageFlags, std::optional<int64_t> lastVerb,
                                std::optional<int64_t> flagStatus) {
    int64_t flags = messageFlags.value_or(0);
    MessageState state;
    // The property itself must be present, because a missing PR_MESSAGE_FLAGS reads as 0 and would
    // otherwise count as unread.
    state.unread = messageFlags && (flags & kMsgFlagRead) == 0;
    state.unsent = (flags & kMsgFlagUnsent) != 0;
    state.hasAttachments = (flags & kMsgFlagHasAttach) != 0;
    state.fromMe = (flags & kMsgFlagFromMe) != 0;
    // Comparing an empty optional with a value yields false, so an absent verb or flag status
    // leaves these fields false.
    state.replied = lastVerb == kVerbReplyToSender || lastVerb == kVerbReplyToAll;
    state.forwarded = lastVerb == kVerbForward;
    state.flagged = flagStatus == kFlagStatusFlagged;
    return state;
}

}  // namespace Tarvik::MAPI
