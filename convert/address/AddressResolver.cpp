/*
 * Resolve turns a sender's address into an SMTP address. It first filters by address type and by
 * whether resolution was switched off, then makes sure a directory server is known, then answers
 * from the cache, and only after that binds and searches. EnsureDirectoryServer and EnsureBound
 * may ask the user through the prompt and write the answer into the shared DirectoryAccess.
 * SwitchOff sets its declined flag, so every later Exchange address fails at once. A failed search
 * drops the connection, so the next lookup binds afresh.
 */
#include "convert/address/AddressResolver.h"

#include "convert/address/LdapDirectory.h"
#include "runtime/Log.h"

namespace Tarvik::MAPI {

AddressResolver::AddressResolver(DirectoryAccess& access, bool interactive, IDirectoryPrompt* prompt)
    : access_(access), interactive_(interactive), prompt_(prompt) {}

AddressResolver::~AddressResolver() = default;

std::optional<std::string> AddressResolver::Resolve(const SenderAddress& sender) {
    if (sender.addressType == "SMTP") {
        return sender.address;
    }
    if (sender.addressType != "EX" || access_.declined || !EnsureDirectoryServer() ||
        sender.address.empty()) {
        return std::nullopt;
    }
    // A cache hit skips binding, so an address seen before resolves without a live connection.
    if (auto cached = cache_.find(sender.address); cached != cache_.end()) {
        return cached->second;
    }
    if (!EnsureBound()) {
        return std::nullopt;
    }
    try {
        std::string mail = directory_->FindMail(sender.address);
        // An address with no mail is not cached, so it is searched again each time it comes up.
        if (mail.empty()) {
            return std::nullopt;
        }
        cache_.emplace(sender.address, mail);
        return mail;
    } catch (const DirectoryError& error) {
        // The resolver stays on; the next address binds afresh.
        LogLine("**Warning**: Directory lookup of %s failed: %s", sender.address.c_str(), error.what());
        // Dropping the connection makes EnsureBound call TryBind again for the next address that
        // misses the cache.
        directory_.reset();
        return std::nullopt;
    }
}

// A directory server in the job record, or one the user gives now.
bool AddressResolver::EnsureDirectoryServer() {
    if (access_.settings.server.empty()) {
        if (!interactive_) {
            return false;  // nobody to ask; the next address tries again
        }
        std::optional<DirectorySettings> answer =
            prompt_ != nullptr ? prompt_->AskForDirectory(access_.settings) : std::nullopt;
        if (!answer || answer->server.empty()) {
            SwitchOff("no directory server was given");
            return false;
        }
        access_.settings = *answer;
    }
    // The server is normalised on every call; a server that already names its scheme stays as it
    // is.
    access_.settings.server = DirectoryPath(access_.settings.server);
    return true;
}

// A connection bound with the job's current settings; asks the user once when binding fails.
bool AddressResolver::EnsureBound() {
    // Changed settings, such as the user's answer to a prompt, force a new bind even while a
    // connection is open.
    if (directory_ && boundWith_ == access_.settings) {
        return true;
    }
    if (TryBind()) {
        return true;
    }
    std::optional<DirectorySettings> answer =
        prompt_ != nullptr ? prompt_->AskForDirectory(access_.settings) : std::nullopt;
    // A missing prompt, a refusal and an empty server all switch resolution off for the rest of
    // the run.
    if (!answer || answer->server.empty()) {
        SwitchOff("the directory could not be bound");
        return false;
    }
    access_.settings = *answer;
    access_.settings.server = DirectoryPath(access_.settings.server);
    if (!TryBind()) {
        SwitchOff("the directory could not be bound");
        return false;
    }
    return true;
}

bool AddressResolver::TryBind() {
    // The old connection is closed first, so after a failed bind directory_ is empty and the next
    // call tries again.
    directory_.reset();
    try {
        directory_ = std::make_unique<LdapDirectory>(access_.settings);
        boundWith_ = access_.settings;
        return true;
    } catch (const DirectoryError& error) {
        LogLine("**Warning**: Cannot connect to the directory: %s", error.what());
        return false;
    }
}

void AddressResolver::SwitchOff(const char* reason) {
    access_.declined = true;
    LogLine("**Warning**: Exchange addresses are not resolved for the rest of this run: %s.", reason);
}

}  // namespace Tarvik::MAPI
