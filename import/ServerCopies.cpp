/*
 * Tells whether an item already exists on the server by searching its target folder for its lookup
 * key. It caches, per kind, folder and key, how many found copies are still unclaimed. Claim
 * spends that count, Forget drops it so the next Claim searches again, and AwaitCopy polls without
 * touching it. A server fault during Claim turns all searching off for the object's lifetime.
 */
#include "import/ServerCopies.h"

#include <thread>

#include "runtime/Log.h"
#include "tarvik/ItemSearch.h"
#include "tarvik/TarvikException.h"

namespace Tarvik::Import {

namespace {

// The final return serves values outside the four listed kinds, which a switch over an enum can
// still receive.
Tarvik::Rpc::SearchType SearchTypeOf(ItemKind kind) {
    switch (kind) {
        case ItemKind::Mail:
            return Tarvik::Rpc::SearchType::Message;
        case ItemKind::Contact:
            return Tarvik::Rpc::SearchType::Contact;
        case ItemKind::Appointment:
            return Tarvik::Rpc::SearchType::Appointment;
        case ItemKind::Task:
            return Tarvik::Rpc::SearchType::Task;
    }
    return Tarvik::Rpc::SearchType::Message;
}

}  // namespace

ServerCopies::ServerCopies(Tarvik::Mail::Mailbox& mailbox, Tarvik::Mail::Account account)
    : mailbox_(mailbox), account_(std::move(account)) {}

std::optional<bool> ServerCopies::Claim(ItemKind kind, int64_t folderId, const std::string& lookupKey) {
    if (!searchable_ || lookupKey.empty()) {
        return std::nullopt;
    }
    auto key = std::make_tuple(kind, folderId, lookupKey);
    auto entry = unclaimed_.find(key);
    if (entry == unclaimed_.end()) {
        // Only the first Claim for a key searches: if two copies are found, the first two Claims
        // return true and the third false.
        try {
            size_t copies =
                Tarvik::Mail::FindItemsByKey(mailbox_, SearchTypeOf(kind), folderId, lookupKey, account_).size();
            entry = unclaimed_.emplace(key, copies).first;
        } catch (const Tarvik::TarvikException& fault) {
            LogLine("**Warning**: The server cannot tell which items it holds (%s %s); items are sent again",
                    fault.Code().c_str(), fault.Message().c_str());
            searchable_ = false;
            return std::nullopt;
        }
    }
    if (entry->second == 0) {
        return false;
    }
    entry->second -= 1;
    return true;
}

void ServerCopies::Forget(ItemKind kind, int64_t folderId, const std::string& lookupKey) {
    unclaimed_.erase(std::make_tuple(kind, folderId, lookupKey));
}

bool ServerCopies::AwaitCopy(ItemKind kind, int64_t folderId, const std::string& lookupKey,
                             std::chrono::milliseconds patience) {
    constexpr std::chrono::milliseconds kInterval{100};
    auto deadline = std::chrono::steady_clock::now() + patience;
    // Returns false at once when searching is off or the key is empty.
    while (searchable_ && !lookupKey.empty()) {
        try {
            if (!Tarvik::Mail::FindItemsByKey(mailbox_, SearchTypeOf(kind), folderId, lookupKey, account_).empty()) {
                return true;
            }
        } catch (const Tarvik::TarvikException&) {
            return false;  // Claim says why when it meets the same refusal
        }
        // No sleep that would end past the deadline is begun: with 250 ms of patience the server
        // is asked at about 0, 100 and 200 ms, then false is returned.
        if (std::chrono::steady_clock::now() + kInterval > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kInterval);
    }
    return false;
}

}  // namespace Tarvik::Import
