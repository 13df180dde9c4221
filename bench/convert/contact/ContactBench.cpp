// Contact conversion speed beside mail conversion speed, in the same run.
//
//   build/release/bench/convert/contact/contact_bench [--contacts N] [--messages N] [--size BYTES]
//
// It generates a store of --contacts contacts (default 20,000; a quarter with a picture of 12 KiB,
// one in fifty a distribution list of ten members) and a synthetic mailbox of --messages messages
// (default 20,000, about --size bytes, default 256 MiB). Each conversion runs in a child process of
// its own through the mailbox scanner over a temporary MAPI profile, as an import reads items:
//   contacts  ToContact, the picture read from its attachment, the attribute list
//   mail      the MIME message, written out as an import stages it for upload
// It prints items per second, peak memory and the load average beside each figure (other work on
// the machine slows both alike). Nothing is asserted.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Hex.h"
#include "bench/convert/ScannedConversion.h"
#include "convert/contact/ContactConverter.h"
#include "mapi/platform/AddressEntries.h"
#include "tools/Description.h"
#include "tools/SyntheticMailbox.h"

namespace {

namespace fs = std::filesystem;
using BenchSupport::InChild;
using BenchSupport::Measurement;

constexpr size_t kPictureBytes = 12 * 1024;

nlohmann::json Contact(int n) {
    std::string name = "Person" + std::to_string(n);
    nlohmann::json contact = {
        {"class", "IPM.Contact"},
        {"subject", name},
        {"body", "Notes about " + name + ".\r\nMet at conference number " + std::to_string(n % 97) + "."},
        {"properties",
         {{"PR_GIVEN_NAME", name},
          {"PR_SURNAME", "Surname" + std::to_string(n % 1000)},
          {"PR_COMPANY_NAME", "Company " + std::to_string(n % 300)},
          {"PR_TITLE", "Engineer"},
          {"PR_BUSINESS_TELEPHONE_NUMBER", "+1 555 " + std::to_string(1000 + n % 9000)},
          {"PR_MOBILE_TELEPHONE_NUMBER", "+1 556 " + std::to_string(1000 + n % 9000)},
          {"PR_HOME_ADDRESS_STREET", std::to_string(n) + " Home Street"},
          {"PR_HOME_ADDRESS_CITY", "Springfield"},
          {"PR_BIRTHDAY", "1980-05-11T15:00:00Z"},
          {"named:PSETID_Address:0x8083:PT_UNICODE", name + "@example.com"},
          {"named:PSETID_Address:0x8082:PT_UNICODE", "SMTP"},
          {"named:PSETID_Address:0x8093:PT_UNICODE", name + "@home.example.com"},
          {"named:PSETID_Address:0x8092:PT_UNICODE", "SMTP"},
          {"named:PSETID_Address:0x8005:PT_UNICODE", "Surname, " + name},
          {"named:PSETID_Address:0x8006:PT_LONG", 32791},
          {"named:PSETID_Address:0x8046:PT_UNICODE", "Capital City"},
          {"named:PSETID_Address:0x8045:PT_UNICODE", std::to_string(n) + " Work Avenue"}}}};
    if (n % 4 == 0) {
        contact["attachments"] = {
            {{"filename", "ContactPicture.jpg"},
             {"data", {{"size", kPictureBytes}, {"pattern", "JFIF" + std::to_string(n)}}}}};
    }
    return contact;
}

nlohmann::json List(int n) {
    nlohmann::json members = nlohmann::json::array();
    for (int i = 0; i < 10; ++i) {
        std::string name = "Member " + std::to_string(n + i);
        members.push_back({{"hex", Hex::Encode(mapipst::EncodeOneOffEntryId(
                                       {name, "SMTP", "m" + std::to_string(n + i) + "@example.com"}))}});
    }
    return {{"class", "IPM.DistList"},
            {"subject", "List" + std::to_string(n)},
            {"properties",
             {{"named:PSETID_Address:0x8005:PT_UNICODE", "List " + std::to_string(n)},
              {"named:PSETID_Address:0x8054:PT_MV_BINARY", members}}}};
}

void WriteContactStore(const fs::path& path, int count) {
    nlohmann::json messages = nlohmann::json::array();
    for (int n = 0; n < count; ++n) {
        messages.push_back(n % 50 == 49 ? List(n) : Contact(n));
    }
    pstgen::WriteDescription({{"pad", false}, {"folders", {{{"name", "Contacts"}, {"messages", messages}}}}},
                             path.parent_path(), path);
}

// Converts contacts and lists as the contact adder does before it sends, and mail.
class ContactConvertingHandler : public BenchSupport::ConvertingHandler {
  public:
    void OnNewContact(Tarvik::MAPI::Message& message, Tarvik::MAPI::Folder&) override {
        std::string invalid;
        Tarvik::MAPI::ContactRecord record = Tarvik::MAPI::ToContact(message, offline.addresses, invalid);
        if (message.HasAttachments()) {
            if (std::unique_ptr<IStream> picture = Tarvik::MAPI::FindContactPicture(message)) {
                char buffer[65536];
                for (uint32_t read = 0; !FAILED(picture->Read(buffer, sizeof buffer, &read)) && read > 0;) {
                    bytes += read;
                }
            }
        }
        bytes += Tarvik::MAPI::ContactAttributes(record).size();
        ++converted;
    }
};

Measurement Convert(const fs::path& path, const fs::path& countFile) {
    return BenchSupport::ConvertInChild(path, countFile,
                                        [] { return std::make_unique<ContactConvertingHandler>(); });
}

}  // namespace

int main(int argc, char** argv) {
    int contacts = 20000;
    pstgen::SyntheticOptions mail;
    mail.messages = 20000;
    mail.targetBytes = 256ull << 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--contacts") {
            contacts = std::stoi(argv[i + 1]);
        } else if (arg == "--messages") {
            mail.messages = std::stoi(argv[i + 1]);
        } else if (arg == "--size") {
            mail.targetBytes = std::stoull(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: contact_bench [--contacts N] [--messages N] [--size BYTES]\n");
            return 2;
        }
    }
    fs::path work = fs::temp_directory_path() / ("contact_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    std::printf("generating %d contacts and %d messages (about %.0f MiB) ...\n", contacts, mail.messages,
                mail.targetBytes / 1048576.0);
    Measurement written = InChild([&] {
        WriteContactStore(work / "contacts.pst", contacts);
        pstgen::WriteSyntheticMailbox((work / "mail.pst").string(), mail);
        return 0;
    });
    std::printf("  written in %.1f s\n\n", written.seconds);

    Measurement contactRun = Convert(work / "contacts.pst", work / "contacts.count");
    Measurement mailRun = Convert(work / "mail.pst", work / "mail.count");
    double contactRate =
        BenchSupport::PrintRate("contacts", contactRun, BenchSupport::ReadCount(work / "contacts.count"));
    double mailRate = BenchSupport::PrintRate("mail", mailRun, BenchSupport::ReadCount(work / "mail.count"));
    std::printf("\n  contacts per second / mail items per second: %.2f (contacts should not be slower)\n",
                contactRate / mailRate);
    fs::remove_all(work);
    return contactRun.ok && mailRun.ok ? 0 : 1;
}
