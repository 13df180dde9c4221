#pragma once
// The connection options of a client test: a server on 127.0.0.1 and the test's own work directory
// for the copies of failed requests and uploads.

#include <cstdint>
#include <filesystem>

#include "tarvik/Connection.h"

namespace TestSupport {

inline Tarvik::Rpc::ConnectionOptions LoopbackOptions(uint32_t port,
                                                      const std::filesystem::path& workDirectory) {
    Tarvik::Rpc::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    options.workDirectory = workDirectory.string();
    return options;
}

}  // namespace TestSupport
