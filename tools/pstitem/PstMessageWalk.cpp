/*
 * Walks every folder of a PST file from the root and hands each readable message to a callback,
 * reporting failures instead of stopping. WalkPstMessages lets pst::WalkFolders recurse through
 * the folders and calls WalkContents for each folder that is not a search folder. WalkContents
 * opens each row of the contents table as a message. Folder paths reach both callbacks without
 * their leading slash.
 */
#include "tools/pstitem/PstMessageWalk.h"

#include "mapi/MessageClass.h"
#include "pst/Error.h"
#include "pst/Folder.h"
#include "pst/FolderWalk.h"
#include "pst/PropTags.h"

namespace Tarvik::MAPI {

namespace {

using FailedFn = std::function<void(const std::string&, uint32_t, const std::string&)>;

void WalkContents(pst::PstFile& file, const pst::FolderVisit& at,
                  const std::function<void(const WalkedMessage&)>& visit, const FailedFn& failed) {
    // Paths of this walk have no leading "/": "Top of Personal Folders/Inbox".
    std::string path = at.path.empty() ? at.path : at.path.substr(1);
    std::optional<pst::TableContext> contents = at.folder.ContentsTable();
    for (size_t i = 0; contents && i < contents->RowCount(); ++i) {
        // Declared outside the try so that failed gets the node id. It stays 0 when reading the
        // row itself throws.
        uint32_t messageNid = 0;
        try {
            messageNid = contents->ReadRow(i).rowId;
            pst::Message message = file.OpenMessage(messageNid);
            // WalkedMessage holds references to path and message, which are valid only during the
            // visit call. A file in any format other than ANSI counts as Unicode.
            visit(WalkedMessage{path, messageNid, message, file.GetHeader().format != pst::Format::Ansi});
        } catch (const pst::Error& error) {
            failed(path, messageNid, error.what());
        }
    }
}

}  // namespace

bool WalkedMessage::IsMail() const {
    // Property 0x001A is read with the Unspecified type, so any stored type matches. A missing
    // value is classified as an empty class.
    std::optional<pst::Value> value =
        message.Properties().Get(pst::MakeTag(0x001A, pst::PropType::Unspecified));
    std::string messageClass = value ? value->AsText() : std::string();
    return IsMailClass(messageClass) || IsMeetingMessageClass(messageClass);
}

void WalkPstMessages(pst::PstFile& file, const std::function<void(const WalkedMessage&)>& visit,
                     const FailedFn& failed) {
    pst::WalkFolders(
        file, file.RootFolderNid(),
        [&](const pst::FolderVisit& at) {
            if (!at.folder.IsSearchFolder()) {
                WalkContents(file, at, visit, failed);
            }
        },
        [&](const std::string& path, uint32_t nid, const pst::Error& error) {
            failed(path.empty() ? path : path.substr(1), nid, error.what());
        });
}

}  // namespace Tarvik::MAPI
