/*
 * Keeps the test server's mailbox data in SQLite: accounts with per-account id counters, folders,
 * tags, uploads, messages, contacts, calendar items and their blobs. A Store opens the database
 * and, when writable, creates the schema. Reads and writes go through a Transaction from Begin,
 * which holds the store's mutex from construction to destruction and opens an SQLite transaction.
 * Commit ends it, rolling back instead when the transaction was begun as lost; an uncommitted
 * transaction is rolled back by its destructor. Query helpers step a statement for one row or all
 * rows, then reset it so it can run again.
 */
#include "testserver/Store.h"

#include "testserver/Names.h"

namespace Tarvik::TestServer {

// EnsureAccount creates these in every new account, all under the root. The ids are fixed and not
// consecutive. The view names the item kind a folder holds and is empty for the root and Trash.
const std::vector<SystemFolder>& SystemFolders() {
    static const std::vector<SystemFolder> folders = {
        {1, "USER_ROOT", ""},       {2, "Inbox", "message"},         {3, "Trash", ""},
        {4, "Junk", "message"},     {5, "Sent", "message"},          {6, "Drafts", "message"},
        {7, "Contacts", "contact"}, {10, "Calendar", "appointment"}, {15, "Tasks", "task"},
    };
    return folders;
}

namespace {

// Every table but uploads is keyed by account. name_key holds the case-folded name, so folder
// names are unique per parent and tag names per account regardless of case; the folder index skips
// id 1, the root. next_item_id and next_tag_id are the counters NewItemId and InsertTag draw from.
// Calendar uids are unique per account and kind. IF NOT EXISTS makes opening an existing file
// harmless.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, used INTEGER NOT NULL DEFAULT 0,
  next_item_id INTEGER NOT NULL, next_tag_id INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS folders(
  account_id INTEGER NOT NULL, id INTEGER NOT NULL, parent_id INTEGER NOT NULL, name TEXT NOT NULL,
  name_key TEXT NOT NULL, view TEXT NOT NULL, color INTEGER, flags TEXT NOT NULL,
  PRIMARY KEY(account_id, id));
CREATE UNIQUE INDEX IF NOT EXISTS folder_names ON folders(account_id, parent_id, name_key) WHERE id <> 1;
CREATE TABLE IF NOT EXISTS tags(
  account_id INTEGER NOT NULL, id INTEGER NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  color INTEGER NOT NULL, PRIMARY KEY(account_id, id), UNIQUE(account_id, name_key));
CREATE TABLE IF NOT EXISTS uploads(
  token TEXT PRIMARY KEY, owner_account_id INTEGER NOT NULL, filename TEXT NOT NULL,
  content_type TEXT NOT NULL, content BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS messages(
  account_id INTEGER NOT NULL, id INTEGER NOT NULL, folder_id INTEGER NOT NULL, flags TEXT NOT NULL,
  tags TEXT NOT NULL, date INTEGER, mime BLOB NOT NULL, subject TEXT NOT NULL, message_id TEXT NOT NULL,
  PRIMARY KEY(account_id, id));
-- Searches read ids, folders and Message-IDs from this index alone, never walking the messages' bytes.
CREATE INDEX IF NOT EXISTS message_ids ON messages(account_id, id, folder_id, message_id);
CREATE TABLE IF NOT EXISTS contacts(
  account_id INTEGER NOT NULL, id INTEGER NOT NULL, folder_id INTEGER NOT NULL, tags TEXT NOT NULL,
  attributes TEXT NOT NULL, size INTEGER NOT NULL, PRIMARY KEY(account_id, id));
CREATE TABLE IF NOT EXISTS calendar_items(
  account_id INTEGER NOT NULL, id INTEGER NOT NULL, kind TEXT NOT NULL, folder_id INTEGER NOT NULL,
  uid TEXT NOT NULL, request TEXT NOT NULL, parsed TEXT NOT NULL, size INTEGER NOT NULL,
  PRIMARY KEY(account_id, id), UNIQUE(account_id, kind, uid));
CREATE TABLE IF NOT EXISTS blobs(
  account_id INTEGER NOT NULL, item_id INTEGER NOT NULL, role TEXT NOT NULL, position INTEGER NOT NULL,
  filename TEXT NOT NULL, content_type TEXT NOT NULL, content BLOB NOT NULL,
  PRIMARY KEY(account_id, item_id, role, position));
)sql";

// Column order follows FolderColumns. A NULL color leaves the optional empty.
FolderRecord ReadFolder(const Statement& row) {
    FolderRecord folder;
    folder.id = row.Int(0);
    folder.parentId = row.Int(1);
    folder.name = row.Text(2);
    folder.view = row.Text(3);
    if (!row.IsNull(4)) {
        folder.color = row.Int(4);
    }
    folder.flags = row.Text(5);
    return folder;
}

TagRecord ReadTag(const Statement& row) {
    return TagRecord{row.Int(0), row.Text(1), row.Int(2)};
}

// Column order follows CalendarColumns.
CalendarRecord ReadCalendarItem(const Statement& row) {
    return CalendarRecord{row.Int(0),  row.Text(1), row.Int(2), row.Text(3),
                          row.Text(4), row.Text(5), row.Int(6)};
}

// Runs a query expected to give at most one row, read by `read`.
template <typename Read>
auto SingleRow(Statement& statement, Read read) -> std::optional<decltype(read(statement))> {
    // Reads only the first row, even when more match, and no row gives an empty optional.
    // Resetting the statement afterwards lets it be bound and run again.
    std::optional<decltype(read(statement))> result;
    if (statement.Step()) {
        result = read(statement);
    }
    statement.Reset();
    return result;
}

// Collects rows in the order the query returns them, then resets the statement for reuse.
template <typename Read>
auto AllRows(Statement& statement, Read read) -> std::vector<decltype(read(statement))> {
    std::vector<decltype(read(statement))> rows;
    while (statement.Step()) {
        rows.push_back(read(statement));
    }
    statement.Reset();
    return rows;
}

// Both end in a space, so a WHERE clause can be appended directly.
constexpr const char* FolderColumns = "SELECT id, parent_id, name, view, color, flags FROM folders ";
constexpr const char* CalendarColumns =
    "SELECT id, kind, folder_id, uid, request, parsed, size FROM calendar_items ";

}  // namespace

Store::Store(const std::string& path, bool readOnly) : db_(path, readOnly), readOnly_(readOnly) {
    if (!readOnly_) {
        // A test server: speed over durability, but a file stays readable by `dump` while it runs.
        db_.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
        // Runs on every writable open; existing tables and their rows are kept.
        CreateSchema();
    }
}

void Store::CreateSchema() {
    db_.Exec(Schema);
}

// The mutex stays held until the returned transaction is destroyed, so transactions on different
// threads run one after another.
std::unique_ptr<Store::Transaction> Store::Begin(bool lose) {
    return std::unique_ptr<Transaction>(new Transaction(*this, lose));
}

// BEGIN IMMEDIATE takes SQLite's write lock at once, so a writer cannot fail later when upgrading
// from a read. A read-only store only reads and uses a plain BEGIN.
Store::Transaction::Transaction(Store& store, bool lose) : store_(store), lock_(store.mutex_), lose_(lose) {
    store_.db_.Exec(store_.readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE");
}

// A destructor must not throw, so a failed rollback is swallowed.
Store::Transaction::~Transaction() {
    if (open_) {
        try {
            store_.db_.Exec("ROLLBACK");
        } catch (const SqliteError&) {
            // Nothing more can be done; the next BEGIN reports a broken connection.
        }
    }
}

// A lost transaction rolls back here: Commit returns normally but nothing persists. Clearing open_
// keeps the destructor from rolling back again. If the statement throws, open_ stays true and the
// destructor rolls back.
void Store::Transaction::Commit() {
    store_.db_.Exec(lose_ ? "ROLLBACK" : "COMMIT");
    open_ = false;
}

// Matches the name exactly as given, with no case folding.
std::optional<AccountRecord> Store::Transaction::Account(const std::string& name) {
    return SingleRow(Sql("SELECT id, name, used FROM accounts WHERE name = ?").Bind(1, name),
                     [](const Statement& row) {
                         return AccountRecord{row.Int(0), row.Text(1), row.Int(2)};
                     });
}

// Sorted by name.
std::vector<AccountRecord> Store::Transaction::Accounts() {
    return AllRows(Sql("SELECT id, name, used FROM accounts ORDER BY name"), [](const Statement& row) {
        return AccountRecord{row.Int(0), row.Text(1), row.Int(2)};
    });
}

// Existing accounts keep their id and nothing else changes. A new account is inserted with its
// counters at FirstItemId and FirstTagId and read back for its id. It then gets every system
// folder, each with RootFolderId as parent.
int64_t Store::Transaction::EnsureAccount(const std::string& name) {
    if (std::optional<AccountRecord> existing = Account(name)) {
        return existing->id;
    }
    Sql("INSERT INTO accounts(name, next_item_id, next_tag_id) VALUES(?, ?, ?)")
        .Bind(1, name)
        .Bind(2, FirstItemId)
        .Bind(3, FirstTagId)
        .Run();
    int64_t accountId = Account(name)->id;
    for (const SystemFolder& system : SystemFolders()) {
        FolderRecord folder;
        folder.id = system.id;
        folder.parentId = RootFolderId;
        folder.name = system.name;
        folder.view = system.view;
        InsertFolder(accountId, folder);
    }
    return accountId;
}

// bytes may be negative; DeleteCalendarItem passes the removed item's size negated.
void Store::Transaction::AddUsed(int64_t accountId, int64_t bytes) {
    Sql("UPDATE accounts SET used = used + ? WHERE id = ?").Bind(1, bytes).Bind(2, accountId).Run();
}

// Reads the counter, then advances it: with next_item_id at 300 it returns 300 and leaves 301. The
// mutex and the write transaction keep two callers from reading the same value. An unknown account
// makes value() throw std::bad_optional_access.
int64_t Store::Transaction::NewItemId(int64_t accountId) {
    auto id = SingleRow(Sql("SELECT next_item_id FROM accounts WHERE id = ?").Bind(1, accountId),
                        [](const Statement& row) { return row.Int(0); });
    Sql("UPDATE accounts SET next_item_id = next_item_id + 1 WHERE id = ?").Bind(1, accountId).Run();
    return id.value();
}

std::optional<FolderRecord> Store::Transaction::Folder(int64_t accountId, int64_t folderId) {
    // The SQL text is built once per process.
    static const std::string sql = std::string(FolderColumns) + "WHERE account_id = ? AND id = ?";
    return SingleRow(store_.db_.Prepare(sql).Bind(1, accountId).Bind(2, folderId), ReadFolder);
}

// Excludes id 1, as the folder_names index does, so the root never counts as a same-named sibling.
std::optional<FolderRecord> Store::Transaction::ChildFolder(int64_t accountId, int64_t parentId,
                                                            const std::string& nameKey) {
    static const std::string sql =
        std::string(FolderColumns) + "WHERE account_id = ? AND parent_id = ? AND name_key = ? AND id <> 1";
    return SingleRow(store_.db_.Prepare(sql).Bind(1, accountId).Bind(2, parentId).Bind(3, nameKey),
                     ReadFolder);
}

std::vector<FolderRecord> Store::Transaction::Folders(int64_t accountId) {
    static const std::string sql = std::string(FolderColumns) + "WHERE account_id = ? ORDER BY id";
    return AllRows(store_.db_.Prepare(sql).Bind(1, accountId), ReadFolder);
}

// ?1 is reused by all three branches, so one Bind fills it. UNION ALL keeps duplicate folder ids
// so every item counts. A folder with no items has no entry in the map rather than a zero.
std::map<int64_t, int64_t> Store::Transaction::ItemCounts(int64_t accountId) {
    Statement& count =
        Sql("SELECT folder_id, COUNT(*) FROM (SELECT folder_id FROM messages WHERE account_id = ?1 "
            "UNION ALL SELECT folder_id FROM contacts WHERE account_id = ?1 "
            "UNION ALL SELECT folder_id FROM calendar_items WHERE account_id = ?1) GROUP BY folder_id");
    std::map<int64_t, int64_t> counts;
    for (auto [folder, items] : AllRows(count.Bind(1, accountId), [](const Statement& row) {
             return std::make_pair(row.Int(0), row.Int(1));
         })) {
        counts[folder] = items;
    }
    return counts;
}

// name_key is derived here, so callers pass only the display name. Parameters are bound by
// position, so binding 7 last works.
void Store::Transaction::InsertFolder(int64_t accountId, const FolderRecord& folder) {
    Statement& insert =
        Sql("INSERT INTO folders(account_id, id, parent_id, name, name_key, view, color, flags) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, accountId)
        .Bind(2, folder.id)
        .Bind(3, folder.parentId)
        .Bind(4, folder.name)
        .Bind(5, FoldCase(folder.name))
        .Bind(6, folder.view)
        .Bind(8, folder.flags);
    folder.color ? insert.Bind(7, *folder.color) : insert.BindNull(7);
    insert.Run();
}

// In id order.
std::vector<TagRecord> Store::Transaction::Tags(int64_t accountId) {
    return AllRows(
        Sql("SELECT id, name, color FROM tags WHERE account_id = ? ORDER BY id").Bind(1, accountId), ReadTag);
}

std::optional<TagRecord> Store::Transaction::Tag(int64_t accountId, int64_t tagId) {
    return SingleRow(Sql("SELECT id, name, color FROM tags WHERE account_id = ? AND id = ?")
                         .Bind(1, accountId)
                         .Bind(2, tagId),
                     ReadTag);
}

// nameKey must already be case-folded, as InsertTag stores it.
std::optional<TagRecord> Store::Transaction::TagByName(int64_t accountId, const std::string& nameKey) {
    return SingleRow(Sql("SELECT id, name, color FROM tags WHERE account_id = ? AND name_key = ?")
                         .Bind(1, accountId)
                         .Bind(2, nameKey),
                     ReadTag);
}

// Draws the id the same way NewItemId does. The UNIQUE(account_id, name_key) constraint makes
// inserting a second tag with a matching folded name fail.
TagRecord Store::Transaction::InsertTag(int64_t accountId, const std::string& name, int64_t color) {
    auto id = SingleRow(Sql("SELECT next_tag_id FROM accounts WHERE id = ?").Bind(1, accountId),
                        [](const Statement& row) { return row.Int(0); });
    Sql("UPDATE accounts SET next_tag_id = next_tag_id + 1 WHERE id = ?").Bind(1, accountId).Run();
    Sql("INSERT INTO tags(account_id, id, name, name_key, color) VALUES(?, ?, ?, ?, ?)")
        .Bind(1, accountId)
        .Bind(2, *id)
        .Bind(3, name)
        .Bind(4, FoldCase(name))
        .Bind(5, color)
        .Run();
    return TagRecord{*id, name, color};
}

// The token is the primary key, so a repeated token fails to insert.
void Store::Transaction::InsertUpload(const UploadRecord& upload) {
    Sql("INSERT INTO uploads(token, owner_account_id, filename, content_type, content) VALUES(?, ?, ?, ?, ?)")
        .Bind(1, upload.token)
        .Bind(2, upload.ownerAccountId)
        .Bind(3, upload.filename)
        .Bind(4, upload.contentType)
        .BindBlob(5, upload.content)
        .Run();
}

// Looked up by token alone; the owner is returned for the caller to compare.
std::optional<UploadRecord> Store::Transaction::Upload(const std::string& token) {
    return SingleRow(
        Sql("SELECT token, owner_account_id, filename, content_type, content FROM uploads WHERE token = ?")
            .Bind(1, token),
        [](const Statement& row) {
            return UploadRecord{row.Text(0), row.Int(1), row.Text(2), row.Text(3), row.Blob(4)};
        });
}

// Deleting an unknown token changes nothing.
void Store::Transaction::DeleteUpload(const std::string& token) {
    Sql("DELETE FROM uploads WHERE token = ?").Bind(1, token).Run();
}

// The id comes from the caller. A missing date is stored as NULL.
void Store::Transaction::InsertMessage(int64_t accountId, const MessageRecord& message) {
    Statement& insert =
        Sql("INSERT INTO messages(account_id, id, folder_id, flags, tags, date, mime, subject, message_id) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, accountId)
        .Bind(2, message.id)
        .Bind(3, message.folderId)
        .Bind(4, message.flags)
        .Bind(5, message.tags)
        .BindBlob(7, message.mime)
        .Bind(8, message.subject)
        .Bind(9, message.messageId);
    message.date ? insert.Bind(6, *message.date) : insert.BindNull(6);
    insert.Run();
}

void Store::Transaction::InsertContact(int64_t accountId, const ContactRecord& contact) {
    Sql("INSERT INTO contacts(account_id, id, folder_id, tags, attributes, size) VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(1, accountId)
        .Bind(2, contact.id)
        .Bind(3, contact.folderId)
        .Bind(4, contact.tags)
        .Bind(5, contact.attributes)
        .Bind(6, contact.size)
        .Run();
}

// Keyed by account, item, role and position, so an item may hold several blobs per role.
void Store::Transaction::InsertBlob(int64_t accountId, int64_t itemId, const BlobRecord& blob) {
    Sql("INSERT INTO blobs(account_id, item_id, role, position, filename, content_type, content) "
        "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, accountId)
        .Bind(2, itemId)
        .Bind(3, blob.role)
        .Bind(4, blob.position)
        .Bind(5, blob.filename)
        .Bind(6, blob.contentType)
        .BindBlob(7, blob.content)
        .Run();
}

// kind and uid together identify an item, matching the table's UNIQUE constraint.
std::optional<CalendarRecord> Store::Transaction::CalendarItemByUid(int64_t accountId,
                                                                    const std::string& kind,
                                                                    const std::string& uid) {
    static const std::string sql =
        std::string(CalendarColumns) + "WHERE account_id = ? AND kind = ? AND uid = ?";
    return SingleRow(store_.db_.Prepare(sql).Bind(1, accountId).Bind(2, kind).Bind(3, uid), ReadCalendarItem);
}

// Removes the blobs first, then the row, then subtracts the item's size from the account's usage,
// all inside the caller's transaction.
void Store::Transaction::DeleteCalendarItem(int64_t accountId, const CalendarRecord& item) {
    Sql("DELETE FROM blobs WHERE account_id = ? AND item_id = ?").Bind(1, accountId).Bind(2, item.id).Run();
    Sql("DELETE FROM calendar_items WHERE account_id = ? AND id = ?")
        .Bind(1, accountId)
        .Bind(2, item.id)
        .Run();
    AddUsed(accountId, -item.size);
}

// Stores the raw request and its parsed form side by side; it does not touch the account's used
// bytes.
void Store::Transaction::InsertCalendarItem(int64_t accountId, const CalendarRecord& item) {
    Sql("INSERT INTO calendar_items(account_id, id, kind, folder_id, uid, request, parsed, size) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, accountId)
        .Bind(2, item.id)
        .Bind(3, item.kind)
        .Bind(4, item.folderId)
        .Bind(5, item.uid)
        .Bind(6, item.request)
        .Bind(7, item.parsed)
        .Bind(8, item.size)
        .Run();
}

// Reads only columns present in the message_ids index. Flags, tags, date, MIME and subject are
// left at their defaults.
std::vector<MessageRecord> Store::Transaction::MessageIds(int64_t accountId) {
    return AllRows(Sql("SELECT id, folder_id, message_id FROM messages WHERE account_id = ? ORDER BY id")
                       .Bind(1, accountId),
                   [](const Statement& row) {
                       MessageRecord message;
                       message.id = row.Int(0);
                       message.folderId = row.Int(1);
                       message.messageId = row.Text(2);
                       return message;
                   });
}

// Reads every column, including each full MIME blob. A NULL date leaves the optional empty.
std::vector<MessageRecord> Store::Transaction::Messages(int64_t accountId) {
    return AllRows(Sql("SELECT id, folder_id, flags, tags, date, mime, subject, message_id FROM messages "
                       "WHERE account_id = ? ORDER BY id")
                       .Bind(1, accountId),
                   [](const Statement& row) {
                       MessageRecord message;
                       message.id = row.Int(0);
                       message.folderId = row.Int(1);
                       message.flags = row.Text(2);
                       message.tags = row.Text(3);
                       if (!row.IsNull(4)) {
                           message.date = row.Int(4);
                       }
                       message.mime = row.Blob(5);
                       message.subject = row.Text(6);
                       message.messageId = row.Text(7);
                       return message;
                   });
}

// In id order.
std::vector<ContactRecord> Store::Transaction::Contacts(int64_t accountId) {
    return AllRows(
        Sql("SELECT id, folder_id, tags, attributes, size FROM contacts WHERE account_id = ? ORDER BY id")
            .Bind(1, accountId),
        [](const Statement& row) {
            return ContactRecord{row.Int(0), row.Int(1), row.Text(2), row.Text(3), row.Int(4)};
        });
}

// In id order, including the request and parsed text.
std::vector<CalendarRecord> Store::Transaction::CalendarItems(int64_t accountId) {
    static const std::string sql = std::string(CalendarColumns) + "WHERE account_id = ? ORDER BY id";
    return AllRows(store_.db_.Prepare(sql).Bind(1, accountId), ReadCalendarItem);
}

// Ordered by role, then by position within a role.
std::vector<BlobRecord> Store::Transaction::Blobs(int64_t accountId, int64_t itemId) {
    return AllRows(Sql("SELECT role, position, filename, content_type, content FROM blobs "
                       "WHERE account_id = ? AND item_id = ? ORDER BY role, position")
                       .Bind(1, accountId)
                       .Bind(2, itemId),
                   [](const Statement& row) {
                       return BlobRecord{row.Text(0), row.Int(1), row.Text(2), row.Text(3), row.Blob(4)};
                   });
}

}  // namespace Tarvik::TestServer
