#pragma once
// A conversion context without a directory, for tools, tests and benchmarks that convert mail
// outside an import: SMTP addresses are kept, Exchange addresses stay unresolved and nobody is asked.

#include "convert/address/AddressResolver.h"
#include "convert/mail/ConversionContext.h"

namespace Tarvik::MAPI {

struct OfflineConversion {
    DirectoryAccess noDirectory;
    AddressResolver addresses{noDirectory, false};
    ConversionContext context{addresses};
};

}  // namespace Tarvik::MAPI
