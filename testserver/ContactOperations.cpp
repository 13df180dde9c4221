/*
 * Handles a contact creation request. It validates the <cn> element and its <a n="..."> fields
 * against a fixed list of attribute names and per-attribute value rules, then stores the contact.
 * Field values become a JSON object. A field named "image" instead refers by aid to an earlier
 * upload, which is stored as the contact's blob and then removed from the uploads. The contact's
 * size, the sum of its field byte lengths and the image size, is charged to the target account's
 * quota before the record is inserted. The field checks raise InvalidRequest faults before any
 * store transaction begins.
 */
#include "testserver/ContactOperations.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "testserver/Fault.h"

namespace Tarvik::TestServer::ContactOperations {

namespace {

// Names accepted as <a n>. "image" is handled separately and is not in this list. The set is built
// once, on first use.
const std::set<std::string>& KnownAttributes() {
    static const std::set<std::string> names = {"callbackPhone",
                                                "carPhone",
                                                "company",
                                                "email",
                                                "email2",
                                                "email3",
                                                "fileAs",
                                                "firstName",
                                                "homeCity",
                                                "homeCountry",
                                                "homeFax",
                                                "homePhone",
                                                "homePhone2",
                                                "homePostalCode",
                                                "homeState",
                                                "homeStreet",
                                                "homeURL",
                                                "jobTitle",
                                                "lastName",
                                                "middleName",
                                                "mobilePhone",
                                                "namePrefix",
                                                "nameSuffix",
                                                "notes",
                                                "otherCity",
                                                "otherCountry",
                                                "otherFax",
                                                "otherPhone",
                                                "otherPostalCode",
                                                "otherState",
                                                "otherStreet",
                                                "otherURL",
                                                "pager",
                                                "workCity",
                                                "workCountry",
                                                "workFax",
                                                "workPhone",
                                                "workPostalCode",
                                                "workState",
                                                "workStreet",
                                                "workURL",
                                                "birthday",
                                                "outlookUserField1",
                                                "outlookUserField2",
                                                "outlookUserField3",
                                                "outlookUserField4",
                                                "nickname",
                                                "dlist",
                                                "type",
                                                "imAddress1",
                                                "tvkImportKey"};
    return names;
}

// True only for a non-empty run of ASCII digits. The unsigned char parameter keeps isdigit defined
// for bytes above 127.
bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The members of a "dlist" as a mail server reads an address list: split at commas outside quoted
// strings, comments and angle brackets.
std::vector<std::string> ListMembers(std::string_view list) {
    std::vector<std::string> members;
    std::string member;
    bool quoted = false;
    // Parenthesised comments may nest, so their depth is counted. A ')' with no open comment is
    // kept as a plain character.
    int comment = 0;
    bool angle = false;
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        // Inside quotes a backslash and the character after it are both kept, and the second loses
        // any special meaning, so \" does not end the quote.
        if (quoted && c == '\\' && i + 1 < list.size()) {
            member += c;
            c = list[++i];
        } else if (c == '"' && comment == 0) {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++comment;
        } else if (!quoted && c == ')' && comment > 0) {
            --comment;
        } else if (!quoted && comment == 0 && (c == '<' || c == '>')) {
            angle = c == '<';
        } else if (!quoted && comment == 0 && !angle && c == ',') {
            members.push_back(member);
            member.clear();
            continue;
        }
        member += c;
    }
    // The last member is pushed even if empty, so "a@b," yields a trailing empty member.
    members.push_back(member);
    return members;
}

// A member is an address: "name <local@domain>" or a bare local@domain.
bool IsAddress(std::string_view member) {
    // The last '<' is used, so a display name containing '<' still resolves to the final bracketed
    // address. A '<' with no later '>' fails.
    size_t open = member.rfind('<');
    std::string_view address = member;
    if (open != std::string_view::npos) {
        size_t close = member.find('>', open);
        if (close == std::string_view::npos) {
            return false;
        }
        address = member.substr(open + 1, close - open - 1);
    }
    size_t at = address.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
           address.find_first_of(" ,\"") == std::string_view::npos;
}

// Values whose form the server interprets: a birthday date, the file-as choice, the contact type,
// the members of a list.
void CheckValue(const std::string& name, const std::string& value) {
    bool valid = true;
    if (name == "birthday") {
        // Shape YYYY-MM-DD. Month and day are compared as two-digit strings, which order like
        // numbers at this fixed width: month 01–12, day 01–31.
        valid = value.size() == 10 && value[4] == '-' && value[7] == '-' && IsDigits(value.substr(0, 4)) &&
                IsDigits(value.substr(5, 2)) && IsDigits(value.substr(8, 2)) && value.substr(5, 2) >= "01" &&
                value.substr(5, 2) <= "12" && value.substr(8, 2) >= "01" && value.substr(8, 2) <= "31";
    } else if (name == "fileAs") {
        // Either one digit from 1 to 7, or any text starting with "8:".
        valid = (value.size() == 1 && value[0] >= '1' && value[0] <= '7') || value.starts_with("8:");
    } else if (name == "type") {
        valid = value == "group";
    } else if (name == "dlist") {
        std::vector<std::string> members = ListMembers(value);
        valid = std::all_of(members.begin(), members.end(), [](const std::string& member) {
            std::string_view address = member;
            // Leading spaces left by the split after a comma are removed before the check.
            // Trailing spaces are not removed and make the address fail.
            address.remove_prefix(std::min(address.find_first_not_of(' '), address.size()));
            return IsAddress(address);
        });
    }
    if (!valid) {
        throw Faults::InvalidRequest("invalid value for contact attribute " + name + ": " + value);
    }
}

}  // namespace

