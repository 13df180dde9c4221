/*
 * Answers SearchRequest. The query text is parsed into an optional inid folder plus the remaining
 * terms, and then every item of the requested type in the target account is scanned. Messages,
 * CalendarItems and Contacts each check that the term names fit their type and keep the items
 * matching every term. Search checks that the inid folder exists, commits the read transaction and
 * writes one element per hit, filtering by folder only at that point.
 */
#include "testserver/SearchOperations.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <optional>

#include "testserver/Fault.h"

namespace Tarvik::TestServer::SearchOperations {

namespace {

struct Term {
    std::string name;
    std::string value;
};

// When a query holds several inid terms, the last one wins.
struct Query {
    std::optional<int64_t> folderId;
    std::vector<Term> keys;  // everything but inid
};

// One value: quoted with backslash escapes, or bare up to the next blank.
std::string ReadValue(std::string_view text, size_t& pos) {
    std::string value;
    // Inside quotes a backslash makes the next character literal, so "a\"b" reads as a"b. A value
    // that runs to the end of the text without a closing quote is rejected.
    if (pos < text.size() && text[pos] == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
            if (text[pos] == '\\' && pos + 1 < text.size()) {
                ++pos;
            }
            value += text[pos];
        }
        if (pos >= text.size()) {
            throw Faults::InvalidRequest("unterminated quotation in the search query");
        }
        ++pos;
        return value;
    }
    // A bare value stops at the next blank and may be empty, as in "uid: x". In that case "x"
    // becomes the next term and fails for lack of a colon.
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) {
        value += text[pos++];
    }
    return value;
}

Query ParseQuery(std::string_view text) {
    Query query;
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        if (pos >= text.size()) {
            return query;
        }
        // The colon is searched across blanks, so "foo bar:x" gives the term name "foo bar". No
        // type accepts that name.
        size_t colon = text.find(':', pos);
        if (colon == std::string_view::npos || colon == pos) {
            throw Faults::InvalidRequest("search term without name:value in \"" + std::string(text) + "\"");
        }
        Term term{std::string(text.substr(pos, colon - pos)), {}};
        pos = colon + 1;
        term.value = ReadValue(text, pos);
        if (term.name == "inid") {
            // The inid value must be a decimal number; it is never kept as a search key.
            query.folderId = ParseNumber(term.value, "inid");
        } else {
            query.keys.push_back(std::move(term));
        }
    }
}

// Trims surrounding whitespace and then strips one pair of brackets only when both are present: "
// <a@b> " becomes "a@b", while "<a@b" stays as it is.
std::string_view WithoutAngleBrackets(std::string_view id) {
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.front()))) {
        id.remove_prefix(1);
    }
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) {
        id.remove_suffix(1);
    }
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') {
        id = id.substr(1, id.size() - 2);
    }
    return id;
}

// Every non-inid term must carry this name. Repeated terms are allowed, and each must match, so
// two different msgid values find nothing.
void RequireOnly(const Query& query, std::string_view name, std::string_view type) {
    for (const Term& term : query.keys) {
        if (term.name != name) {
            throw Faults::InvalidRequest("search term " + term.name + " does not apply to " + std::string(type));
        }
    }
}

struct Hit {
    int64_t id;
    int64_t folderId;
};

// With no keys the loop leaves `matches` true, so a query of only inid, or an empty query, lists
// every message.
std::vector<Hit> Messages(Store::Transaction& transaction, int64_t accountId, const Query& query) {
    RequireOnly(query, "msgid", "message");
    std::vector<Hit> hits;
    for (const MessageRecord& message : transaction.MessageIds(accountId)) {
        bool matches = true;
        for (const Term& term : query.keys) {
            matches = matches && WithoutAngleBrackets(message.messageId) == WithoutAngleBrackets(term.value);
        }
        if (matches) {
            hits.push_back({message.id, message.folderId});
        }
    }
    return hits;
}

std::vector<Hit> CalendarItems(Store::Transaction& transaction, int64_t accountId, const std::string& kind,
                               const Query& query) {
    RequireOnly(query, "uid", kind);
    std::vector<Hit> hits;
    for (const CalendarRecord& item : transaction.CalendarItems(accountId)) {
        // Appointments and tasks come from the same list and are told apart by kind.
        bool matches = item.kind == kind;
        for (const Term& term : query.keys) {
            matches = matches && item.uid == term.value;
        }
        if (matches) {
            hits.push_back({item.id, item.folderId});
        }
    }
    return hits;
}

std::vector<Hit> Contacts(Store::Transaction& transaction, int64_t accountId, const Query& query) {
    std::vector<Hit> hits;
    for (const ContactRecord& contact : transaction.Contacts(accountId)) {
        // Attributes are stored as JSON text and parsed for each contact. Term names are checked
        // only while a contact is examined, so an account without contacts answers an empty list
        // for any term.
        nlohmann::json attributes = nlohmann::json::parse(contact.attributes);
        bool matches = true;
        for (const Term& term : query.keys) {
            if (term.name.size() < 2 || term.name[0] != '#') {
                throw Faults::InvalidRequest("search term " + term.name + " does not apply to contact");
            }
            auto value = attributes.find(term.name.substr(1));
            // Compares the exact string; an attribute holding a number or any other non-string
            // never matches.
            matches = matches && value != attributes.end() && value->is_string() && *value == term.value;
        }
        if (matches) {
            hits.push_back({contact.id, contact.folderId});
        }
    }
    return hits;
}

}  // namespace

void Search(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    std::string types = RequiredAttribute(request, "types");
    Query query = ParseQuery(RequiredChild(request, "query").Text());
    auto transaction = context.server.store.Begin();
    int64_t accountId = context.target->id;
    // Only the folder's existence is checked here, by the same lookup and fault as ExistingFolder;
    // the folder filter itself is applied when the hits are written.
    if (query.folderId) {
        ExistingFolder(*transaction, *context.target, std::to_string(*query.folderId));
    }
    std::vector<Hit> hits;
    const char* element = nullptr;
    if (types == "message") {
        hits = Messages(*transaction, accountId, query);
        element = "m";
    } else if (types == "appointment") {
        hits = CalendarItems(*transaction, accountId, "appointment", query);
        element = "appt";
    } else if (types == "task") {
        hits = CalendarItems(*transaction, accountId, "task", query);
        element = "task";
    } else if (types == "contact") {
        hits = Contacts(*transaction, accountId, query);
        element = "cn";
    } else {
        throw Faults::InvalidRequest("unknown search type \"" + types + "\"");
    }
    // Commits before writing the response; the transaction has only read.
    transaction->Commit();
    OpenResponse(out, "SearchResponse", MailNs, context.batchId);
    for (const Hit& hit : hits) {
        // The scans returned hits from every folder, and here only those in the inid folder are
        // written.
        if (!query.folderId || hit.folderId == *query.folderId) {
            out.Open(element).Attribute("id", hit.id).Attribute("l", hit.folderId).Close();
        }
    }
    out.Close();
}

}  // namespace Tarvik::TestServer::SearchOperations
