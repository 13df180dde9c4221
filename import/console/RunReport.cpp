/*
 * Builds the run's JSON report as a list of per-file entries and writes it to disk atomically.
 * BeginFile appends an entry with a null end and outcome. CountAttempt, AddProblem and EndFile
 * change the last entry through Current, so a BeginFile must come before them. SkipFile adds a
 * finished entry in one step, and Adopt appends the entries of another process's report. Write
 * replaces the report file by way of a temporary file and a rename.
 */
#include "import/console/RunReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

#include "import/console/Console.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

// "2026-12-13T08:41:13Z".
std::string UtcNow() {
    time_t now = time(nullptr);
    struct tm utc {};
    // text starts empty, so a failed conversion gives an empty string.
    char text[32] = "";
    if (gmtime_r(&now, &utc) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
    return text;
}

nlohmann::ordered_json ItemJson(const ItemContext& item) {
    return {{"folder", item.folder}, {"subject", item.subject}, {"date", item.date}, {"searchKey", item.searchKey}};
}

nlohmann::ordered_json KindsJson(const ImportStatistics& statistics) {
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    // One object per counted kind, keyed by the kind's name, in the kinds' numeric order.
    for (size_t index = 0; index < kCountedKinds; ++index) {
        const KindCounts& counts = statistics.byKind[index];
        kinds[CountedKindName(static_cast<CountedKind>(index))] = {{"seen", counts.seen},
                                                                   {"imported", counts.imported},
                                                                   {"skipped", counts.Skipped()},
                                                                   {"failed", counts.failed}};
    }
    return kinds;
}

bool WriteAll(int fd, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        ssize_t count = write(fd, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 bytes counts as a failure, so the loop cannot spin without
        // progress.
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

RunReport::RunReport(std::string path) : path_(std::move(path)) {}

void RunReport::BeginFile(const std::string& pstPath, const std::string& account) {
    imports_.push_back({{"pst", pstPath},
                        {"account", account},
                        {"start", UtcNow()},
                        {"end", nullptr},
                        {"outcome", nullptr},
                        {"attempts", 0},
                        {"items", nlohmann::ordered_json::object()},
                        {"previouslyImported", 0},
                        {"leftOut", nlohmann::ordered_json::object()},
                        {"bytesSent", 0},
                        {"errors", nlohmann::ordered_json::array()},
                        {"warnings", nlohmann::ordered_json::array()}});
}

void RunReport::CountAttempt() {
    // The count is read as an int and written back, so the entry must already hold a numeric
    // "attempts", as BeginFile sets it.
    Current()["attempts"] = Current()["attempts"].get<int>() + 1;
}

void RunReport::AddProblem(ProblemKind kind, const std::string& message, const ItemContext& item) {
    nlohmann::ordered_json problem = {{"message", message}};
    // The item is added only when it is known; a problem outside the item pass carries only its
    // message.
    if (item.Known()) {
        problem["item"] = ItemJson(item);
    }
    Current()[kind == ProblemKind::Error ? "errors" : "warnings"].push_back(std::move(problem));
}

void RunReport::EndFile(const ImportStatistics* statistics, const std::string& outcome) {
    nlohmann::ordered_json& entry = Current();
    entry["end"] = UtcNow();
    entry["outcome"] = outcome;
    // Without statistics, as for a skipped file, the counters keep BeginFile's zeros and empty
    // objects.
    if (statistics != nullptr) {
        entry["items"] = KindsJson(*statistics);
        entry["previouslyImported"] = statistics->previouslyImported;
        entry["leftOut"] = statistics->itemsLeftOut;
        entry["bytesSent"] = statistics->totalBytes;
    }
}

void RunReport::SkipFile(const std::string& pstPath, const std::string& account, const std::string& outcome) {
    BeginFile(pstPath, account);
    EndFile(nullptr, outcome);
}

bool RunReport::Adopt(const std::string& reportPath) {
    std::ifstream in(reportPath);
    // Parsing without exceptions yields a discarded value for a missing or malformed file; a
    // report with no entries is also refused, so the caller records the file itself.
    nlohmann::ordered_json other = nlohmann::ordered_json::parse(in, nullptr, false);
    if (other.is_discarded() || !other.contains("imports") || !other["imports"].is_array() ||
        other["imports"].empty()) {
        return false;
    }
    for (nlohmann::ordered_json& entry : other["imports"]) {
        imports_.push_back(std::move(entry));
    }
    return true;
}

bool RunReport::Write(std::string& error) const {
    std::string content = nlohmann::ordered_json{{"imports", imports_}}.dump(2) + "\n";
    // The temporary name carries the process id, so processes writing reports side by side do not
    // share it; the rename then swaps the report in one step, and a reader sees either the old
    // content or the new.
    std::string temporary = fmt::format("{}.tmp-{}", path_, getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && WriteAll(fd, content) && fsync(fd) == 0;
    // errno is saved before close, which could change it.
    int savedErrno = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (written && rename(temporary.c_str(), path_.c_str()) == 0) {
        return true;
    }
    // When writing succeeded, the error comes from the rename; otherwise it comes from the open,
    // the write or the fsync.
    error = strerror(written ? errno : savedErrno);
    unlink(temporary.c_str());
    return false;
}

bool WriteShowingFailure(const std::optional<RunReport>& report, const Console& console) {
    std::string error;
    // With no report there is nothing to write, and that counts as success.
    if (!report || report->Write(error)) {
        return true;
    }
    console.Show(FormatText("ERR_REPORT_WRITE", report->Path(), error));
    return false;
}

}  // namespace Tarvik::Import::Cli
