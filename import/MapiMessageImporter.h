#pragma once
// One attempt at an import job over an open source store: authenticates a Mailbox session for the
// target account, mirrors the folder tree, then adds every item of the mirrored folders in batches,
// skipping what the progress log records, and logs the statistics of the pass. A failed attempt
// leaves as the exception that ended it (Tarvik::Rpc::RpcException, Tarvik::TarvikException,
// Tarvik::MAPI::HRException).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "import/FolderTreeReplicator.h"
#include "import/ImportParams.h"
#include "import/MessageAdder.h"
#include "mapi/Folder.h"
#include "mapi/LeftOutItems.h"
#include "mapi/Session.h"
#include "mapi/Store.h"
#include "tarvik/Mailbox.h"

namespace Tarvik::Import {

class MapiMessageImporter {
  public:
    MapiMessageImporter(Tarvik::MAPI::Store& store, ImportParams& params, Tarvik::MAPI::Session& session,
                        std::string accountName, std::string host, int32_t port);

    // With params.verify, ends by comparing the server's folder counts with the source's.
    void Run();
    // Reads and converts every item of the selected kinds of every folder and counts them, with
    // their sizes, conversion warnings and failures, in the published statistics as if they had been
    // imported; nothing is sent and the server is never asked (the progress log is not read either).
    void RunDry();

    // Filled by the folder pass, walked by the item pass.
    FolderIdMap folderIdMap;
    std::vector<Tarvik::MAPI::Folder> folderList;
    // The source tree as the folder pass met it, for the item pass's sent test.
    FolderParentMap folderParents;
    // Items the folder pass found to be of kinds that are not imported, for the statistics.
    Tarvik::MAPI::KindCounts leftOut;

  private:
    void ReplicateFolders();
    // `before`: the server's folders when the item pass begins.
    void ImportItems(const std::map<int64_t, Tarvik::Mail::FolderCount>& before);
    std::map<int64_t, Tarvik::Mail::FolderCount> ServerFolderCounts();
    // Lists every folder whose count on the server does not match what the item pass meant for it.
    void VerifyFolderCounts(const std::map<int64_t, Tarvik::Mail::FolderCount>& before);

    Tarvik::MAPI::Store& store_;
    ImportParams& params_;
    Tarvik::MAPI::Session& session_;
    std::string accountName_;
    Tarvik::Mail::Mailbox mailbox_;
};

}  // namespace Tarvik::Import
