/*
 * Keeps one process-wide AdminSession in a function-local static and runs admin requests through
 * it. Open destroys any previous session before building the new one, with administrative mode
 * forced on. AdminExecute sends a request through Rpc::ExecuteInSession with the admin namespaces
 * and the account namespace's session id path. AdminAuthenticate sends its request with
 * stampSession false and stores the session read from the answer. The requests after it, GetInfo,
 * GetAccount and GetDomain, pass stampSession true.
 */
#include "tarvik/AdminSession.h"

#include "runtime/Log.h"
#include "tarvik/AccountRequests.h"

namespace Tarvik::Admin {

namespace {

std::unique_ptr<AdminSession>& CurrentSession() {
    static std::unique_ptr<AdminSession> session;
    return session;
}

}  // namespace

AdminSession& AdminSession::Open(Rpc::ConnectionOptions options) {
    // The old session is destroyed before the new one is built, so two never exist at once.
    CurrentSession().reset();
    options.administrativeMode = true;
    CurrentSession().reset(new AdminSession(std::move(options)));
    return *CurrentSession();
}

AdminSession* AdminSession::Current() {
    return CurrentSession().get();
}

AdminSession::AdminSession(Rpc::ConnectionOptions options) : connection_(std::move(options)) {}

Xml::Document AdminSession::AdminExecute(Rpc::Request& request, bool stampSession) {
    return Rpc::ExecuteInSession(connection_, session_, request,
                                 {.stampSession = stampSession,
                                  .targetAccount = std::nullopt,
                                  .adminNamespaces = true,
                                  .sessionIdPath = "//account:sessionId"});
}

bool AdminSession::AdminAuthenticate(std::string_view user, std::string_view password) {
    Rpc::AdminAuthRequest auth(user, password);
    Xml::Document response = AdminExecute(auth, false);
    // Cleared first, so that no field of an earlier logon survives when the new answer lacks it.
    session_ = {};
    session_.ReadFrom(response, "admin");

    Rpc::GetInfoRequest info;
    info_ = Rpc::ReadAccountInfo(AdminExecute(info, true));
    // info_ is read even when no token came back; only a non-empty token counts as success.
    return session_.authToken && !session_.authToken->empty();
}

std::unique_ptr<Account> AdminSession::GetAdminAccount(std::string_view name) {
    Rpc::GetAccountRequest request(name);
    Xml::Document response = AdminExecute(request, true);
    auto account = std::make_unique<Account>();
    // The account element of the response body; name and id stay empty when the attributes are
    // absent.
    Xml::Node element = response.SelectSingleNode("/soap:Envelope/soap:Body/*/admin:account");
    account->name = element.Attribute("name");
    account->id = element.Attribute("id");
    for (Xml::Node attribute : response.SelectNodes("/soap:Envelope/soap:Body/*/admin:account/admin:a")) {
        std::string attributeName = attribute.Attribute("n").value_or("");
        Xml::Node value = attribute.FirstChild();
        if (value.IsText()) {
            // emplace keeps the first value of a repeated attribute name, and an attribute without
            // "n" is stored under "".
            account->attributes.emplace(attributeName, value.Text());
        } else {
            // An attribute whose first child is not a text node is logged and left out of the map.
            LogLine("Unable to fetch value for %s", attributeName.c_str());
        }
    }
    return account;
}

std::string AdminSession::GetDomainPublicHostname(std::string_view domain) {
    Rpc::GetDomainRequest request(domain);
    Xml::Document response = AdminExecute(request, true);
    std::string hostName;
    for (Xml::Node attribute : response.SelectNodes("/soap:Envelope/soap:Body/*/admin:domain/admin:a")) {
        if (attribute.Attribute("n") == "tarvikPublicServiceHostname") {
            // Each match overwrites the one before, so the last listed host name wins.
            hostName = attribute.Text();
        }
    }
    return hostName;
}

}  // namespace Tarvik::Admin
