/*
 * Derives the PST base name from a path, holds the process-wide job record and cancel flag, and
 * restores the per-job options between jobs.
 */
#include "import/ImportParams.h"

namespace Tarvik::Import {

void ImportParams::SetPstPath(const std::string& path) {
    pstPath = path;
    // Only '/' separates directories; "/data/archive.2020.pst" gives "archive.2020.pst", then the
    // last dot leaves "archive.2020", and a name without a dot gives an empty base name.
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    pstBaseName = dot == std::string::npos ? std::string() : name.substr(0, dot);
}

ImportParams& GetImportParams() {
    // A function-local static is built on the first call and returned on every later call.
    static ImportParams params;
    return params;
}

void ResetImportParams(ImportParams& params) {
    // Only the fields named here go back to their defaults. The server name, credentials, pstPath,
    // problems, errorThreshold, dryRun and verify keep their values.
    params.importMails = params.importTasks = params.importContacts = params.importCalendar = true;
    params.importDeletedItems = params.importJunk = params.importSentItems = true;
    params.ignorePreviouslyImported = params.convertOrganizer = params.importPrivateAppointments = true;
    params.port = 80;
    params.adminPort = 7071;
    params.rootItemsFolderId = 1;
    params.sslEnabled = params.acceptInvalidCertificate = false;
    params.adminSslEnabled = params.adminAcceptInvalidCertificate = false;
    params.messageLogging = params.adminMode = params.dateFilterEnabled = false;
    params.skipPartialMessages = params.directory.declined = false;
    params.isAdmin = params.isDomainAdmin = false;
    params.quotaLeft = 0;
    params.progress = nullptr;
    // Drops this record's share of the statistics; the block lives on only while another holder
    // keeps it.
    params.statistics.reset();
    params.organizerAddresses.clear();
}

std::atomic<bool>& ImportCancelFlag() {
    static std::atomic<bool> cancelled{false};
    return cancelled;
}

}  // namespace Tarvik::Import
