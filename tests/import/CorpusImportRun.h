#pragma once
// One file of ../shared/corpus imported into a fresh reference server through the whole job, as
// the corpus import tests need it: the job's options, the server and what the run reported.

#include <stdlib.h>

#include <string>

#include "tests/import/EngineTestSupport.h"
#include "tests/import/ImportJob.h"
#include "tests/support/ReferenceServer.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import::EngineTest {

struct CorpusImportRun {
    // Call TVK_REQUIRE_CORPUS() first: the corpus directory must exist.
    explicit CorpusImportRun(const std::string& file) {
        setenv("TVKIMPORT_REGISTRY", (scratch / "registry").c_str(), 1);
        options.pstPath = (*TestSupport::CorpusDir() / file).string();
        options.port = server.Port();
        options.workDirectory = work.Path();
    }

    // One run of the job; true when it ended without a fatal error.
    bool Run() { return RunImportJob(options, progress); }

    TestSupport::TempDir scratch;
    TestSupport::TempDir work;
    TestSupport::ReferenceServer server;
    JobOptions options;
    RecordingProgress progress;
};

}  // namespace Tarvik::Import::EngineTest
