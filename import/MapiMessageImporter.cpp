/*
 * Imports one attempt's items from a MAPI store into the server mailbox. Run authenticates first.
 * It then walks the folder tree once, and in that pass the replicator fills folderIdMap while the
 * handler fills folderList, folderParents and the left-out kind counts. Next it reads the server's
 * folder counts and walks the items of the listed folders, handing each item to the mail, contact
 * or calendar adder, and it can check the counts again at the end. The item pass reads the state
 * that the folder pass builds, so the folder pass must run first. RunDry makes the same two walks,
 * but it only converts and counts items and sends none of them.
 */
#include "import/MapiMessageImporter.h"

#include <filesystem>
#include <memory>
#include <set>

#include "base/FileTime.h"
#include "base/Hex.h"
#include "convert/address/AddressResolver.h"
#include "convert/calendar/AppointmentConverter.h"
#include "convert/calendar/TaskConverter.h"
#include "convert/contact/ContactConverter.h"
#include "convert/mail/MailConverter.h"
#include "convert/mail/MailHeaders.h"
#include "import/ActingAccount.h"
#include "import/CalendarAdder.h"
#include "import/ContactAdder.h"
#include "import/FolderCountCheck.h"
#include "import/FolderName.h"
#include "import/ItemBatch.h"
#include "import/MapiSourceFolder.h"
#include "import/MessageAdder.h"
#include "import/ProgressLog.h"
#include "import/ScanFailurePolicy.h"
#include "import/ServerOptions.h"
#include "mapi/HRException.h"
#include "mapi/IItemHandler.h"
#include "mapi/MailboxScanner.h"
#include "mapi/MessageClass.h"
#include "mapi/MessageFile.h"
#include "mapi/platform/PropTags.h"
#include "mime/Message.h"
#include "runtime/Log.h"
#include "runtime/Text.h"
#include "tarvik/TarvikException.h"
#include "tarvik/TarvikFaults.h"

namespace Tarvik::Import {

namespace {

using Tarvik::MAPI::Folder;
using Tarvik::MAPI::Message;

// The items the job imports, from the store it reads.
Tarvik::MAPI::ItemSelection SelectionOf(const ImportParams& params, const Tarvik::MAPI::Store& store) {
    // A marker of PR_NULL or 0 means the store gives no tag for marking partly downloaded
    // messages. With skipPartialMessages on, this is logged as a warning, and the flag and marker
    // still go into the selection unchanged.
    uint32_t marker = store.PartialDownloadTag();
    if (params.skipPartialMessages && (marker == PR_NULL || marker == 0)) {
        LogLine(
            "(**Warnning**)Failed to retrieve IMAP Header information for mails. Messages which are not "
            "completely "
            "downloaded will also get migrated.");
    }
    return {.mails = params.importMails,
            .contacts = params.importContacts,
            .tasks = params.importTasks,
            .calendar = params.importCalendar,
            .dateFilterEnabled = params.dateFilterEnabled,
            .startDate = params.startDate,
            .skipPartialMessages = params.skipPartialMessages,
            .partialDownloadPropTag = marker};
}

// Beside the run's log, else in the work directory.
std::string FailedItemDirectory(const ImportParams& params) {
    // An empty LogFilePath means there is no log file, so failed items go to the work directory.
    std::filesystem::path log = LogFilePath();
    return log.empty() ? params.workDirectory : log.parent_path().string();
}

Tarvik::MAPI::ScanOptions ScanOptionsOf(ImportParams& params, const Tarvik::MAPI::Store& store,
                                        Tarvik::MAPI::IItemFailurePolicy* failures) {
    // The folder walks pass a null failure policy. Only the item walks pass one.
    Tarvik::MAPI::ScanOptions options;
    options.selection = SelectionOf(params, store);
    options.progress = params.progress;
    options.cancel = &ImportCancelFlag();
    options.failedItemDirectory = FailedItemDirectory(params);
    options.failures = failures;
    return options;
}

// The folder walk's handler: folder replication over the store's folders.
class ReplicationHandler : public Tarvik::MAPI::IItemHandler {
  public:
    ReplicationHandler(FolderTreeReplicator& replicator, Tarvik::MAPI::Store& store,
                       std::vector<Folder>& folderList, FolderParentMap& parents,
                       Tarvik::MAPI::KindCounts& leftOut)
        : replicator_(replicator),
          store_(store),
          folderList_(folderList),
          parents_(parents),
          leftOut_(leftOut) {}

