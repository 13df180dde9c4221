/*
 * Builds server searches that find items by their import key within one folder. TypeName and
 * KeyTerm map a SearchType to the search's type attribute and to the query term that holds the
 * key, and Quoted escapes the key. ItemKeyQuery joins these into one query, which SearchRequest
 * wraps in a SearchRequest element. FindItemsByKey sends the request through the Mailbox and
 * collects the numeric ids of the hits.
 */
#include "tarvik/ItemSearch.h"

#include "tarvik/CurlErrors.h"
#include "tarvik/RpcException.h"
#include "tarvik/Vocabulary.h"

namespace Tarvik::Rpc {

namespace {

std::string_view TypeName(SearchType type) {
    switch (type) {
        case SearchType::Message:
            return "message";
        case SearchType::Appointment:
            return "appointment";
        case SearchType::Task:
            return "task";
        case SearchType::Contact:
            return "contact";
    }
    // Reached only for a value outside the enum; it falls back to a message search.
    return "message";
}

std::string KeyTerm(SearchType type) {
    switch (type) {
        case SearchType::Message:
            return "msgid";
        case SearchType::Appointment:
        case SearchType::Task:
            return "uid";
        case SearchType::Contact:
            // Contacts are matched on a custom field, named by prefixing the import-key attribute
            // with "#".
            return "#" + std::string(kImportKeyAttribute);
    }
    return "msgid";
}

// Backslashes and double quotes are escaped: ab"c gives "ab\"c", quotes included.
std::string Quoted(std::string_view value) {
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

SearchRequest::SearchRequest(SearchType type, std::string_view query) {
    Xml::Node search = AppendRequestElement(Names::SearchRequest, Ns::Mail);
    search.SetAttribute(Names::SearchTypes, TypeName(type));
    AppendTextElement(search, Names::Query, query);
    // A Message-ID read from a damaged item may hold control characters the server refuses.
    ReloadWithoutControlCharacters();
}

std::string ItemKeyQuery(SearchType type, int64_t folderId, std::string_view key) {
    // Message type, folder 2 and key <x@y> give: inid:2 msgid:"<x@y>".
    return "inid:" + std::to_string(folderId) + " " + KeyTerm(type) + ":" + Quoted(key);
}

}  // namespace Tarvik::Rpc

namespace Tarvik::Mail {

std::vector<int64_t> FindItemsByKey(Mailbox& mailbox, Rpc::SearchType type, int64_t folderId,
                                    std::string_view key, const Account& account) {
    Rpc::SearchRequest request(type, Rpc::ItemKeyQuery(type, folderId, key));
    Xml::Document response = mailbox.Execute(request, true, account);
    // A response without a SearchResponse element is treated as a bad server answer; an empty
    // SearchResponse gives an empty list.
    if (response.SelectNodes("//mail:SearchResponse").empty()) {
        throw Rpc::RpcException(Rpc::ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
    }
    std::vector<int64_t> ids;
    for (Xml::Node hit : response.SelectNodes("//mail:SearchResponse/*")) {
        // Hits without an id are skipped. stoll throws on an id that is not a number and keeps
        // only the leading digits otherwise.
        if (std::optional<std::string> id = hit.Attribute("id")) {
            ids.push_back(std::stoll(*id));
        }
    }
    return ids;
}

}  // namespace Tarvik::Mail
