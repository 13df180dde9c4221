/*
 * Stores appointments and tasks in the test server. ParseInvitation checks the request and turns
 * it into JSON. The request's attributes, target folder and upload tokens are checked here. A
 * canonical copy of the request is kept beside the parsed JSON, in which each upload token is
 * replaced by a description of the stored attachment. All store work happens in one transaction.
 * In order, it finds the folder, takes each upload, replaces any earlier item of the same uid
 * while keeping its id, charges the quota, inserts the item and its blobs, deletes the used
 * uploads and commits. Only after the commit is the response written, with one except element per
 * exception.
 */
#include "testserver/CalendarOperations.h"

#include <libxml/tree.h>

#include <set>

#include "testserver/CalendarParser.h"
#include "testserver/Encoding.h"
#include "testserver/Fault.h"
#include "xml/Document.h"

namespace Tarvik::TestServer::CalendarOperations {

namespace {

// The request as kept: without the batch id attribute (which depends on the batch it came in) and
// with each upload token (random) replaced by "attachment-<n>", so that stored items compare equal
// between runs.
std::string CanonicalRequest(const Xml::Node& request) {
    // Working on a copy in a separate document lets attributes be removed without touching the
    // caller's request.
    Xml::Document copy;
    Xml::Node root = copy.ImportNode(request);
    copy.SetRoot(root);
    // The DOM module cannot remove attributes; libxml2 can.
    xmlUnsetProp(root.Raw(), reinterpret_cast<const xmlChar*>("requestId"));
    // The id attribute is removed along with requestId, since both are batch-dependent.
    xmlUnsetProp(root.Raw(), reinterpret_cast<const xmlChar*>("id"));
    // Numbering runs across all attach elements of the request. For example, aid "x,y" on one
    // attach and "z" on the next become "attachment-1,attachment-2" and "attachment-3".
    int position = 0;
    for (Xml::Node attach : root.SelectNodes(".//*[local-name()='attach']")) {
        std::string replaced;
        std::string tokens = attach.Attribute("aid").value_or("");
        // Each comma-separated piece gets the next number. An attribute with no commas, even an
        // empty or absent one, still yields exactly one name.
        for (size_t start = 0; start <= tokens.size();) {
            size_t comma = tokens.find(',', start);
            replaced +=
                (replaced.empty() ? "" : ",") + std::string("attachment-") + std::to_string(++position);
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        attach.SetAttribute("aid", replaced);
    }
    return root.ToString();
}

// Replaces every {"aid": token} of the parsed components by what was stored for it.
void DescribeAttachments(nlohmann::ordered_json& parsed, const std::vector<BlobRecord>& blobs) {
    // Blobs are consumed in the order default, exceptions, cancellations. This is the order
    // ParseInvitation collects tokens, because it takes the default first and refuses an except
    // after a cancel. So the n-th attachment met here is the n-th token.
    size_t next = 0;
    auto describe = [&](nlohmann::ordered_json& component) {
        if (!component.contains("attachments")) {
            return;
        }
        for (auto& attachment : component["attachments"]) {
            const BlobRecord& blob = blobs.at(next++);
            attachment = nlohmann::ordered_json{{"position", blob.position},
                                                {"filename", blob.filename},
                                                {"contentType", blob.contentType},
                                                {"size", blob.content.size()},
                                                {"sha256", Sha256Hex(blob.content)}};
        }
    };
    describe(parsed["default"]);
    for (auto& component : parsed["exceptions"]) {
        describe(component);
    }
    for (auto& component : parsed["cancellations"]) {
        describe(component);
    }
}

void SetItem(OperationContext& context, const Xml::Node& request, XmlWriter& out, bool isTask) {
    // The request element itself may carry only l, requestId and id. Anything else faults before
    // any parsing or store work.
    for (const auto& [name, value] : request.Attributes()) {
        if (name != "l" && name != "requestId" && name != "id") {
            throw Faults::InvalidRequest("unexpected attribute " + name + " of " + request.LocalName());
        }
    }
    ParsedInvitation invitation = ParseInvitation(request, isTask);
    CalendarRecord item;
    item.kind = isTask ? "task" : "appointment";
    item.request = CanonicalRequest(request);

    auto transaction = context.server.store.Begin(context.lose);
    item.folderId = ItemFolder(*transaction, *context.target, RequiredAttribute(request, "l")).id;
    std::vector<BlobRecord> blobs;
    // A token named twice is refused before its upload is taken.
    std::set<std::string> used;
    // The charged size is the canonical request's length plus the bytes of every attached upload.
    int64_t size = static_cast<int64_t>(item.request.size());
    for (const std::string& token : invitation.attachmentTokens) {
        if (!used.insert(token).second) {
            throw Faults::InvalidRequest("upload " + token + " attached twice");
        }
        UploadRecord upload = OwnUpload(*transaction, context, token);
        size += static_cast<int64_t>(upload.content.size());
        // Blob positions are 1-based, in token order.
        blobs.push_back(BlobRecord{"attachment", static_cast<int64_t>(blobs.size()) + 1, upload.filename,
                                   upload.contentType, std::move(upload.content)});
    }
    DescribeAttachments(invitation.parsed, blobs);
    item.parsed = invitation.parsed.dump();
    item.uid = invitation.uid;
    // An item with a uid replaces the stored item of the same kind and uid in the target. It keeps
    // that item's id, so repeated imports of one invitation keep the same id.
    std::optional<CalendarRecord> existing =
        item.uid.empty() ? std::nullopt
                         : transaction->CalendarItemByUid(context.target->id, item.kind, item.uid);
    if (existing) {
        transaction->DeleteCalendarItem(context.target->id, *existing);
        item.id = existing->id;
    } else {
        item.id = transaction->NewItemId(context.target->id);
    }
    if (item.uid.empty()) {
        // An item sent without uid gets one derived from its new id, so every stored item has a
        // uid.
        item.uid = "tvk-testserver-" + std::to_string(item.id);
    }
    // The quota is charged inside the transaction, before anything is inserted. A fault here or
    // anywhere above leaves Commit uncalled.
    ChargeQuota(*transaction, *context.target, size);
    item.size = size;
    transaction->InsertCalendarItem(context.target->id, item);
    for (const BlobRecord& blob : blobs) {
        transaction->InsertBlob(context.target->id, item.id, blob);
    }
    // Used uploads are deleted, so a later request naming the same token cannot take that upload
    // again.
    for (const std::string& token : invitation.attachmentTokens) {
        transaction->DeleteUpload(token);
    }
    transaction->Commit();

    OpenResponse(out, isTask ? "SetTaskResponse" : "SetAppointmentResponse", MailNs, context.batchId);
    // Both calItemId and apptId carry the same id, for tasks as for appointments.
    out.Attribute("calItemId", item.id).Attribute("apptId", item.id);
    out.Open("default").Attribute("id", item.id).Close();
    // Each exception answers with its exceptId's d text as recurId, under the item's single id.
    // Cancellations get no element.
    for (const auto& exception : invitation.parsed["exceptions"]) {
        out.Open("except")
            .Attribute("recurId", exception["exceptId"]["d"].get<std::string>())
            .Attribute("id", item.id);
        out.Close();
    }
    out.Close();
}

}  // namespace

void SetAppointment(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    SetItem(context, request, out, false);
}

void SetTask(OperationContext& context, const Xml::Node& request, XmlWriter& out) {
    SetItem(context, request, out, true);
}

}  // namespace Tarvik::TestServer::CalendarOperations