    // The parent link is recorded before the replicator decides, so folderParents covers every
    // visited folder, including folders that are not listed. A folder whose kinds are never
    // imported has all of its items counted as left out (everyItem true), while a listed folder
    // has only its items of kinds left out counted. The return value decides whether the walk
    // descends into the folder's subfolders.
    bool OnEnterFolder(Folder& folder, Folder& parent) override {
        parents_.Record(folder.GetEntryId(), parent.GetEntryId());
        FolderTreeReplicator::Decision decision =
            replicator_.OnEnterFolder(MapiSourceFolder(folder, store_), MapiSourceFolder(parent, store_));
        if (decision.listed) {
            folderList_.push_back(folder);
        }
        if (decision.listed || decision.kindsNeverImported) {
            CountLeftOut(folder, decision.kindsNeverImported);
        }
        return decision.descend;
    }
    void OnLeaveFolder(Folder& folder) override {
        replicator_.OnLeaveFolder(MapiSourceFolder(folder, store_));
    }
    // This handler serves the folder walk only, so every item callback does nothing.
    void OnNewMessage(Message&, Folder&) override {}
    void OnNewContact(Message&, Folder&) override {}
    void OnNewAppointmentOrTask(Message&, Folder&) override {}
    void OnNewMeetingMessage(Message&, Folder&) override {}

  private:
    // Items that are not imported because of their kind are counted, never passed over in silence.
    void CountLeftOut(const Folder& folder, bool everyItem) {
        Tarvik::MAPI::KindCounts counts = Tarvik::MAPI::CountLeftOutItems(folder, everyItem);
        // If a folder has nothing left out, no log line is written and leftOut is not touched.
        if (counts.empty()) {
            return;
        }
        LogLine("(FR): Items of folder %s left out, of kinds that are not imported: %s",
                folder.Place().c_str(), Tarvik::MAPI::DescribeKindCounts(counts).c_str());
        // Counts are added per kind family, so leftOut sums over every folder visited in this
        // walk.
        for (const auto& [family, count] : counts) {
            leftOut_[family] += count;
        }
    }

    FolderTreeReplicator& replicator_;
    Tarvik::MAPI::Store& store_;
    std::vector<Folder>& folderList_;
    FolderParentMap& parents_;
    Tarvik::MAPI::KindCounts& leftOut_;
};

class ConvertedMail : public IMimeText {
  public:
    // Takes ownership of the converted MIME message. Size and WriteTo both work from that same
    // message.
    explicit ConvertedMail(std::unique_ptr<mimepp::Message> mime) : mime_(std::move(mime)) {}
    uint64_t Size() const override { return Tarvik::MAPI::MimeSize(*mime_); }
    uint64_t WriteTo(std::ostream& out) const override { return Tarvik::MAPI::WriteMime(*mime_, out); }

