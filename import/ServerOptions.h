#pragma once
// The protocol client's options as the job record fills them, and what a logon tells the job.

#include <cstdint>
#include <string>

#include "import/ImportParams.h"
#include "tarvik/Connection.h"
#include "tarvik/SessionInfo.h"

namespace Tarvik::Import {

// The job's own account on its server: serverName and port, TLS and certificate leniency of the
// account service.
Tarvik::Rpc::ConnectionOptions AccountConnectionOptions(const ImportParams& params);

// The import session on `host`:`port`, with the TLS and certificate leniency of the job's session
// mode.
Tarvik::Rpc::ConnectionOptions ImportConnectionOptions(const ImportParams& params, std::string host,
                                                       int32_t port);

// The admin service: serverName and adminPort, with its TLS and certificate leniency.
Tarvik::Rpc::ConnectionOptions AdminConnectionOptions(const ImportParams& params);

// Keeps the administrator flags and the server version a logon reported in the job.
void RecordAccountInfo(ImportParams& params, const Tarvik::Rpc::AccountInfo& info);

}  // namespace Tarvik::Import
