/*
 * Dispatches one SOAP request to its operation handler and turns the outcome into an HTTP answer.
 * SoapService::Handle builds a fresh Exchange per request. Exchange parses the envelope, looks the
 * body element up in the operation table, records the operation and account, and consults the test
 * scenario. It then authenticates, resolves the target account, and runs either the handler or,
 * for a BatchRequest, each child in turn. A fault at any step becomes a 500 SOAP fault answer. A
 * scenario can end the exchange early (early_), hold an action until the answer exists (pending_),
 * or mark what the next handler stores as lost (lose_).
 */
#include "testserver/SoapService.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "testserver/AccountOperations.h"
#include "testserver/AdminOperations.h"
#include "testserver/CalendarOperations.h"
#include "testserver/ContactOperations.h"
#include "testserver/Fault.h"
#include "testserver/FolderOperations.h"
#include "testserver/MessageOperations.h"
#include "testserver/Names.h"
#include "testserver/SearchOperations.h"
#include "testserver/SoapMessage.h"

namespace Tarvik::TestServer {

namespace {

// One row of the dispatch table: the body element's namespace and local name, its handler, whether
// a valid auth token is needed, and whether the row is reachable only through the admin service.
struct OperationInfo {
    const char* ns;
    const char* name;
    OperationHandler handler;  // null for BatchRequest
    bool authenticated;
    bool adminOnly;
};

// Built once, on the first call, and kept for the process. AuthRequest appears twice, told apart
// only by namespace. The BatchRequest row has no handler because Exchange runs batches itself.
const std::vector<OperationInfo>& Operations() {
    static const std::vector<OperationInfo> operations = {
        {AccountNs, "AuthRequest", AccountOperations::Auth, false, false},
        {AccountNs, "GetInfoRequest", AccountOperations::GetInfo, true, false},
        {AdminNs, "AuthRequest", AdminOperations::Auth, false, true},
        {AdminNs, "GetAccountRequest", AdminOperations::GetAccount, true, true},
        {AdminNs, "GetDomainRequest", AdminOperations::GetDomain, true, true},
        {MailNs, "GetFolderRequest", FolderOperations::GetFolder, true, false},
        {MailNs, "CreateFolderRequest", FolderOperations::CreateFolder, true, false},
        {MailNs, "GetTagRequest", FolderOperations::GetTag, true, false},
        {MailNs, "CreateTagRequest", FolderOperations::CreateTag, true, false},
        {MailNs, "CreateContactRequest", ContactOperations::CreateContact, true, false},
        {MailNs, "AddMsgRequest", MessageOperations::AddMsg, true, false},
        {MailNs, "SetAppointmentRequest", CalendarOperations::SetAppointment, true, false},
        {MailNs, "SetTaskRequest", CalendarOperations::SetTask, true, false},
        {MailNs, "SearchRequest", SearchOperations::Search, true, false},
        {TarvikNs, "BatchRequest", nullptr, true, false},
    };
    return operations;
}

// A linear search that matches the local name and namespace URI exactly. Rows marked adminOnly are
// skipped unless adminService is set, so an admin request sent to the account service is refused
// as an unknown document. The fault text is "ns:name", or just the name when the element has no
// namespace.
const OperationInfo& FindOperation(const Xml::Node& element, bool adminService) {
    std::string name = element.LocalName();
    std::string ns = element.NamespaceUri();
    for (const OperationInfo& operation : Operations()) {
        if (name == operation.name && ns == operation.ns && (adminService || !operation.adminOnly)) {
            return operation;
        }
    }
    throw Faults::UnknownDocument(ns.empty() ? name : ns + ":" + name);
}

// Lowers the case of at most the first 20 characters, the length of "application/soap+xml", and
// compares them. So "Application/SOAP+XML; charset=utf-8" passes, while a shorter or different
// type fails.
bool IsSoapContentType(std::string_view contentType) {
    std::string lower(contentType.substr(0, 20));
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "application/soap+xml";
}

// The state of one exchange: the request, the record and a scripted action that waits for the
// answer (a close or replacement "after" or "middle").
class Exchange {
  public:
    // The caller owns the record; it is filled in as the exchange proceeds and outlives it.
    Exchange(ServerState& state, bool adminService, RequestRecord& record)
        : state_(state), adminService_(adminService), record_(record) {}

    // Any fault or other exception from Process becomes a fault answer. An early scripted answer
    // replaces whatever was produced. Otherwise a pending action is applied to the finished
    // answer, whether that is a fault or a success.
    HttpAnswer Run(std::string_view contentType, std::string_view body) {
        HttpAnswer answer;
        try {
            answer = Process(contentType, body);
        } catch (const Fault& fault) {
            answer = FaultAnswer(fault);
        } catch (const std::exception& error) {
            answer =
                FaultAnswer(Fault("service.FAILURE", std::string("system failure: ") + error.what(), false));
        }
        if (early_) {
            return *early_;
        }
        return pending_ ? ScriptedAnswer(*pending_, std::move(answer)) : answer;
    }

