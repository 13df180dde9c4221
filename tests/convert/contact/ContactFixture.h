#pragma once
// Contact fixtures: pstgen descriptions of a Contacts folder, written to a PST and converted through
// the MAPI layer as an import converts them. In a description, a binary value written as
// {"oneoff": {"name": ..., "addrtype": ..., "email": ...}} stands for the one-off entry id of that
// person, and {"garbage": "text"} for an entry id that names nothing.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/address/AddressResolver.h"
#include "convert/contact/ContactRecord.h"

namespace ContactFixture {

// The description with its one-off and garbage entry ids written out as bytes.
nlohmann::json ExpandEntryIds(nlohmann::json description);

// Writes `messages` as the items of the Contacts folder of a new PST at `path`.
void WriteContactsPst(const nlohmann::json& messages, const std::filesystem::path& path);

struct Converted {
    Tarvik::MAPI::ContactRecord record;
    std::string invalidMembers;
    std::string subject;
};

// Every contact and list of the PST, converted in folder and table order. Needs MAPI initialised
// and a private settings store (TVKIMPORT_REGISTRY).
std::vector<Converted> ConvertContacts(const std::filesystem::path& pst,
                                       Tarvik::MAPI::AddressResolver& addresses);

}  // namespace ContactFixture
