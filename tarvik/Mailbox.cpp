/*
 * Wraps one server account: Authenticate fills the session and account information that later
 * calls stamp into their requests. Each single operation builds a request, runs it through Execute
 * and reads the new id from the answer, or throws a localized TarvikException when the id is
 * missing. In batch mode, contact and message creation only queue the request under a running
 * request id. After ExecuteBatchRequest, the Get...Result methods pick each item's id or fault out
 * of the batch answer by that request id. ExecuteElsewhere lets another thread execute on its own
 * connection while the mailbox keeps its session.
 */
#include "tarvik/Mailbox.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>

#include "base/Utf8.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/AccountRequests.h"
#include "tarvik/DumpFiles.h"
#include "tarvik/MessageStream.h"
#include "tarvik/TarvikException.h"
#include "tarvik/Upload.h"

namespace Tarvik::Mail {

namespace {

[[noreturn]] void ThrowMissing(std::string_view key, std::string_view code) {
    // The key is looked up as localized text for the message; the code is passed through
    // unchanged.
    throw TarvikException(LookupText(key), std::string(code));
}

// The "id" attribute of the first match of `xpath`, or nothing.
std::optional<int64_t> SelectId(const Xml::Document& document, const std::string& xpath) {
    std::optional<std::string> id = document.SelectSingleNode(xpath).Attribute("id");
    // A missing node or missing "id" attribute gives nothing, which callers turn into their own
    // "no id returned" error.
    return id ? std::optional<int64_t>(ParseDecimal(id)) : std::nullopt;
}

struct ResultKind {
    std::string_view response;
    std::string_view result;
    std::string_view missingKey;
    std::string_view missingCode;
};

int64_t GetResult(const Xml::Document& response, std::string_view attribute, int64_t requestId,
                  const ResultKind& kind) {
    // With attribute "x" and requestId 5, the selector is [@x="5"], so the search below becomes
    // //mail:AddMsgResponse[@x="5"]//mail:m.
    std::string selector = fmt::format("[@{}=\"{}\"]", attribute, requestId);
    if (std::optional<int64_t> id =
            SelectId(response, fmt::format("//mail:{}{}//mail:{}", kind.response, selector, kind.result))) {
        return *id;
    }
    std::optional<std::string> reason = Rpc::SelectText(response, "//soap:Fault" + selector + "//soap:Text");
    std::optional<std::string> code = Rpc::SelectText(response, "//soap:Fault" + selector + "//l:Code");
    // A fault is used only when both its text and its code are present; otherwise the generic
    // missing-id error is thrown.
    if (reason && code) {
        throw TarvikException(*reason, *code);
    }
    ThrowMissing(kind.missingKey, kind.missingCode);
}

std::string AfterFirstAt(std::string_view text) {
    size_t at = text.find('@');
    // Everything after the first "@": "a@b@c" gives "b@c", and text without "@" gives an empty
    // string.
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

}  // namespace

Mailbox::Mailbox(Rpc::ConnectionOptions options) : connection_(std::move(options)) {}

Mailbox::~Mailbox() = default;

Rpc::ExecuteOptions Mailbox::ExecuteOptionsFor(bool stampSession, const Account& account) const {
    return {.stampSession = stampSession,
            .targetAccount = account,
            .adminNamespaces = AdministrativeMode(),
            .sessionIdPath = SessionIdPath()};
}

std::string_view Mailbox::SessionIdPath() const {
    return AdministrativeMode() ? "//admin:sessionId" : "//account:sessionId";
}

Xml::Document Mailbox::Execute(Rpc::Request& request, bool stampSession, const Account& account) {
    return Rpc::ExecuteInSession(connection_, session_, request, ExecuteOptionsFor(stampSession, account));
}

std::function<Xml::Document(Rpc::Connection&)> Mailbox::ExecuteElsewhere(Rpc::Request& request,
                                                                         const Account& account) const {
    // The request is captured by reference, so it must outlive the call. The session is a copy
    // that the mutable lambda may update, so the mailbox's own session stays as it was until
    // AdoptSession.
    return [&request, session = session_,
            options = ExecuteOptionsFor(true, account)](Rpc::Connection& connection) mutable {
        return Rpc::ExecuteInSession(connection, session, request, options);
    };
}

void Mailbox::AdoptSession(const Xml::Document& response) {
    session_.AdoptSessionId(response, SessionIdPath());
}

bool Mailbox::Authenticate(std::string_view user, std::string_view password) {
    // Only the first call stores credentials; later calls, including those from ReLogon, leave
    // them as they are.
    if (!user_) {
        user_ = std::string(user);
        password_ = std::string(password);
    }
    bool admin = AdministrativeMode();
    std::unique_ptr<Rpc::Request> request;
    if (admin) {
        request = std::make_unique<Rpc::AdminAuthRequest>(user, password);
    } else {
        request = std::make_unique<Rpc::AuthRequest>(user, password);
    }
    // Sent without a session stamp, since no session exists before the logon answer.
    Xml::Document response = Execute(*request, false, std::nullopt);
    // Cleared before reading, so no field of an earlier session survives when the new answer lacks
    // it.
    session_ = {};
    session_.ReadFrom(response, admin ? "admin" : "account");
    // Runs with the new session before the token is checked, so a logon without a token still
    // reads account information.
    ReadAccountInfo();
    return session_.authToken && !session_.authToken->empty();
}

bool Mailbox::ReLogon() {
    if (!user_) {
        return false;
    }
    // Local copies, so the views handed to Authenticate point to these strings rather than to the
    // members.
    std::string user = *user_;
    std::string password = *password_;
    return Authenticate(user, password);
}

void Mailbox::ReadAccountInfo() {
    Rpc::GetInfoRequest request;
    Xml::Document response = Execute(request, true, std::nullopt);
    info_ = Rpc::ReadAccountInfo(response);
    int64_t used = ParseDecimal(Rpc::SelectText(response, "//account:used"));
    quotaRemaining_ = 0;
    for (Xml::Node attribute : response.SelectNodes("//account:attrs/account:attr")) {
        if (attribute.Attribute("name") == "tarvikMailQuota") {
            int64_t quota = ParseDecimal(attribute.Text());
            // Only the first quota attribute counts. A quota of 0, or no attribute at all, gives
            // 0; with quota 1000, a use of 400 gives 600, and a use of 1000 or more gives -1.
            quotaRemaining_ = quota == 0 ? 0 : used >= quota ? -1 : quota - used;
            break;
        }
    }
}

std::unique_ptr<FolderInfo> Mailbox::GetRootFolder(const Account& account) {
    Rpc::GetFolderRequest request;
    // Shared, so the parsed FolderInfo and folders later found from it with FindChildFolder can
    // keep using the nodes of this document.
    auto response = std::make_shared<const Xml::Document>(Execute(request, true, account));
    Xml::Node root = response->SelectSingleNode("//mail:folder");
    return FolderInfo::Parse(response, root);
}

std::map<int64_t, FolderCount> Mailbox::GetFolderCounts(const Account& account) {
    Rpc::GetFolderRequest request;
    return FolderCounts(Execute(request, true, account));
}

std::unique_ptr<FolderInfo> Mailbox::FindChildFolder(const FolderInfo& folder, int64_t parentId,
                                                     std::string_view name) {
    if (!folder.node) {
        LogLine("NULL folder node for folder %.*s: skipping", static_cast<int>(name.size()), name.data());
        return nullptr;
    }
    // An XPath beginning with "//" searches the whole answer, not only below folder.node; the
    // first folder whose name matches is returned.
    for (Xml::Node child : folder.node.SelectNodes(fmt::format("//mail:folder[@l=\"{}\"]", parentId))) {
        std::optional<std::string> childName = child.Attribute("name");
        if (childName && Utf8::EqualIgnoringCase(*childName, name)) {
            return FolderInfo::Parse(folder.response, child);
        }
    }
    return nullptr;
}

int64_t Mailbox::CreateFolder(std::string_view name, int64_t parentId, int kind, const Account& account) {
    Rpc::CreateFolderRequest request(name, parentId, kind);
    Xml::Document response = Execute(request, true, account);
    if (std::optional<int64_t> id = SelectId(response, "//mail:folder")) {
        return *id;
    }
    ThrowMissing("ERR_NO_FOLDER_ID_RETURNED", "folder not created");
}

TagList Mailbox::GetTags(const Account& account) {
    Rpc::GetTagRequest request;
    Xml::Document response = Execute(request, true, account);
    TagList tags;
    for (Xml::Node node : response.SelectNodes("//mail:tag")) {
        std::optional<std::string> id = node.Attribute("id");
        // A tag without a name gets an empty name, and one without an id gets -1.
        tags.push_back({node.Attribute("name").value_or(""), id ? ParseDecimal(id) : -1});
    }
    return tags;
}

int64_t Mailbox::CreateTag(std::string_view name, int32_t color, const Account& account) {
    Rpc::CreateTagRequest request(name, color);
    Xml::Document response = Execute(request, true, account);
    if (std::optional<int64_t> id = SelectId(response, "//mail:tag")) {
        return *id;
    }
    ThrowMissing("ERR_NO_TAGID_RETURNED", "tag not created");
}

int64_t Mailbox::Queue(Rpc::Request& request) {
    // The request id is the counter before it is incremented. StartBatch does not reset the
    // counter, so ids keep rising across batches. The result of AppendRequest is not checked here.
    batch_->AppendRequest(request, requestCounter_);
    return requestCounter_++;
}

int64_t Mailbox::CreateContact(const Rpc::ContactAttributes& attributes, int64_t folderId,
                               const Rpc::TagIds& tagIds, const Account& account) {
    Rpc::CreateContactRequest request(attributes, folderId, tagIds);
    if (batchMode_) {
        // The account is not used when queueing; the batch runs for the account given to
        // ExecuteBatchRequest.
        return Queue(request);
    }
    Xml::Document response = Execute(request, true, account);
    if (std::optional<int64_t> id = SelectId(response, "//mail:cn")) {
        return *id;
    }
    ThrowMissing("ERR_NO_CONTACT_ID_RETURNED", "contact_id_not_returned");
}

int64_t Mailbox::AddMessage(const tvk::ByteSource& message, int64_t folderId, std::string_view flags,
                            const Rpc::TagIds& tagIds, uint64_t fileTime, const Account& account) {
    // The message is uploaded first; the add request then refers to it only by the token the
    // upload returned.
    return AddUploadedMessage(UploadWithRelogon(*this, message), message, folderId, flags, tagIds, fileTime,
                              account);
}

int64_t Mailbox::AddUploadedMessage(const std::optional<std::string>& token, const tvk::ByteSource& message,
                                    int64_t folderId, std::string_view flags, const Rpc::TagIds& tagIds,
                                    uint64_t fileTime, const Account& account) {
    if (!token) {
        ThrowMissing("ERR_NO_UPLOAD_TOKAN_RETURNED", "message not added");
    }
    Rpc::AddMessageRequest request(*token, folderId, flags, tagIds, fileTime);
    if (connection_.Options().messageLogging) {
        // A failed copy is only logged, so keeping copies never stops a message from being added.
        try {
            DumpMessage(*token, message);
        } catch (const std::exception&) {
            LogLine("message could not be dumped.");
        }
    }
    if (batchMode_) {
        return Queue(request);
    }
    Xml::Document response = Execute(request, true, account);
    if (std::optional<int64_t> id = SelectId(response, "//mail:m")) {
        return *id;
    }
    ThrowMissing("ERR_NO_MSGID_RETURNED", "message not added");
}

void Mailbox::DumpMessage(std::string_view uploadToken, const tvk::ByteSource& message) {
    std::string name = Util::DumpFileName(uploadToken);
    std::optional<std::string> path =
        Util::WorkDirectoryPath(connection_.Options().workDirectory, name + ".eml");
    if (!path) {
        // The token's name is recorded even when no copy could be written.
        DumpedMessages.insert(name);
        return;
    }
    Util::DumpFile file(*path);
    if (!file.IsOpen()) {
        DumpedMessages.insert(name);
        return;
    }
    // The name created, which differs from the token's when an earlier run left a copy of that name.
    DumpedMessages.insert(std::filesystem::path(file.Path()).stem().string());
    uint64_t size = message.Size();
    LogLine("Mailbox::DumpMessage:MimeLen:%llu", static_cast<unsigned long long>(size));
    std::string piece(64 * 1024, '\0');
    // Copies in 64 KiB pieces. A read of 0 bytes before the size is reached counts as failure and
    // ends the loop, and a partial file stays behind.
    for (uint64_t offset = 0; offset < size;) {
        size_t got = message.ReadAt(offset, piece.data(), piece.size());
        if (got == 0 || !file.Write(std::string_view(piece.data(), got))) {
            LogLine("message could not be dumped.");
            return;
        }
        offset += got;
    }
}

void Mailbox::StartBatch() {
    batchMode_ = true;
    batch_ = std::make_unique<Rpc::BatchRequest>(RequestIdAttribute());
    // The previous executed batch stops being readable once a new batch starts.
    executedBatch_.reset();
}

int64_t Mailbox::AddToBatch(Rpc::Request& request) {
    // A nonzero result from AppendRequest counts as failure; the counter then stays where it was,
    // so the next request reuses the id.
    if (!batch_ || batch_->AppendRequest(request, requestCounter_) != 0) {
        return -1;
    }
    return requestCounter_++;
}

std::unique_ptr<Rpc::BatchRequest> Mailbox::TakeBatch() {
    std::unique_ptr<Rpc::BatchRequest> taken = std::move(batch_);
    // Batch mode stays on, and the requests that follow go into the fresh batch.
    StartBatch();
    return taken;
}

Xml::Document Mailbox::ExecuteBatchRequest(const Account& account) {
    if (!batch_) {
        batchMode_ = false;
        throw TarvikException("no batch request exists", "ExecuteBatchRequest failed");
    }
    // If Execute throws, the lines below do not run, so the batch and batch mode both stay as they
    // were.
    Xml::Document response = Execute(*batch_, true, account);
    batchMode_ = false;
    executedBatch_ = std::move(batch_);
    return response;
}

bool Mailbox::HasFault(const Xml::Document& response) {
    // Any fault anywhere counts, including the fault of a single item in a batch answer.
    return !response.SelectNodes("//soap:Fault").empty();
}

std::string_view Mailbox::RequestIdAttribute() const {
    return Rpc::RequestIdAttribute(info_.serverVersion);
}

int64_t Mailbox::GetAddMsgResult(const Xml::Document& response, int64_t requestId) const {
    return GetResult(response, RequestIdAttribute(), requestId,
                     {"AddMsgResponse", "m", "ERR_NO_MSGID_RETURNED", "message not added"});
}

int64_t Mailbox::GetCreateContactResult(const Xml::Document& response, int64_t requestId) const {
    return GetResult(
        response, RequestIdAttribute(), requestId,
        {"CreateContactResponse", "cn", "ERR_NO_CONTACT_ID_RETURNED", "contact_id_not_returned"});
}

int64_t Mailbox::GetSetAppointmentResult(const Xml::Document& response, int64_t requestId) const {
    // Appointment and task answers carry the new id on a mail:default element inside their
    // response.
    return GetResult(response, RequestIdAttribute(), requestId,
                     {"SetAppointmentResponse", "default", "ERR_NO_MSGID_RETURNED", "message not added"});
}

int64_t Mailbox::GetSetTaskResult(const Xml::Document& response, int64_t requestId) const {
    return GetResult(response, RequestIdAttribute(), requestId,
                     {"SetTaskResponse", "default", "ERR_NO_MSGID_RETURNED", "message not added"});
}

std::string Mailbox::DomainOf(std::string_view user) const {
    // The user's own domain comes first; the account name is used only when the user has no "@".
    if (user.find('@') != std::string_view::npos) {
        return AfterFirstAt(user);
    }
    return AfterFirstAt(info_.name);
}

}  // namespace Tarvik::Mail
