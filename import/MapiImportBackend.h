#pragma once
// The backend of this build: the temporary MAPI profile of a PST file, the MAPI source over it and
// the import engine (MapiMessageImporter) that imports from it.

#include "import/ImportBackend.h"

namespace Tarvik::Import {

std::unique_ptr<IImportBackend> CreateMapiImportBackend();

}  // namespace Tarvik::Import
