/*
 * Binds this build's backend factory to the MAPI implementation.
 */
#include "import/ImportBackend.h"

#include "import/MapiImportBackend.h"

namespace Tarvik::Import {

std::unique_ptr<IImportBackend> CreateImportBackend() {
    return CreateMapiImportBackend();
}

}  // namespace Tarvik::Import
