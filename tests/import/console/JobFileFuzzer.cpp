// Feeds arbitrary job files to everything that reads one: validation, each job's Import element,
// its settings and its PST paths.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "import/ImportParams.h"
#include "import/console/ConfigXMLParser.h"
#include "runtime/Text.h"

using namespace Tarvik::Import;
using namespace Tarvik::Import::Cli;

namespace {

const std::string& JobPath() {
    static const std::string path = [] {
        LoadTextTable(TextLanguage::Default);
        char directory[] = "/tmp/tvk-jobfile-fuzz-XXXXXX";
        return std::string(mkdtemp(directory)) + "/job.xml";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(JobPath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    ConfigXMLParser parser(JobPath(), "/nonexistent");
    if (!parser.Validate().empty()) {
        return 0;
    }
    // A directory user without password is checked against the directory server at once; the
    // fuzzer must not reach out to servers named by its input.
    bool checksDirectory = !parser.GetText("//ADLookup/ADUser").empty();
    ImportParams params;
    for (size_t index = 0; index < parser.ImportCount(); ++index) {
        std::string error;
        if (parser.ReadImportNode(index, error) && !checksDirectory) {
            parser.FillImportParams(params, [](const std::string&) { return std::string("typed"); }, error);
        }
        parser.PstPaths();
        parser.IgnoreCoreDump();
    }
    return 0;
}
