#pragma once
// What the conversion benchmarks share: every item of a PST handed by the mailbox scanner, over a
// temporary MAPI profile, to a handler that converts it as an import does before it sends, in a child
// process of its own (so that its peak memory is its own). Mail is converted to MIME and written to
// /dev/null; derived handlers convert their own kinds of items.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ChildMeasurement.h"
#include "convert/mail/MailConverter.h"
#include "mapi/IItemHandler.h"
#include "mapi/MailboxScanner.h"
#include "mapi/Session.h"
#include "mapi/Store.h"
#include "mapi/TemporaryProfile.h"
#include "mime/Message.h"
#include "tools/pstitem/OfflineConversion.h"

namespace BenchSupport {

class ConvertingHandler : public Tarvik::MAPI::IItemHandler {
  public:
    std::vector<Tarvik::MAPI::Folder> folders;
    size_t converted = 0;
    uint64_t bytes = 0;

    bool OnEnterFolder(Tarvik::MAPI::Folder& folder, Tarvik::MAPI::Folder&) override {
        folders.push_back(folder);
        return true;
    }
    void OnLeaveFolder(Tarvik::MAPI::Folder&) override {}
    void OnNewMessage(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder&) override {
        std::ofstream out("/dev/null", std::ios::binary);
        bytes += Tarvik::MAPI::WriteMime(*Tarvik::MAPI::ConvertMailToMime(message, offline.context), out);
        ++converted;
    }
    void OnNewContact(Tarvik::MAPI::Message&, Tarvik::MAPI::Folder&) override {}
    void OnNewAppointmentOrTask(Tarvik::MAPI::Message&, Tarvik::MAPI::Folder&) override {}
    void OnNewMeetingMessage(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder& folder) override {
        OnNewMessage(message, folder);
    }

  protected:
    Tarvik::MAPI::OfflineConversion offline;
};

// Converts every item of `path` with the handler `makeHandler` gives, in a child; the child writes
// how many items it converted to `countFile`.
inline Measurement ConvertInChild(const std::filesystem::path& path, const std::filesystem::path& countFile,
                                  const std::function<std::unique_ptr<ConvertingHandler>()>& makeHandler) {
    return InChild([&] {
        setenv("TVKIMPORT_REGISTRY", (countFile.string() + ".registry.ini").c_str(), 1);
        MAPIInitialize(0);
        std::optional<std::string> profile = Tarvik::MAPI::CreateTemporaryProfile(path.string(), true);
        if (!profile) {
            return 1;
        }
        std::unique_ptr<ConvertingHandler> handler = makeHandler();
        {
            Tarvik::MAPI::Session session;
            session.Logon(*profile);
            Tarvik::MAPI::Store store;
            session.OpenDefaultStore(store);
            Tarvik::MAPI::MailboxScanner folderWalk(true);
            Tarvik::MAPI::ScanFolders(store, folderWalk, *session.Get(), *handler);
            Tarvik::MAPI::MailboxScanner scanner(false);
            scanner.Scan(*session.Get(), store, *handler, handler->folders);
        }
        Tarvik::MAPI::DeleteTemporaryProfile(*profile);
        MAPIUninitialize();
        std::ofstream(countFile) << handler->converted;
        return 0;
    });
}

inline size_t ReadCount(const std::filesystem::path& countFile) {
    size_t count = 0;
    std::ifstream(countFile) >> count;
    return count;
}

// One line of figures; returns the items per second.
inline double PrintRate(const char* name, const Measurement& m, size_t items) {
    double rate = items / m.seconds;
    std::printf("  %-12s %7zu items %8.2f s %9.0f items/s %8.1f MiB peak   %s%s\n", name, items, m.seconds,
                rate, m.peakMiB, m.load.c_str(), m.ok ? "" : "   (failed)");
    return rate;
}

}  // namespace BenchSupport
