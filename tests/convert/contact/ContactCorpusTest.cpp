// Every contact and distribution list of the shared corpus converts, and what it says agrees with
// two independent readers: the names, companies, job titles, e-mail addresses and phone numbers of
// each contact with what pffexport writes as text, and the e-mail addresses and organisations with
// the vCards readpst writes (which leaves out contacts with nothing in them). Contacts are compared
// as whole sets, so the order of the readers' output does not matter. Where a witness is wrong the
// table says why.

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
    size_t contacts;  // contact items (lists apart)
    size_t lists;
    size_t empty;  // contacts with nothing to send
    // Where a witness is wrong, and why:
    bool pffTypesEveryItem;  // 18: libpff cannot type 12 of its 21 contacts (an unsupported value type)
    bool pffKnowsCodePage;   // 32: an ANSI store in code page 932 whose texts pffexport reads as 1252
};

// 18 holds 21 contacts: 12 copies of contacts of 13 and 9 of one person. All their e-mail properties
// have ids (0x80A7 on) that the store's name-to-id map does not name, so no reader can tell what
// they are: readpst writes no EMAIL for them either, and two copies of "Sebastian Wright", whose
// only content is such properties and a display name, are empty (readpst leaves them out).
const CorpusFile kFiles[] = {
    {"13-aspose-contacts72.pst", 72, 0, 0, true, true},
    {"14-javalibpst-dist-list.pst", 1, 1, 0, true, true},
    {"15-javalibpst-passworded.pst", 1, 1, 0, true, true},
    {"18-aspose-Test_part1.pst", 21, 0, 2, false, true},
    {"31-aspose-outlook-meeting-contact.pst", 1, 0, 0, true, true},
    {"32-pstextractor-contact-ansi.pst", 1, 0, 0, true, false},
};

// pffexport's labels and the attributes they are.
const std::map<std::string, std::string> kPffLabels = {
    {"Given name", "firstName"},
    {"Surname", "lastName"},
    {"Company name", "company"},
    {"Job title", "jobTitle"},
    {"Email address 1", "email"},
    {"Email address 2", "email2"},
    {"Email address 3", "email3"},
    {"Business phone number 1", "workPhone"},
    {"Home phone number", "homePhone"},
    {"Mobile phone number", "mobilePhone"},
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
    fs::create_directories(scratch);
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
            // Section titles ("Contact:") have no tab; fields do, even empty ones. Other lines without
            // one go on a field of several lines (a postal address).
            if (line.find('\t') == std::string::npos) {
                if (Trimmed(line).ends_with(':')) {
                    inContact = Trimmed(line) == "Contact:";
                }
                continue;
            }
            line = Trimmed(line);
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

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

// Leaves out what a witness that reads ANSI texts in the wrong code page cannot know.
std::vector<Fields> AsciiOnly(std::vector<Fields> contacts) {
    for (Fields& fields : contacts) {
        std::erase_if(fields, [](const auto& field) { return !IsAscii(field.second); });
    }
    return contacts;
}

}  // namespace

TEST_P(ContactCorpus, EveryContactConvertsAndAgreesWithPffexportAndReadpst) {
    const CorpusFile& file = GetParam();
    fs::path pst = *TestSupport::CorpusDir() / file.name;
    DirectoryAccess noDirectory;
    AddressResolver addresses(noDirectory, false);
    std::vector<ContactFixture::Converted> converted = ContactFixture::ConvertContacts(pst, addresses);

    std::set<std::string> compared;
    for (const auto& [label, name] : kPffLabels) {
        compared.insert(name);
    }
    std::vector<Fields> ours;
    std::vector<std::string> described;
    std::vector<Fields> oursForReadpst;
    size_t lists = 0;
    size_t empty = 0;
    for (const ContactFixture::Converted& item : converted) {
        if (item.record.IsList()) {
            ++lists;
            continue;
        }
        ours.push_back(Projected(item.record, compared));
        if (ContactAttributes(item.record).empty()) {
            ++empty;
            continue;
        }
        oursForReadpst.push_back(EmailsAndCompany(item.record));
        described.push_back(item.subject + " " + nlohmann::json(ContactAttributes(item.record)).dump());
    }
    EXPECT_EQ(ours.size(), file.contacts);
    EXPECT_EQ(lists, file.lists);
    EXPECT_EQ(empty, file.empty);

    std::vector<Fields> witness = PffContacts(pst, scratch_ / "pffexport");
    if (!file.pffKnowsCodePage) {
        ours = AsciiOnly(ours);
        witness = AsciiOnly(witness);
    }
    if (file.pffTypesEveryItem) {
        EXPECT_EQ(Sorted(ours), Sorted(witness));
    } else {
        std::vector<Fields> sortedOurs = Sorted(ours);
        std::vector<Fields> sortedWitness = Sorted(witness);
        EXPECT_TRUE(
            std::includes(sortedOurs.begin(), sortedOurs.end(), sortedWitness.begin(), sortedWitness.end()));
    }
    std::vector<Fields> cards = ReadpstContacts(pst, scratch_.Path());
    std::multiset<Fields> remaining(cards.begin(), cards.end());
    for (size_t i = 0; i < oursForReadpst.size(); ++i) {
        auto found = remaining.find(oursForReadpst[i]);
        EXPECT_NE(found, remaining.end()) << "readpst has no vCard for " << described[i];
        if (found != remaining.end()) {
            remaining.erase(found);
        }
    }
    EXPECT_TRUE(remaining.empty()) << remaining.size() << " vCards of readpst are no contact of ours";
}

INSTANTIATE_TEST_SUITE_P(Files, ContactCorpus, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             std::string name = std::string(info.param.name).substr(0, 2);
                             return "file" + name;
                         });