void CreateContact(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    // Only l and t may appear on <cn>. l is still required later, when the folder is resolved.
    Xml::Node contact = RequiredChild(request, "cn");
    for (const auto& [name, value] : contact.Attributes()) {
        if (name != "l" && name != "t") {
            throw Faults::InvalidRequest("unexpected attribute " + name + " of cn");
        }
    }
    nlohmann::json attributes = nlohmann::json::object();
    std::optional<std::string> imageToken;
    int64_t size = 0;
    for (const Xml::Node& element : contact.ChildElements()) {
        std::optional<std::string> name = element.Attribute("n");
        // Any other child element, or an <a> without n, rejects the whole request.
        if (element.LocalName() != "a" || !name) {
            throw Faults::InvalidRequest("a contact holds only <a n=\"...\"> elements");
        }
        // A name may appear once. For image the check uses imageToken, because image is never put
        // into `attributes`.
        if (attributes.contains(*name) || (*name == "image" && imageToken)) {
            throw Faults::InvalidRequest("contact attribute " + *name + " given twice");
        }
        if (*name == "image") {
            imageToken = element.Attribute("aid");
            // The image must name a non-empty aid and carry no text; its bytes come from the
            // upload, not from the element.
            if (!imageToken || imageToken->empty() || !element.Text().empty()) {
                throw Faults::InvalidRequest("a contact image needs an aid and no text");
            }
            continue;
        }
        // Ordinary fields may not carry aid, which only image uses.
        if (!KnownAttributes().contains(*name) || element.Attribute("aid")) {
            throw Faults::InvalidRequest("unknown contact attribute " + *name);
        }
        std::string value = element.Text();
        // An empty field is dropped: it is not validated, stored or counted toward size.
        if (value.empty()) {
            continue;
        }
        CheckValue(*name, value);
        // Size counts the byte length of each stored value, e.g. firstName "Ann" and lastName
        // "Lee" give 6.
        size += static_cast<int64_t>(value.size());
        attributes[*name] = value;
    }
    // A contact made only of empty fields is rejected; an image alone is enough.
    if (attributes.empty() && !imageToken) {
        throw Faults::InvalidRequest("contact must have fields");
    }
    // Folder lookup, tag check, upload lookup, quota charge and inserts all use this one
    // transaction and are committed together at the end.
    auto transaction = context.server.store.Begin(context.lose);
    ContactRecord record;
    record.folderId = ItemFolder(*transaction, *context.target, RequiredAttribute(contact, "l")).id;
    if (std::optional<std::string> tags = contact.Attribute("t")) {
        record.tags = CheckedTagList(*transaction, *context.target, *tags);
    }
    std::optional<UploadRecord> image;
    if (imageToken) {
        // The upload is looked up by its token within this transaction, and its content size is
        // added to the size charged.
        image = OwnUpload(*transaction, context, *imageToken);
        size += static_cast<int64_t>(image->content.size());
    }
    // Charged before the id is allocated or anything is inserted.
    ChargeQuota(*transaction, *context.target, size);
    record.id = transaction->NewItemId(context.target->id);
    // nlohmann::json keeps object keys sorted, so the stored text lists attributes alphabetically
    // whatever their order in the request.
    record.attributes = attributes.dump();
    record.size = size;
    transaction->InsertContact(context.target->id, record);
    if (image) {
        // The image becomes a blob of the new contact under "image" at position 0. Only after that
        // is the upload deleted.
        transaction->InsertBlob(context.target->id, record.id,
                                BlobRecord{"image", 0, image->filename, image->contentType, image->content});
        transaction->DeleteUpload(image->token);
    }
    transaction->Commit();
    // The response echoes the new contact id and its folder id as <cn id l>.
    OpenResponse(out, "CreateContactResponse", MailNs, context.batchId);
    out.Open("cn").Attribute("id", record.id).Attribute("l", record.folderId).Close();
    out.Close();
}

}  // namespace Tarvik::TestServer::ContactOperations