  private:
    std::unique_ptr<mimepp::Message> mime_;
};

template <typename T, typename Read>
std::optional<T> PropertyOf(const Message& message, size_t index, Read read) {
    // Property returns null for a property the message lacks. In that case the reader is never
    // called and the result is nullopt.
    const SPropValue* value = message.Property(index);
    return value != nullptr ? std::optional<T>(read(*value)) : std::nullopt;
}

// A missing search key or subject becomes an empty string, while a missing number or time stays
// nullopt. The header date comes only from the transport headers. The creation time is fetched
// separately and set only when the message has an object and HrGetOneProp succeeds.
MailItemFacts FactsOf(const Message& message, const Folder& folder) {
    using namespace Tarvik::MAPI::MessageProp;
    auto text = [](const SPropValue& v) { return v.AsText(); };
    auto number = [](const SPropValue& v) { return v.AsLong(); };
    auto time = [](const SPropValue& v) { return static_cast<int64_t>(v.AsFileTime()); };
    MailItemFacts facts;
    facts.entryId = message.GetEntryId();
    facts.searchKey = PropertyOf<std::string>(message, SearchKey, [](const SPropValue& v) {
                          return v.AsBinary();
                      }).value_or(std::string());
    facts.subject = PropertyOf<std::string>(message, Subject, text).value_or(std::string());
    facts.folderEntryId = folder.GetEntryId();
    facts.folderName = folder.Name();
    facts.messageSize = PropertyOf<int32_t>(message, MessageSize, number);
    facts.messageFlags = PropertyOf<int32_t>(message, MessageFlags, number);
    facts.lastVerb = PropertyOf<int32_t>(message, LastVerbExecuted, number);
    facts.flagStatus = PropertyOf<int32_t>(message, FlagStatus, number);
    facts.submitTime = PropertyOf<int64_t>(message, ClientSubmitTime, time);
    facts.deliveryTime = PropertyOf<int64_t>(message, MessageDeliveryTime, time);
    if (auto headers = PropertyOf<std::string>(message, TransportMessageHeaders, text)) {
        facts.headerDate = Tarvik::MAPI::OriginalHeaderDate(*headers);
    }
    SPropValue created;
    if (message.Get() != nullptr && !FAILED(HrGetOneProp(*message.Get(), PR_CREATION_TIME, created))) {
        facts.creationTime = static_cast<int64_t>(created.AsFileTime());
    }
    facts.categories = message.Keywords();
    return facts;
}

ContactItemFacts ContactFactsOf(const Message& message, const Folder& folder) {
    using namespace Tarvik::MAPI::MessageProp;
    ContactItemFacts facts;
    facts.entryId = message.GetEntryId();
    facts.searchKey = PropertyOf<std::string>(message, SearchKey, [](const SPropValue& v) {
                          return v.AsBinary();
                      }).value_or(std::string());
    facts.folderEntryId = folder.GetEntryId();
    // MailDateText is passed the optional as it stands, so a contact with no submit time still
    // gets whatever text that function gives for nullopt.
    facts.dateText = Tarvik::MAPI::MailDateText(
        PropertyOf<int64_t>(message, ClientSubmitTime, [](const SPropValue& v) { return v.AsInt64(); }));
    facts.messageFlags = PropertyOf<uint32_t>(message, MessageFlags, [](const SPropValue& v) {
        return static_cast<uint32_t>(v.AsLong());
    });
    facts.categories = message.Keywords();
    return facts;
}

// Builds the item description that reports use for this item. The date is the submit time, or the
// delivery time when there is no submit time; when neither exists, context.date is left at its
// default. The search key is hex-encoded, and it is an empty string when the property is absent.
ItemContext ContextOf(const Message& message, const Folder& folder) {
    using namespace Tarvik::MAPI::MessageProp;
    ItemContext context;
    context.folder = folder.Place();
    context.subject = PropertyOf<std::string>(message, Subject, [](const SPropValue& v) {
                          return v.AsText();
                      }).value_or(std::string());
    std::optional<int64_t> date = PropertyOf<int64_t>(message, ClientSubmitTime, [](const SPropValue& v) {
        return static_cast<int64_t>(v.AsFileTime());
    });
    date = date ? date : PropertyOf<int64_t>(message, MessageDeliveryTime, [](const SPropValue& v) {
        return static_cast<int64_t>(v.AsFileTime());
    });
    if (date) {
        context.date = Tarvik::MAPI::MailDateText(date);
    }
    context.searchKey = Hex::Encode(PropertyOf<std::string>(message, SearchKey, [](const SPropValue& v) {
                                        return v.AsBinary();
                                    }).value_or(std::string()));
    return context;
}

// The bytes of the contact's picture; nothing when it has none or it cannot be read.
std::optional<std::string> ContactPicture(const Message& message) {
    std::unique_ptr<IStream> stream = Tarvik::MAPI::FindContactPicture(message);
    if (!stream) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    uint32_t read = 0;
    HRESULT hr = S_OK;
    // Reads in 64 KiB chunks until a read returns no bytes or fails. For example, a 100,000-byte
    // picture takes 65,536 and then 34,464 bytes, and a third read of 0 bytes ends the loop.
    while (!FAILED(hr = stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
        bytes.append(buffer, read);
    }
    // A failed read throws away every byte read so far, so a partial picture is never returned.
    return FAILED(hr) ? std::nullopt : std::optional<std::string>(std::move(bytes));
}

CalendarItemFacts CalendarFactsOf(const Message& message, const Folder& folder) {
    // Entry id, search key, folder and date text are taken from the contact facts. Only the
    // appointment flag and the private flag are worked out here.
    ContactItemFacts common = ContactFactsOf(message, folder);
    return {common.entryId, common.searchKey, common.folderEntryId, common.dateText,
            // Anything else the walk calls a calendar item, a class-less item included, is a task.
            Tarvik::MAPI::IsAppointmentClass(message.MessageClass()), IsPrivateItem(message)};
}

// Counts an item handed to the item pass under its kind and makes it the current item. An item that
// throws before its request reached the batch (its conversion failed, say) failed, and was meant for
// server folder `folderId`; one that did reach it is counted when the batch is reconciled.
template <typename Add>
void CountItem(ImportStatistics& statistics, CountedKind kind, const Message& message, const Folder& folder,
               int64_t folderId, const Add& add) {
    // currentItem is set before add runs, so anything reported during the add names this item.
    // seen rises for every item handed in.
    statistics.currentItem = ContextOf(message, folder);
    KindCounts& counts = statistics.Of(kind);
    counts.seen += 1;
    int64_t queuedBefore = counts.queued;
    try {
        add();
    } catch (...) {
        // Comparing queued counts tells the two kinds of failure apart. For example, if queued was
        // 5 and the conversion throws, queued is still 5, so the item is counted failed here and
        // registered with Expect under its folder. If queued became 6, the request reached the
        // batch, and the item is left for batch reconciliation. Either way the exception is
        // rethrown.
        if (counts.queued == queuedBefore) {
            counts.failed += 1;
            statistics.Expect(folderId);
        }
        throw;
    }
}

bool IsDistributionList(const Message& message) {
    // Distribution lists are told apart from contacts by their message class family alone.
    return Tarvik::MAPI::MessageClassFamily(message.MessageClass()) == "IPM.DistList";
}

// The item walk's handler: mail, contacts and calendar items go to their adders, each item counted
// under its kind.
class AdderHandler : public Tarvik::MAPI::IItemHandler {
  public:
    AdderHandler(MessageAdder& adder, ContactAdder& contacts, CalendarAdder& calendar,
                 const Tarvik::MAPI::ConversionContext& conversion)
        : adder_(adder), contacts_(contacts), calendar_(calendar), conversion_(conversion) {}

    bool OnEnterFolder(Folder&, Folder&) override { return true; }
    void OnLeaveFolder(Folder&) override {}
    bool ShouldImport(const std::string& searchKey, const Folder& folder) override {
        // When the adder declines an item, that item is counted as earlier under its server
        // folder. Verification reports this count as excused by the progress log.
        if (adder_.ShouldImport(searchKey)) {
            return true;
        }
        adder_.Statistics().byFolder[adder_.FolderIdOf(folder.GetEntryId())].earlier += 1;
        return false;
    }
    void OnNewMessage(Message& message, Folder& folder) override {
        Counted(CountedKind::Mail, message, folder, [&] {
            // The conversion is passed as a callable, so the MIME text is built only if and when
            // the adder calls it.
            adder_.AddMail(FactsOf(message, folder), [this, &message] {
                return std::make_unique<ConvertedMail>(Tarvik::MAPI::ConvertMailToMime(message, conversion_));
            });
        });
    }
    // Meeting messages take exactly the mail path and are counted as mail.
    void OnNewMeetingMessage(Message& message, Folder& folder) override { OnNewMessage(message, folder); }
    void OnNewContact(Message& message, Folder& folder) override {
        Counted(IsDistributionList(message) ? CountedKind::List : CountedKind::Contact, message, folder, [&] {
            contacts_.OnNewContact(
                ContactFactsOf(message, folder),
                [this, &message] {
                    ConvertedContact contact;
                    // ToContact fills invalidMembers on the same ConvertedContact it returns in.
                    contact.record = Tarvik::MAPI::ToContact(message, conversion_.addresses, contact.invalidMembers);
                    return contact;
                },
                [&message] { return ContactPicture(message); });
        });
    }
    void OnNewAppointmentOrTask(Message& message, Folder& folder) override {
        CalendarItemFacts facts = CalendarFactsOf(message, folder);
        Tarvik::MAPI::AddressResolver& addresses = conversion_.addresses;
        // The kind it is counted under and the converter chosen inside both come from
        // facts.isAppointment, so the two always agree.
        Counted(facts.isAppointment ? CountedKind::Appointment : CountedKind::Task, message, folder, [&] {
            // Attachments are uploaded through the uploader that the calendar adder supplies,
            // while the source is read.
            calendar_.OnNewAppointmentOrTask(facts, [&](const AttachmentUploader& upload) {
                Tarvik::Mail::CalendarOptions options = calendar_.Options();
                Tarvik::Mail::AddressLookup lookup = LookupOf(addresses);
                if (facts.isAppointment) {
                    return Tarvik::Mail::ConvertAppointment(ReadAppointmentSource(message, upload, addresses),
                                                            options, lookup);
                }
                return Tarvik::Mail::ConvertTask(ReadTaskSource(message, upload, addresses), options, lookup);
            });
        });
    }

  private:
    template <typename Add>
    void Counted(CountedKind kind, const Message& message, const Folder& folder, const Add& add) {
        // FolderIdOf maps the source folder's entry id to its server folder id, and CountItem uses
        // that id for failures it counts.
        CountItem(adder_.Statistics(), kind, message, folder, adder_.FolderIdOf(folder.GetEntryId()), add);
    }

    MessageAdder& adder_;
    ContactAdder& contacts_;
    CalendarAdder& calendar_;
    const Tarvik::MAPI::ConversionContext& conversion_;
};

// The folder walk of a dry run: every folder, its items of kinds that are not imported counted.
class DryFolderHandler : public Tarvik::MAPI::IItemHandler {
  public:
    DryFolderHandler(std::vector<Folder>& folderList, FolderParentMap& parents, Tarvik::MAPI::KindCounts& leftOut)
        : folderList_(folderList), parents_(parents), leftOut_(leftOut) {}

    // Unlike replication, the dry folder walk lists and descends into every folder. It counts only
    // the items of kinds that are not imported, never every item.
    bool OnEnterFolder(Folder& folder, Folder& parent) override {
        parents_.Record(folder.GetEntryId(), parent.GetEntryId());
        folderList_.push_back(folder);
        for (const auto& [family, count] : Tarvik::MAPI::CountLeftOutItems(folder, false)) {
            leftOut_[family] += count;
        }
        return true;
    }
    void OnLeaveFolder(Folder&) override {}
    void OnNewMessage(Message&, Folder&) override {}
    void OnNewContact(Message&, Folder&) override {}
    void OnNewAppointmentOrTask(Message&, Folder&) override {}
    void OnNewMeetingMessage(Message&, Folder&) override {}

  private:
    std::vector<Folder>& folderList_;
    FolderParentMap& parents_;
    Tarvik::MAPI::KindCounts& leftOut_;
};

// The item walk of a dry run: each item converted as the import would convert it and counted as
// "imported" when it would be sent (an empty contact would not), with the bytes it would take;
// nothing leaves the machine.
class DryItemHandler : public Tarvik::MAPI::IItemHandler {
  public:
    DryItemHandler(ImportStatistics& statistics, Tarvik::Mail::CalendarOptions calendarOptions,
                   const Tarvik::MAPI::ConversionContext& conversion, IImportProgress& progress)
        : statistics_(statistics),
          calendarOptions_(std::move(calendarOptions)),
          conversion_(conversion),
          progress_(progress) {}

    bool OnEnterFolder(Folder&, Folder&) override { return true; }
    void OnLeaveFolder(Folder&) override {}
    void OnNewMessage(Message& message, Folder& folder) override {
        // Nothing is sent in a dry run, so failures are registered under ServerFolder::None
        // instead of a server folder.
        CountItem(statistics_, CountedKind::Mail, message, folder, ServerFolder::None, [&] {
            Converted(CountedKind::Mail,
                      Tarvik::MAPI::MimeSize(*Tarvik::MAPI::ConvertMailToMime(message, conversion_)));
        });
    }
    void OnNewMeetingMessage(Message& message, Folder& folder) override { OnNewMessage(message, folder); }
    void OnNewContact(Message& message, Folder& folder) override {
        CountedKind kind = IsDistributionList(message) ? CountedKind::List : CountedKind::Contact;
        CountItem(statistics_, kind, message, folder, ServerFolder::None, [&] {
            ConvertedContact contact;
            contact.record = Tarvik::MAPI::ToContact(message, conversion_.addresses, contact.invalidMembers);
            // The picture is read only for a contact that may have one. Only its size matters
            // here, and it is attached under the id "dry-run".
            if (ContactAdder::MayHavePicture(ContactFactsOf(message, folder))) {
                if (std::optional<std::string> picture = ContactPicture(message)) {
                    ContactAdder::AttachPicture(contact.record, "dry-run", picture->size());
                }
            }
            // A contact that would not be sent still counts as seen, but as neither imported nor
            // failed.
            if (ContactAdder::IsSent(contact)) {
                Converted(kind, contact.record.contentSize);
            }
        });
    }
    void OnNewAppointmentOrTask(Message& message, Folder& folder) override {
        bool appointment = Tarvik::MAPI::IsAppointmentClass(message.MessageClass());
        CountedKind kind = appointment ? CountedKind::Appointment : CountedKind::Task;
        CountItem(statistics_, kind, message, folder, ServerFolder::None, [&] {
            uint64_t attachments = 0;
            // This uploader only adds up each attachment's size and returns a fixed id. The bytes
            // recorded for an appointment or task are therefore the sum of its attachments' sizes.
            AttachmentUploader upload = [&attachments](const std::string&, const std::string&,
                                                       const tvk::ByteSource& content) {
                attachments += content.Size();
                return std::string("dry-run");
            };
            Tarvik::MAPI::AddressResolver& addresses = conversion_.addresses;
            Tarvik::Mail::AddressLookup lookup = LookupOf(addresses);
            Tarvik::Mail::CalendarConversion converted =
                appointment ? Tarvik::Mail::ConvertAppointment(ReadAppointmentSource(message, upload, addresses),
                                                               calendarOptions_, lookup)
                            : Tarvik::Mail::ConvertTask(ReadTaskSource(message, upload, addresses), calendarOptions_,
                                                        lookup);
            // Conversion warnings reach the user in a dry run as they would in a real one.
            for (const std::string& warning : converted.warnings) {
                progress_.ReportWarning(warning);
            }
            Converted(kind, attachments);
        });
    }

  private:
    // Each call adds one imported item of its kind and adds its bytes to totalBytes: the MIME size
    // for mail, contentSize for contacts, and attachment bytes for calendar items.
    void Converted(CountedKind kind, uint64_t bytes) {
        statistics_.Of(kind).imported += 1;
        statistics_.totalBytes += static_cast<int64_t>(bytes);
    }

    ImportStatistics& statistics_;
    Tarvik::Mail::CalendarOptions calendarOptions_;
    const Tarvik::MAPI::ConversionContext& conversion_;
    IImportProgress& progress_;
};

// Keeps an Outlook message file of every item that failed, named after its dump number.
class MessageFileCopier : public IFailedItemCopier {
  public:
    MessageFileCopier(Tarvik::MAPI::Session& session, const ImportParams& params)
        : session_(session), params_(params) {}

    void CopyFailedItem(const PendingItem& item, int32_t dumpNumber) override {
        uint32_t type = 0;
        std::unique_ptr<IMAPIProp> object;
        // Gives up silently if there is no session, if the entry id cannot be opened, or (below)
        // if the object is not a message. A failed copy never adds to the item's failure.
        if (session_.Get() == nullptr || FAILED(session_.Get()->OpenEntry(item.entryId, 0, type, object))) {
            return;
        }
        std::unique_ptr<IMessage> message = As<IMessage>(std::move(object));
        if (!message) {
            return;
        }
        // Dump numbers start afresh with every run: the copy takes a free name rather than an
        // earlier run's copy's place.
        if (std::optional<std::filesystem::path> path = Tarvik::MAPI::SaveMessageFile(
                *message, Tarvik::MAPI::FailedItemFileName(params_.workDirectory, item.entryId,
                                                           std::to_string(dumpNumber) + "-"))) {
            LogLine("(MI): The MAPI message was logged to %s: ", path->c_str());
        }
    }

  private:
    Tarvik::MAPI::Session& session_;
    const ImportParams& params_;
};

// Folders the server reports holding no item: nothing of this import can be there yet.
std::set<int64_t> FoldersWithNoItems(const std::map<int64_t, Tarvik::Mail::FolderCount>& counts) {
    // Folders with a count above zero, and folders the server leaves out of the map, are not
    // included.
    std::set<int64_t> empty;
    for (const auto& [id, folder] : counts) {
        if (folder.items == 0) {
            empty.insert(id);
        }
    }
    return empty;
}

}  // namespace

MapiMessageImporter::MapiMessageImporter(Tarvik::MAPI::Store& store, ImportParams& params,
                                         Tarvik::MAPI::Session& session, std::string accountName,
                                         std::string host, int32_t port)
    : store_(store),
      params_(params),
      session_(session),
      accountName_(std::move(accountName)),
      mailbox_(ImportConnectionOptions(params, std::move(host), port)) {}

// Authentication comes first. ReplicateFolders must then fill folderIdMap and folderList before
// the item pass. The before counts are taken after replication and before any item is sent: they
// mark folders that are empty at the start, and they serve as the baseline for verification.
// Verification is skipped when the run was cancelled.
void MapiMessageImporter::Run() {
    LogLine("Using default store");
    // The logged port is adminPort in administrative mode and port otherwise.
    LogLine("Logging on to tarvik server (%s:%d)", params_.serverName.c_str(),
            params_.AdministrativeMode() ? params_.adminPort : params_.port);
    mailbox_.Authenticate(params_.authAccount, params_.password);
    RecordAccountInfo(params_, mailbox_.Info());

    ReplicateFolders();
    std::map<int64_t, Tarvik::Mail::FolderCount> before = ServerFolderCounts();
    ImportItems(before);
    if (params_.verify && !ImportCancelFlag()) {
        VerifyFolderCounts(before);
    }

    LogLine("Messages imported, cleaning up");
    LogLine("Deleting mapi folder list");
    // ReplicateFolders appends to folderList without clearing it, so the list is emptied here.
    folderList.clear();
    LogLine("Deleted mapi folder list");
    LogLine("Import complete");
}

// No authentication happens here. The MessageAdder is built only for its statistics and its
// handling of left-out items, and its progress log and batch are never opened. The directory
// resolver is built with false for the value that ImportItems takes from !commandLineMode.
void MapiMessageImporter::RunDry() {
    LogLine("Dry run: nothing is sent to the server");
    DryFolderHandler folders(folderList, folderParents, leftOut);
    Tarvik::MAPI::MailboxScanner folderWalk(true, ScanOptionsOf(params_, store_, nullptr));
    try {
        Tarvik::MAPI::ScanFolders(store_, folderWalk, *session_.Get(), folders);
    } catch (const Tarvik::MAPI::RootFolderUnavailable& error) {
        throw Tarvik::TarvikException(error.what(), "COM Exception");
    }
    MessageFileCopier copier(session_, params_);
    // The adders publish the statistics and know the job's calendar options; they send nothing here.
    MessageAdder adder(folderIdMap, mailbox_, params_, accountName_, params_.pstBaseName, copier, folderParents);
    for (const auto& [family, count] : leftOut) {
        adder.LeaveOut(family, count);
    }
    CalendarAdder calendar(adder, mailbox_, params_, accountName_);
    Tarvik::MAPI::AddressResolver addresses(params_.directory, false);
    Tarvik::MAPI::ConversionContext conversion{addresses};
    SilentProgress silent;
    IImportProgress& progress = params_.progress != nullptr ? *params_.progress : silent;
    DryItemHandler handler(adder.Statistics(), calendar.Options(), conversion, progress);
    // Every item is tried, however many fail.
    ScanFailurePolicy failures(0, progress);
    Tarvik::MAPI::MailboxScanner scanner(false, ScanOptionsOf(params_, store_, &failures));
    scanner.Scan(*session_.Get(), store_, handler, folderList);
    // endTime is set before logging, so the logged pass statistics include its duration.
    adder.Statistics().endTime = FileTime::Now();
    LogItemPassStatistics(adder.Statistics(), params_.pstBaseName, accountName_);
    folderList.clear();
}

void MapiMessageImporter::ReplicateFolders() {
    LogLine("Replicating folder hierarchy");
    if (params_.progress != nullptr) {
        params_.progress->SetStatus(LookupText("INFO_REPLICATING_HIERARCHY"));
    }
    // The server's folders are fetched before the walk, so the replicator can match source folders
    // against them as it enters each one. Only leftOut is reset here.
    FolderTreeReplicator replicator(folderIdMap, mailbox_, params_, accountName_);
    replicator.FetchServerFolders();
    leftOut.clear();
    ReplicationHandler handler(replicator, store_, folderList, folderParents, leftOut);
    Tarvik::MAPI::MailboxScanner folderWalk(true, ScanOptionsOf(params_, store_, nullptr));
    try {
        Tarvik::MAPI::ScanFolders(store_, folderWalk, *session_.Get(), handler);
    } catch (const Tarvik::MAPI::RootFolderUnavailable& error) {
        throw Tarvik::TarvikException(error.what(), "COM Exception");
    }
}

std::map<int64_t, Tarvik::Mail::FolderCount> MapiMessageImporter::ServerFolderCounts() {
    // If the session has expired, the method logs on once more and asks once more. A second
    // AuthExpired propagates to the caller.
    try {
        return mailbox_.GetFolderCounts(ActingAccount(params_, accountName_));
    } catch (const Tarvik::TarvikServiceException::AuthExpired&) {
        mailbox_.ReLogon();
        return mailbox_.GetFolderCounts(ActingAccount(params_, accountName_));
    }
}

void MapiMessageImporter::VerifyFolderCounts(const std::map<int64_t, Tarvik::Mail::FolderCount>& before) {
    ImportStatistics& statistics = *params_.statistics;
    std::map<int64_t, Tarvik::Mail::FolderCount> after = ServerFolderCounts();
    // If the server gave no counts either before or after the import, no folder is checked, and a
    // single warning is logged and reported.
    if (!ServerReportsCounts(before) || !ServerReportsCounts(after)) {
        LogLine(
            "**Warning**: Verify: the server does not report its folders' item counts; nothing was checked");
        if (params_.progress != nullptr) {
            params_.progress->ReportWarning(LookupText("WARN_VERIFY_NO_COUNTS"));
        }
        return;
    }
    std::vector<FolderCheck> checks = CheckFolderCounts(statistics.byFolder, before, after);
    int differences = 0;
    for (const FolderCheck& check : checks) {
        LogLine(
            "Verify: %s: %lld items from the source, %lld on the server (%lld before this import, %lld "
            "confirmed by it); %lld excused by the progress log",
            check.path.c_str(), static_cast<long long>(check.expected), static_cast<long long>(check.held),
            static_cast<long long>(check.before), static_cast<long long>(check.confirmed),
            static_cast<long long>(check.earlier));
        if (check.missing == 0 && check.unexplained == 0) {
            continue;
        }
        differences += 1;
        // currentItem names the folder path while its differences are reported, and it is reset
        // once they are reported. It is changed only for folders that differ.
        statistics.currentItem = ItemContext{check.path, "", "", ""};
        // A folder can report both an error for missing items and a warning for unexplained ones,
        // and it counts as one difference.
        if (check.missing > 0) {
            LogLine("**Error**: Verify: %s lacks %lld items", check.path.c_str(),
                    static_cast<long long>(check.missing));
            if (params_.progress != nullptr) {
                params_.progress->ReportError(FormatText("ERR_VERIFY_MISSING", check.path, check.missing,
                                                         check.expected, check.held, check.before,
                                                         check.confirmed));
            }
        }
        if (check.unexplained > 0) {
            LogLine("**Warning**: Verify: %s gained %lld items more than were confirmed", check.path.c_str(),
                    static_cast<long long>(check.unexplained));
            if (params_.progress != nullptr) {
                params_.progress->ReportWarning(
                    FormatText("WARN_VERIFY_UNEXPLAINED", check.path, check.unexplained, check.confirmed));
            }
        }
        statistics.currentItem = {};
    }
    LogLine("Verify: %d folders checked, %d differ", static_cast<int>(checks.size()), differences);
}

void MapiMessageImporter::ImportItems(const std::map<int64_t, Tarvik::Mail::FolderCount>& before) {
    LogLine("Importing messages");
    MessageFileCopier copier(session_, params_);
    MessageAdder adder(folderIdMap, mailbox_, params_, accountName_, params_.pstBaseName, copier,
                       folderParents);
    // The progress log is opened before the empty-at-start folders are set and before BeginBatch,
    // so the batch starts with the log already open.
    adder.OpenProgressLog(kProgressLogSalt, params_.pstBaseName);
    adder.SetFoldersEmptyAtStart(FoldersWithNoItems(before));
    for (const auto& [family, count] : leftOut) {
        adder.LeaveOut(family, count);
    }
    adder.BeginBatch();
    // A console run has nobody to ask for a directory server.
    Tarvik::MAPI::AddressResolver addresses(params_.directory, !params_.commandLineMode,
                                            params_.directoryPrompt);
    Tarvik::MAPI::ConversionContext conversion{addresses};
    ContactAdder contacts(adder, mailbox_, params_, accountName_);
    CalendarAdder calendar(adder, mailbox_, params_, accountName_);
    AdderHandler handler(adder, contacts, calendar, conversion);
    SilentProgress silent;
    IImportProgress& progress = params_.progress != nullptr ? *params_.progress : silent;
    // Unlike a dry run, scan failures here are limited by the job's errorThreshold.
    ScanFailurePolicy failures(params_.errorThreshold, progress);
    Tarvik::MAPI::MailboxScanner scanner(false, ScanOptionsOf(params_, store_, &failures));
    scanner.Scan(*session_.Get(), store_, handler, folderList);
    // Finish runs only after the item walk has returned normally.
    adder.Finish();
}

}  // namespace Tarvik::Import
