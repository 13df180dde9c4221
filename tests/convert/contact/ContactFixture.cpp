/*
 * Builds contact PSTs from pstgen descriptions and converts them as an import would.
 * ExpandEntryIds turns each "oneoff" or "garbage" marker into a hex binary value, and
 * WriteContactsPst puts the expanded messages into a single Contacts folder. ConvertContacts opens
 * the file under a temporary profile, walks every folder depth-first, runs ToContact on each
 * contact item, and deletes the profile once the session objects are gone.
 */
#include "tests/convert/contact/ContactFixture.h"

#include <gtest/gtest.h>

#include "base/Hex.h"
#include "convert/contact/ContactConverter.h"
#include "mapi/FolderIterator.h"
#include "mapi/Message.h"
#include "mapi/MessageIterator.h"
#include "mapi/Session.h"
#include "mapi/Store.h"
#include "mapi/TemporaryProfile.h"
#include "mapi/platform/AddressEntries.h"
#include "mapi/platform/PropTags.h"
#include "tools/Description.h"

namespace ContactFixture {

// A marker object is replaced as a whole by {"hex": ...}, so any other keys beside "oneoff" or
// "garbage" are dropped. If both markers are present, "oneoff" wins.
nlohmann::json ExpandEntryIds(nlohmann::json description) {
    if (description.is_object() && description.contains("oneoff")) {
        const nlohmann::json& person = description["oneoff"];
        // Missing fields take defaults: name and email become empty, addrtype becomes "SMTP". So
        // {"oneoff": {"email": "a@x"}} encodes the person ("", "SMTP", "a@x").
        return {{"hex", Hex::Encode(mapipst::EncodeOneOffEntryId({person.value("name", ""),
                                                                  person.value("addrtype", "SMTP"),
                                                                  person.value("email", "")}))}};
    }
    if (description.is_object() && description.contains("garbage")) {
        // The marker's own text bytes, hex-encoded, become the entry id, which names nothing.
        return {{"hex", Hex::Encode(description["garbage"].get<std::string>())}};
    }
    // Arrays and objects are rewritten element by element through the reference. Scalars come back
    // unchanged.
    if (description.is_structured()) {
        for (auto& element : description) {
            element = ExpandEntryIds(element);
        }
    }
    return description;
}

void WriteContactsPst(const nlohmann::json& messages, const std::filesystem::path& path) {
    nlohmann::json description = {
        {"folders", {{{"name", "Contacts"}, {"messages", ExpandEntryIds(messages)}}}}};
    pstgen::WriteDescription(description, path.parent_path(), path);
}

std::vector<Converted> ConvertContacts(const std::filesystem::path& pst,
                                       Tarvik::MAPI::AddressResolver& addresses) {
    using namespace Tarvik::MAPI;
    std::vector<Converted> converted;
    // A failed profile is only an EXPECT, so the run goes on with an empty profile name.
    std::optional<std::string> profile = CreateTemporaryProfile(pst.string(), true);
    EXPECT_TRUE(profile);
    {
        Session session;
        session.Logon(profile.value_or(""));
        Store store;
        session.OpenDefaultStore(store);
        Folder root;
        store.OpenRootFolder(root);
        // Each folder's messages come before its subfolders. The result therefore follows folder
        // order, then table order. walk is a std::function so the lambda can call itself.
        std::function<void(const Folder&)> walk = [&](const Folder& folder) {
            MessageIterator messages;
            folder.GetMessageIterator(messages);
            for (Message message(session.Get()); messages.GetNext(message);) {
                if (message.IsContact()) {
                    Converted item;
                    // ToContact fills item.invalidMembers through its out-parameter.
                    item.record = ToContact(message, addresses, item.invalidMembers);
                    const SPropValue* subject = message.Property(MessageProp::Subject);
                    // An item without a subject gets an empty one.
                    item.subject = subject ? subject->AsText() : "";
                    converted.push_back(std::move(item));
                }
            }
            FolderIterator folders;
            folder.GetFolderIterator(folders);
            for (Folder child; folders.GetNext(child);) {
                walk(child);
            }
        };
        walk(root);
    }
    DeleteTemporaryProfile(profile.value_or(""));
    return converted;
}

}  // namespace ContactFixture