  private:
    // Always status 500 with the fault wrapped in a SOAP envelope. No batch id is passed, since
    // this is the top-level answer; the record's result becomes the fault code.
    HttpAnswer FaultAnswer(const Fault& fault) {
        record_.result = fault.Code();
        XmlWriter out;
        WriteFault(out, fault, std::nullopt);
        return HttpAnswer{500, "application/soap+xml; charset=utf-8", SoapEnvelope(out.Str()),
                          Disconnect::None};
    }

    // The operation and account are recorded before authentication, so even a refused request
    // leaves a usable record. An empty answer returned here is never sent, because Run then
    // returns early_ instead.
    HttpAnswer Process(std::string_view contentType, std::string_view body) {
        if (!IsSoapContentType(contentType)) {
            throw Faults::InvalidRequest("Content-Type must be application/soap+xml");
        }
        SoapRequest request = ParseSoapRequest(body);
        record_.operation = request.body.LocalName();
        const OperationInfo& operation = FindOperation(request.body, adminService_);
        record_.account = FactsAccount(request, operation);
        // The scenario comes before authentication so that it can also fail the log-on itself.
        if (!ApplyScenario(RequestFacts{record_.operation, record_.account, std::nullopt, body},
                           request.authToken)) {
            return {};
        }
        OperationContext context{state_, adminService_, nullptr, nullptr, std::nullopt};
        // std::exchange consumes the flag, so a Lose action applies to this one request only.
        context.lose = std::exchange(lose_, false);
        Session session;
        // Operations that need no token, the two AuthRequests, run with a null session and target.
        if (operation.authenticated) {
            session = Authenticate(request.authToken);
            context.session = &session;
            context.target = Target(session, request.targetAccount);
        }
        XmlWriter out;
        if (operation.handler != nullptr) {
            operation.handler(context, request.body, out);
        } else if (!RunBatch(context, request.body, out)) {
            return {};
        }
        record_.result = "ok";
        return HttpAnswer{200, "application/soap+xml; charset=utf-8", SoapEnvelope(out.Str()),
                          Disconnect::None};
    }

    // The account a scenario rule compares with: the one acted on, or the one logging on.
    std::string FactsAccount(const SoapRequest& request, const OperationInfo& operation) const {
        if (request.targetAccount) {
            return state_.directory.Qualified(*request.targetAccount);
        }
        // A log-on request names its account in the body: <name> under the admin namespace,
        // <account> otherwise.
        if (!operation.authenticated) {
            Xml::Node name =
                request.body.ChildElement(std::string_view(operation.ns) == AdminNs ? "name" : "account");
            return state_.directory.Qualified(name.Text());
        }
        // An expired token still yields its account, so a rule can match it. A missing or unknown
        // token gives the empty string.
        Session session;
        TokenState token = state_.sessions.Check(request.authToken, session);
        return token == TokenState::Valid || token == TokenState::Expired ? session.account->name : "";
    }

    // Applies what the scenario says for one request. Returns false when the exchange ends here
    // with a scripted answer (in early_); throws the scripted fault; delays; keeps an action that
    // must wait for the answer in pending_.
    bool ApplyScenario(const RequestFacts& facts, const std::string& authToken) {
        std::optional<ScenarioAction> action = ConsultScenario(state_.scenario, facts, record_);
        if (!action) {
            return true;
        }
        // Fault and ExpireSession throw, and Run turns them into fault answers; ExpireSession
        // first expires the token so later requests with it fail too. Lose only flags the next
        // handler. Every other kind goes on to the timing check.
        switch (action->kind) {
            case ActionKind::Fault:
                throw Fault(action->code, action->reason);
            case ActionKind::ExpireSession:
                state_.sessions.Expire(authToken);
                throw Faults::AuthExpired();
            case ActionKind::Lose:
                lose_ = true;
                return true;
            default:
                break;
        }
        // Timing::Before ends the exchange without running the handler. The record then says
        // "dropped" for a close and "scripted answer" for anything else.
        if (action->when == Timing::Before) {
            record_.result = action->kind == ActionKind::Close ? "dropped" : "scripted answer";
            early_ = ScriptedAnswer(*action, HttpAnswer{});
            return false;
        }
        // Only the first waiting action is kept, so in a batch a later child's waiting action is
        // ignored.
        if (!pending_) {
            pending_ = action;
        }
        return true;
    }

    // Missing and unknown tokens both give AuthRequired, and an expired one gives AuthExpired. A
    // valid account token is still refused on the admin service.
    Session Authenticate(const std::string& token) const {
        Session session;
        switch (state_.sessions.Check(token, session)) {
            case TokenState::Missing:
            case TokenState::Unknown:
                throw Faults::AuthRequired();
            case TokenState::Expired:
                throw Faults::AuthExpired();
            case TokenState::Valid:
                break;
        }
        if (adminService_ && !session.admin) {
            throw Faults::PermDenied("the admin service needs an admin auth token");
        }
        return session;
    }

