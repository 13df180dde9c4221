#pragma once
// One account on the server: logon and session, account information (administrator flags, server
// version, quota), folders, tags, contacts, messages, and batches of requests with their per-item
// results. Every operation builds a request, executes it over the mailbox's connection, turns a
// fault into its exception and reads its result. Used by one thread at a time.
//
// Operations that take `account` act on that account's mailbox (administrative mode); nothing means
// the authenticated account itself.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/ByteSource.h"

#include "tarvik/BatchRequest.h"
#include "tarvik/Connection.h"
#include "tarvik/FolderInfo.h"
#include "tarvik/MailRequests.h"
#include "tarvik/SessionInfo.h"

namespace Tarvik::Mail {

using Account = std::optional<std::string>;

class Mailbox {
  public:
    explicit Mailbox(Rpc::ConnectionOptions options);
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Executes a request, optionally stamped with the session, and returns the answer after
    // throwing its fault. Throws RpcException or a TarvikException.
    Xml::Document Execute(Rpc::Request& request, bool stampSession, const Account& account);
    // Execute of `request` stamped with the session as it is now, over a connection that another
    // thread gives (ConnectionWorkers.h); it touches nothing of the mailbox. AdoptSession then takes
    // over the renewed session id that its answer may carry.
    std::function<Xml::Document(Rpc::Connection&)> ExecuteElsewhere(Rpc::Request& request,
                                                                    const Account& account) const;
    void AdoptSession(const Xml::Document& response);

    // Logs on (an administrator on the admin service when the options ask for administrative mode)
    // and reads the account information. True when the server gave an auth token. The first call's
    // credentials are kept for ReLogon.
    bool Authenticate(std::string_view user, std::string_view password);
    bool ReLogon();
    // Reads Info() and QuotaRemaining().
    void ReadAccountInfo();

    std::unique_ptr<FolderInfo> GetRootFolder(const Account& account);
    // Every folder of the account with its path and the number of items the server says it holds.
    std::map<int64_t, FolderCount> GetFolderCounts(const Account& account);
    // A folder of the same answer as `folder` whose parent is `parentId` and whose name equals `name`
    // without regard to case; nothing when there is none.
    std::unique_ptr<FolderInfo> FindChildFolder(const FolderInfo& folder, int64_t parentId,
                                                std::string_view name);
    int64_t CreateFolder(std::string_view name, int64_t parentId, int kind, const Account& account);
    TagList GetTags(const Account& account);
    int64_t CreateTag(std::string_view name, int32_t color, const Account& account);

    // In batch mode these queue the request and return its request id; otherwise they return the
    // new item's id.
    int64_t CreateContact(const Rpc::ContactAttributes& attributes, int64_t folderId,
                          const Rpc::TagIds& tagIds, const Account& account);
    int64_t AddMessage(const tvk::ByteSource& message, int64_t folderId, std::string_view flags,
                       const Rpc::TagIds& tagIds, uint64_t fileTime, const Account& account);
    // AddMessage for a message uploaded elsewhere (UploadOn): `token` is what its upload gave.
    // Without a token it throws the TarvikException that AddMessage throws for a failed upload.
    int64_t AddUploadedMessage(const std::optional<std::string>& token, const tvk::ByteSource& message,
                               int64_t folderId, std::string_view flags, const Rpc::TagIds& tagIds,
                               uint64_t fileTime, const Account& account);
    // Keeps a copy of an uploaded message in the work directory as <DumpFileName(token)>.eml and
    // records the name in DumpedMessages.
    void DumpMessage(std::string_view uploadToken, const tvk::ByteSource& message);

    void StartBatch();
    // The current batch, handed over to be sent elsewhere; a new one is started.
    std::unique_ptr<Rpc::BatchRequest> TakeBatch();
    // Queues a request built elsewhere (appointments, tasks); its request id, or -1 on failure.
    int64_t AddToBatch(Rpc::Request& request);
    bool InBatchMode() const { return batchMode_; }
    // Sends the batch and ends batch mode. The executed batch stays readable through ExecutedBatch()
    // until the next StartBatch (its document is dumped when items failed). A batch that could not be
    // sent stays pending, so it can be sent again after a new logon.
    Xml::Document ExecuteBatchRequest(const Account& account);
    const Rpc::BatchRequest* ExecutedBatch() const { return executedBatch_.get(); }
    static bool HasFault(const Xml::Document& response);

    // Per-item results of a batch answer of this mailbox's server: the new item's id, or a
    // TarvikException with the item's fault (or a "no id returned" text).
    int64_t GetAddMsgResult(const Xml::Document& response, int64_t requestId) const;
    int64_t GetCreateContactResult(const Xml::Document& response, int64_t requestId) const;
    int64_t GetSetAppointmentResult(const Xml::Document& response, int64_t requestId) const;
    int64_t GetSetTaskResult(const Xml::Document& response, int64_t requestId) const;
    // How this mailbox's batches tag their requests (from the server version read at logon).
    std::string_view RequestIdAttribute() const;

    // The domain of `user` (after its first "@"), else of the account name the server reported.
    std::string DomainOf(std::string_view user) const;

    Rpc::Connection& Connection() { return connection_; }
    const Rpc::SessionInfo& Session() const { return session_; }
    const std::string& AccountName() const { return info_.name; }
    // The account information read at the last logon.
    const Rpc::AccountInfo& Info() const { return info_; }
    int64_t QuotaRemaining() const { return quotaRemaining_; }
    int64_t RequestCounter() const { return requestCounter_; }

    // File names (without ".eml") of the messages DumpMessage kept; the batch code deletes them once
    // their batch succeeded.
    std::set<std::string> DumpedMessages;

  private:
    int64_t Queue(Rpc::Request& request);
    Rpc::ExecuteOptions ExecuteOptionsFor(bool stampSession, const Account& account) const;
    // Where the answers of this mailbox's service carry a renewed session id.
    std::string_view SessionIdPath() const;
    bool AdministrativeMode() const { return connection_.Options().administrativeMode; }

    Rpc::Connection connection_;
    Rpc::SessionInfo session_;
    std::unique_ptr<Rpc::BatchRequest> batch_;
    std::unique_ptr<Rpc::BatchRequest> executedBatch_;
    bool batchMode_ = false;
    int64_t requestCounter_ = 0;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    Rpc::AccountInfo info_;
    int64_t quotaRemaining_ = 0;
};

}  // namespace Tarvik::Mail
