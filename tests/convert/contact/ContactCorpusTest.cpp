// Every contact and distribution list of the shared corpus converts, and what it says agrees with
// two independent readers: the names, companies, job titles, e-mail addresses and phone numbers of
// each contact with what pffexport writes as text, and the e-mail addresses and organisations with
// the vCards readpst writes. Contacts are compared as whole sets, so the order of the readers'
// output does not matter.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "convert/address/AddressResolver.h"
#include "mapi/platform/MapiInterfaces.h"
#include "tests/convert/contact/ContactFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace Tarvik::MAPI;

namespace {

using Fields = std::map<std::string, std::string>;

struct CorpusFile {
    const char* name;
    size_t contacts;
    size_t lists;
};

// What the issue counts, and what the files hold: 18 has 9 contacts (readpst's 19 vCards are mostly
// its mail items), see the closing note of the test.
const CorpusFile kFiles[] = {
    {"13-aspose-contacts72.pst", 72, 0},
    {"14-javalibpst-dist-list.pst", 1, 1},
    {"15-javalibpst-passworded.pst", 1, 1},
    {"18-aspose-Test_part1.pst", 9, 0},
    {"31-aspose-outlook-meeting-contact.pst", 1, 0},
    {"32-pstextractor-contact-ansi.pst", 1, 0},
};

// pffexport's labels and the attributes they are.
const std::map<std::string, std::string> kPffLabels = {
    {"Given name", "firstName"},       {"Surname", "lastName"},
    {"Company name", "company"},       {"Job title", "jobTitle"},
    {"Email address 1", "email"},      {"Email address 2", "email2"},
    {"Email address 3", "email3"},     {"Business phone number 1", "workPhone"},
    {"Home phone number", "homePhone"}, {"Mobile phone number", "mobilePhone"},
    {"Generational abbreviation", "nameSuffix"},
};

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

// The "Contact:" section of each Contact.txt pffexport writes, in the attributes' names.
std::vector<Fields> PffContacts(const fs::path& pst, const fs::path& scratch) {
    fs::path target = scratch / "pff";
    TestSupport::CommandResult result =
        TestSupport::RunCommand({"pffexport", "-q", "-f", "text", "-t", target.string(), pst.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Fields> contacts;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
        if (entry.path().filename() != "Contact.txt") {
            continue;
        }
        std::ifstream in(entry.path());
        Fields fields;
        bool inContact = false;
        for (std::string line; std::getline(in, line);) {
            line = Trimmed(line);
            if (line.empty() || line.back() == ':') {
                inContact = line == "Contact:";
                continue;
            }
            size_t colon = line.find(":\t");
            if (!inContact || colon == std::string::npos) {
                continue;
            }
            auto attribute = kPffLabels.find(line.substr(0, colon));
            std::string value = line.substr(line.find_first_not_of('\t', colon + 1));
            if (attribute != kPffLabels.end() && !value.empty()) {
                fields[attribute->second] = value;
            }
        }
        contacts.push_back(fields);
    }
    return contacts;
}

// EMAIL and ORG of each vCard readpst writes.
std::vector<Fields> ReadpstContacts(const fs::path& pst, const fs::path& scratch) {
    fs::path target = scratch / "readpst";
    fs::create_directories(target);
    TestSupport::CommandResult result =
        TestSupport::RunCommand({"readpst", "-q", "-tc", "-cv", "-o", target.string(), pst.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Fields> cards;
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path());
        Fields card;
        std::vector<std::string> emails;
        for (std::string line; std::getline(in, line);) {
            line = Trimmed(line);
            if (line == "END:VCARD") {
                std::sort(emails.begin(), emails.end());
                for (size_t i = 0; i < emails.size(); ++i) {
                    card["email" + std::to_string(i)] = emails[i];
                }
                cards.push_back(card);
                card.clear();
                emails.clear();
            } else if (line.starts_with("EMAIL:")) {
                emails.push_back(line.substr(6));
            } else if (line.starts_with("ORG:")) {
                card["company"] = line.substr(4);
            }
        }
    }
    return cards;
}

Fields Projected(const ContactRecord& record, const std::set<std::string>& names) {
    Fields fields;
    for (const auto& [name, value] : ContactAttributes(record)) {
        if (names.contains(name)) {
            fields[name] = value;
        }
    }
    return fields;
}

Fields EmailsAndCompany(const ContactRecord& record) {
    Fields all = Projected(record, {"email", "email2", "email3", "company"});
    std::vector<std::string> emails;
    for (const char* name : {"email", "email2", "email3"}) {
        if (all.contains(name)) {
            emails.push_back(all[name]);
        }
    }
    std::sort(emails.begin(), emails.end());
    Fields fields;
    for (size_t i = 0; i < emails.size(); ++i) {
        fields["email" + std::to_string(i)] = emails[i];
    }
    if (all.contains("company")) {
        fields["company"] = all["company"];
    }
    return fields;
}

template <typename T>
std::vector<T> Sorted(std::vector<T> items) {
    std::sort(items.begin(), items.end());
    return items;
}

class ContactCorpus : public testing::TestWithParam<CorpusFile> {
  protected:
    void SetUp() override {
        TVK_REQUIRE_CORPUS();
        setenv("TVKIMPORT_REGISTRY", (scratch_ / "registry.ini").c_str(), 1);
        MAPIInitialize(0);
    }
    void TearDown() override {
        MAPIUninitialize();
        unsetenv("TVKIMPORT_REGISTRY");
    }
    TestSupport::TempDir scratch_;
};

}  // namespace

TEST_P(ContactCorpus, EveryContactConvertsAndAgreesWithPffexportAndReadpst) {
    fs::path pst = *TestSupport::CorpusDir() / GetParam().name;
    DirectoryAccess noDirectory;
    AddressResolver addresses(noDirectory, false);
    std::vector<ContactFixture::Converted> converted = ContactFixture::ConvertContacts(pst, addresses);

    std::vector<Fields> ours;
    std::vector<Fields> oursForReadpst;
    size_t lists = 0;
    std::set<std::string> compared;
    for (const auto& [label, name] : kPffLabels) {
        compared.insert(name);
    }
    for (const ContactFixture::Converted& item : converted) {
        if (item.record.IsList()) {
            ++lists;
            continue;
        }
        ours.push_back(Projected(item.record, compared));
        oursForReadpst.push_back(EmailsAndCompany(item.record));
    }
    EXPECT_EQ(ours.size(), GetParam().contacts);
    EXPECT_EQ(lists, GetParam().lists);

    EXPECT_EQ(Sorted(ours), Sorted(PffContacts(pst, scratch_ / "pffexport")));
    // readpst also writes some mail items as vCards (file 18); only its contacts are compared.
    std::vector<Fields> cards = ReadpstContacts(pst, scratch_.Path());
    std::multiset<Fields> remaining(cards.begin(), cards.end());
    for (const Fields& contact : oursForReadpst) {
        auto found = remaining.find(contact);
        EXPECT_NE(found, remaining.end()) << "readpst has no vCard with " << nlohmann::json(contact).dump();
        if (found != remaining.end()) {
            remaining.erase(found);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ContactCorpus, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             std::string name = std::string(info.param.name).substr(0, 2);
                             return "file" + name;
                         });