    // The account a request acts on. Acting for another account needs an administrator's admin
    // session; a domain administrator may act only inside its own domain.
    const Account* Target(const Session& session, const std::optional<std::string>& targetName) const {
        if (!targetName) {
            return session.account;
        }
        std::string name = state_.directory.Qualified(*targetName);
        const Account& actor = *session.account;
        // Naming oneself, compared after case folding, needs no rights.
        if (FoldCase(name) == FoldCase(actor.name)) {
            return &actor;
        }
        std::string domain = name.substr(name.find('@') + 1);
        bool allowed = session.admin &&
                       (actor.admin || (actor.domainAdmin && FoldCase(domain) == FoldCase(actor.domain)));
        if (!allowed) {
            throw Faults::PermDenied("can not access account " + name);
        }
        // Rights are checked before existence, so a caller without rights gets PermDenied whether
        // or not the account exists.
        const Account* target = state_.directory.FindAccount(name);
        if (target == nullptr) {
            throw Faults::NoSuchAccount(name);
        }
        return target;
    }

    // Runs the requests of a batch in order; false when a scripted answer ends the exchange early.
    bool RunBatch(OperationContext& context, const Xml::Node& batch, XmlWriter& out) {
        // Children carry "requestId" for server version 5 and later, and "id" before that.
        const std::string idAttribute = BatchIdAttribute(state_.config.serverVersion);
        std::vector<Xml::Node> requests = batch.ChildElements();
        std::set<std::string> ids;
        // All ids are checked before any child runs. A missing, empty or repeated id therefore
        // refuses the whole batch, with nothing written or executed.
        for (const Xml::Node& request : requests) {
            std::optional<std::string> id = request.Attribute(idAttribute);
            if (!id || id->empty() || !ids.insert(*id).second) {
                throw Faults::InvalidRequest("every request of a batch needs its own " + idAttribute +
                                             " attribute");
            }
        }
        OpenResponse(out, "BatchResponse", TarvikNs, std::nullopt);
        for (const Xml::Node& request : requests) {
            std::string id = *request.Attribute(idAttribute);
            RequestRecord::Child child{request.LocalName(), id, "ok"};
            // Each child gets its own copy of the context, sharing session and target, plus the
            // attribute and id its answer must echo.
            OperationContext childContext = context;
            childContext.batchId = std::make_pair(idAttribute, id);
            XmlWriter childOut;
            try {
                // A scripted fault thrown here is caught below and becomes this child's fault, so
                // the batch continues. Only an early scripted answer ends the exchange, and the
                // child is recorded first.
                if (!ApplyScenario(RequestFacts{child.operation, record_.account, id},
                                   SessionToken(context))) {
                    record_.children.push_back(child);
                    return false;
                }
                // A Lose for this child or for the whole batch marks the child's stores as lost.
                childContext.lose = context.lose || std::exchange(lose_, false);
                const OperationInfo& operation = FindOperation(request, adminService_);
                if (operation.handler == nullptr) {
                    throw Faults::InvalidRequest("a batch cannot hold a BatchRequest");
                }
                operation.handler(childContext, request, childOut);
            } catch (const Fault& fault) {
                // Any partial output of the failed child is discarded, so its answer holds only
                // the fault, tagged with its batch id.
                childOut = XmlWriter();
                WriteFault(childOut, fault, childContext.batchId);
                child.result = fault.Code();
            } catch (const std::exception& error) {
                Fault fault("service.FAILURE", std::string("system failure: ") + error.what(), false);
                childOut = XmlWriter();
                WriteFault(childOut, fault, childContext.batchId);
                child.result = fault.Code();
            }
            // Child answers appear inside BatchResponse in request order.
            out.Raw(childOut.Str());
            record_.children.push_back(child);
        }
        out.Close();
        return true;
    }

    // Empty when the context has no session.
    static std::string SessionToken(const OperationContext& context) {
        return context.session != nullptr ? context.session->token : std::string();
    }

    ServerState& state_;
    bool adminService_;
    RequestRecord& record_;
    std::optional<HttpAnswer> early_;
    std::optional<ScenarioAction> pending_;
    bool lose_ = false;  // a scenario said to lose what the request about to run stores
};

}  // namespace

// Reads the leading number of the version: "5.0" or "8.7.1" gives 5 or 8 and so "requestId". "4.5"
// gives "id", as does a version with no leading number, which strtod reads as 0.
const char* BatchIdAttribute(const std::string& serverVersion) {
    return std::strtod(serverVersion.c_str(), nullptr) >= 5 ? "requestId" : "id";
}

// A new Exchange per request, so early, pending and lose state never carries over between
// requests.
HttpAnswer SoapService::Handle(bool adminService, std::string_view contentType, std::string_view body,
                               RequestRecord& record) {
    return Exchange(state_, adminService, record).Run(contentType, body);
}

}  // namespace Tarvik::TestServer
