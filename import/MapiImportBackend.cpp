/*
 * Builds the MAPI import backend that CreateMapiImportBackend returns. Before creating a temporary
 * MAPI profile for the PST file, the backend opens the file once as a probe, and it records the
 * new profile's name in the params. Each source it creates initializes MAPI when constructed and
 * shuts its store, session and MAPI down when destroyed. The engine built over a source runs a
 * fresh MapiMessageImporter on that source's store and session for each attempt, as a dry run or a
 * real one, and can log overall statistics afterwards.
 */
#include "import/MapiImportBackend.h"

#include <stdexcept>
#include <vector>

#include "base/FileTime.h"
#include "import/ImportStatistics.h"
#include "import/MapiMessageImporter.h"
#include "mapi/Session.h"
#include "mapi/Store.h"
#include "mapi/TemporaryProfile.h"
#include "mapi/platform/MapiInterfaces.h"
#include "pst/Error.h"
#include "pst/PstFile.h"
#include "runtime/Log.h"

namespace Tarvik::Import {

namespace {

// MAPI for the worker's thread, from construction to destruction.
class MapiImportSource final : public IImportSource {
  public:
    MapiImportSource() { MAPIInitialize(MAPI_MULTITHREAD_NOTIFICATIONS); }
    // Teardown runs in reverse of setup: the store opened through the session is released first,
    // then the session logs off, and MAPIUninitialize comes last, once this source holds no MAPI
    // object.
    ~MapiImportSource() override {
        store.Release();
        session.Logoff();
        MAPIUninitialize();
    }

    void Logon(const std::string& profileName) override { session.Logon(profileName); }
    void OpenDefaultStore() override { session.OpenDefaultStore(store); }
    void CloseStore() override { store.Release(); }
    void Logoff() override { session.Logoff(); }
    void DeleteProfile(const std::string& profileName) override {
        std::unique_ptr<IProfAdmin> admin;
        // If the profile admin object cannot be obtained, the method returns quietly, so a failed
        // profile deletion never throws from here.
        if (FAILED(MAPIAdminProfiles(0, admin)) || !admin) {
            return;
        }
        admin->DeleteProfile(profileName, 0);
        // The admin object is released before the log line, so it is gone by the time the method
        // returns.
        admin.reset();
        LogLine("IPROFADMIN RefCount: %u", 0u);
    }

    Tarvik::MAPI::Session session;
    Tarvik::MAPI::Store store;
};

class MapiImportEngine final : public IImportEngine {
  public:
    MapiImportEngine(ImportParams& params, MapiImportSource& source) : params_(params), source_(source) {}

    void RunAttempt(const std::string& accountName, const std::string& host, int32_t port) override {
        MapiMessageImporter importer(source_.store, params_, source_.session, accountName, host, port);
        if (params_.dryRun) {
            importer.RunDry();
        } else {
            importer.Run();
        }
    }

    void LogOverallStatistics() override {
        // The shared_ptr copy keeps the statistics alive while they are logged. If the params hold
        // no statistics object, nothing is logged at all.
        std::shared_ptr<ImportStatistics> statistics = params_.statistics;
        if (statistics) {
            std::vector<ProblemRecord> problems = params_.problems;
            Tarvik::Import::LogOverallStatistics(*statistics, problems, FileTime::Now());
        }
    }

  private:
    ImportParams& params_;
    MapiImportSource& source_;
};

// A file that is no PST, or whose header is damaged, cannot be imported at all: the user is told
// why ("not a PST file: ...", "corrupt header: ..."), not only that an error happened.
void RefuseUnreadablePst(const std::string& path) {
    // The PstFile is built only to see whether it can be opened and is dropped at once. A
    // pst::Error is logged with the path and then rethrown as runtime_error carrying the error's
    // Detail text.
    try {
        pst::PstFile probe(path);
    } catch (const pst::Error& error) {
        LogLine("**Error**: the PST file %s cannot be read: %s", path.c_str(), error.what());
        throw std::runtime_error(error.Detail());
    }
}

class MapiImportBackend final : public IImportBackend {
  public:
    bool CreateTemporaryProfile(ImportParams& params) override {
        // An unreadable PST throws before any profile is created. False is returned only when
        // profile creation yields no name, and in that case tempProfileName keeps its earlier
        // value.
        RefuseUnreadablePst(params.pstPath);
        std::optional<std::string> name = Tarvik::MAPI::CreateTemporaryProfile(
            params.pstPath, true, params.outlookVersion, params.sourceCodepage);
        if (name) {
            params.tempProfileName = *name;
        }
        return name.has_value();
    }
    std::unique_ptr<IImportSource> CreateSource(ImportParams&) override {
        return std::make_unique<MapiImportSource>();
    }
    std::unique_ptr<IImportEngine> CreateEngine(ImportParams& params, IImportSource& source) override {
        // The reference dynamic_cast throws std::bad_cast unless the source was created by
        // CreateSource of this backend.
        return std::make_unique<MapiImportEngine>(params, dynamic_cast<MapiImportSource&>(source));
    }
};

}  // namespace

std::unique_ptr<IImportBackend> CreateMapiImportBackend() {
    return std::make_unique<MapiImportBackend>();
}

}  // namespace Tarvik::Import
