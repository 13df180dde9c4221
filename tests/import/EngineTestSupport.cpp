/*
 * Captures a test's run log in a scratch directory and records reported problems. CapturedLog
 * opens the log when built and closes it when destroyed, and Lines rereads the whole file on each
 * call. RecordingProgress keeps each message in its own list and also appends it, with an empty
 * second field, to the problem list of the global import parameters.
 */
#include "tests/import/EngineTestSupport.h"

#include <algorithm>
#include <sstream>

#include "import/ImportParams.h"
#include "runtime/Log.h"

namespace Tarvik::Import {

namespace EngineTest {

CapturedLog::CapturedLog() {
    OpenLogFile(directory_ / "run.log");
}

CapturedLog::~CapturedLog() {
    CloseLogFile();
}

std::vector<std::string> CapturedLog::Lines() const {
    std::istringstream text(TestSupport::ReadFile(directory_ / "run.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        // A line without "]: " is kept whole, and Contains needs an exact match of the remaining
        // text.
        size_t header = line.find("]: ");
        lines.push_back(header == std::string::npos ? line : line.substr(header + 3));
    }
    return lines;
}

bool CapturedLog::Contains(const std::string& line) const {
    std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void RecordingProgress::ReportError(const std::string& message) {
    errors.push_back(message);
    GetImportParams().problems.push_back({ProblemKind::Error, "", message});
}

void RecordingProgress::ReportWarning(const std::string& message) {
    warnings.push_back(message);
    GetImportParams().problems.push_back({ProblemKind::Warning, "", message});
}

}  // namespace EngineTest

}  // namespace Tarvik::Import
