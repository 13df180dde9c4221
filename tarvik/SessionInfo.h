#pragma once
// The tokens of one authenticated session, and how a request is executed within it.

#include <optional>
#include <string>
#include <string_view>

#include "xml/Document.h"

namespace Tarvik::Rpc {

class Connection;
class Request;

struct SessionInfo {
    std::optional<std::string> authToken;
    std::optional<std::string> sessionId;
    std::optional<std::string> lifetime;

    // Fills the three tokens from an AuthResponse, with `prefix` "account" or "admin".
    void ReadFrom(const Xml::Document& authResponse, std::string_view prefix);
    // Takes over the renewed session id that an answer carries at `sessionIdPath`, if any.
    void AdoptSessionId(const Xml::Document& response, std::string_view sessionIdPath);
};

struct ExecuteOptions {
    bool stampSession = false;                 // put the session id and auth token in the header
    std::optional<std::string> targetAccount;  // act on this account's mailbox
    bool adminNamespaces = false;              // bind the admin prefix in the answer
    std::string_view sessionIdPath;            // where a renewed session id is found in the answer
};

// Stamps the request as asked, sends it, binds the answer's prefixes, throws the answer's fault
// (CheckFault) and takes over a renewed session id. Throws RpcException or a TarvikException.
Xml::Document ExecuteInSession(Connection& connection, SessionInfo& session, Request& request,
                               const ExecuteOptions& options);

// What the server says about the authenticated account.
struct AccountInfo {
    std::string name;
    bool isAdmin = false;
    bool isDomainAdmin = false;  // never set together with isAdmin
    std::string serverVersion;   // decides how batches address their requests (RequestIdAttribute)
};

// The account information of a GetInfoResponse.
AccountInfo ReadAccountInfo(const Xml::Document& getInfoResponse);

// The text of the first match, or nothing.
std::optional<std::string> SelectText(const Xml::Document& document, std::string_view xpath);
// The text of the first match, or an empty string.
std::string SelectTextOrEmpty(const Xml::Document& document, std::string_view xpath);

}  // namespace Tarvik::Rpc
