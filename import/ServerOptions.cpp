/*
 * Builds the protocol client's connection options for the job's three endpoints through one shared
 * helper, varying only host, port and the TLS pair. It also copies what a logon reported back into
 * the job record.
 */
#include "import/ServerOptions.h"

#include <utility>

namespace Tarvik::Import {

namespace {

Tarvik::Rpc::ConnectionOptions Endpoint(const ImportParams& params, std::string host, int32_t port,
                                        bool secure, bool lenient) {
    // The signed port is cast to unsigned; mode flags, work directory and message logging come
    // from the job for every endpoint.
    return {.host = std::move(host),
            .port = static_cast<uint32_t>(port),
            .secure = secure,
            .ignoreCertificateErrors = lenient,
            .adminMode = params.adminMode,
            .administrativeMode = params.AdministrativeMode(),
            .workDirectory = params.workDirectory,
            .messageLogging = params.messageLogging};
}

}  // namespace

Tarvik::Rpc::ConnectionOptions AccountConnectionOptions(const ImportParams& params) {
    // Uses the account service's TLS settings whatever the session mode.
    return Endpoint(params, params.serverName, params.port, params.sslEnabled,
                    params.acceptInvalidCertificate);
}

Tarvik::Rpc::ConnectionOptions ImportConnectionOptions(const ImportParams& params, std::string host,
                                                       int32_t port) {
    // The caller picks host and port; administrative mode only swaps in the admin TLS pair, so
    // with AdministrativeMode() true adminSslEnabled replaces sslEnabled.
    bool administrative = params.AdministrativeMode();
    return Endpoint(params, std::move(host), port,
                    administrative ? params.adminSslEnabled : params.sslEnabled,
                    administrative ? params.adminAcceptInvalidCertificate : params.acceptInvalidCertificate);
}

Tarvik::Rpc::ConnectionOptions AdminConnectionOptions(const ImportParams& params) {
    return Endpoint(params, params.serverName, params.adminPort, params.adminSslEnabled,
                    params.adminAcceptInvalidCertificate);
}

void RecordAccountInfo(ImportParams& params, const Tarvik::Rpc::AccountInfo& info) {
    params.isAdmin = info.isAdmin;
    params.isDomainAdmin = info.isDomainAdmin;
    params.serverVersion = info.serverVersion;
}

}  // namespace Tarvik::Import
