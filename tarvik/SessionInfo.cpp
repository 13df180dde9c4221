/*
 * Reads session tokens and account details out of parsed server answers by XPath, and runs one
 * request inside a session. Running a request stamps it, sends it, binds the response prefixes,
 * raises any fault and keeps a renewed session id. The selections use prefixes, so they match only
 * after the document's selection namespaces are bound.
 */
#include "tarvik/SessionInfo.h"

#include "tarvik/CheckFault.h"
#include "tarvik/Connection.h"
#include "tarvik/Request.h"
#include "tarvik/Vocabulary.h"

namespace Tarvik::Rpc {

std::optional<std::string> SelectText(const Xml::Document& document, std::string_view xpath) {
    Xml::Node node = document.SelectSingleNode(xpath);
    // A matched element without text yields an empty string, not nothing; only a missing match
    // gives nullopt.
    return node ? std::optional<std::string>(node.Text()) : std::nullopt;
}

std::string SelectTextOrEmpty(const Xml::Document& document, std::string_view xpath) {
    return SelectText(document, xpath).value_or("");
}

namespace {

bool IsTrue(const std::optional<std::string>& text) {
    if (!text || text->size() != 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        // Setting bit 0x20 lowers ASCII capitals, so "TRUE" and "True" count; text of another
        // length, such as " true", does not.
        if (((*text)[i] | 0x20) != "true"[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

AccountInfo ReadAccountInfo(const Xml::Document& getInfoResponse) {
    AccountInfo info;
    info.name = SelectTextOrEmpty(getInfoResponse, "//account:name");
    info.isAdmin = IsTrue(SelectText(getInfoResponse, "//account:attr[@name=\"tarvikIsAdminAccount\"]"));
    // Read only for non-admins, which keeps the two flags from both being set.
    info.isDomainAdmin =
        !info.isAdmin &&
        IsTrue(SelectText(getInfoResponse, "//account:attr[@name=\"tarvikIsDomainAdminAccount\"]"));
    info.serverVersion = SelectTextOrEmpty(getInfoResponse, "//account:version");
    return info;
}

void SessionInfo::ReadFrom(const Xml::Document& authResponse, std::string_view prefix) {
    std::string base = "//" + std::string(prefix) + ":";
    // With prefix "account" the paths are "//account:authToken" and so on; a missing element
    // resets that token to nothing.
    authToken = SelectText(authResponse, base + "authToken");
    lifetime = SelectText(authResponse, base + "lifetime");
    sessionId = SelectText(authResponse, base + "sessionId");
}

void SessionInfo::AdoptSessionId(const Xml::Document& response, std::string_view sessionIdPath) {
    std::optional<std::string> renewed = SelectText(response, sessionIdPath);
    // An absent or empty id keeps the current one.
    if (renewed && !renewed->empty()) {
        sessionId = renewed;
    }
}

Xml::Document ExecuteInSession(Connection& connection, SessionInfo& session, Request& request,
                               const ExecuteOptions& options) {
    if (options.stampSession) {
        request.SetSessionId(session.sessionId);
        request.SetAuthToken(session.authToken);
    }
    request.SetTargetAccount(options.targetAccount);
    Xml::Document response = connection.ExecuteAndParse(request);
    // Bound before CheckFault and AdoptSessionId, whose paths rely on the prefixes.
    response.SetSelectionNamespaces(ResponseNamespaces(options.adminNamespaces));
    // Throws before the session id is adopted, so a faulting answer leaves the session unchanged.
    Tarvik::CheckFault(response);
    session.AdoptSessionId(response, options.sessionIdPath);
    return response;
}

}  // namespace Tarvik::Rpc
