// Every mail item of the shared corpus converts without an exception, Python's email package reads
// the MIME it yields without defects of our making, and the subjects, senders and attachment names
// agree with what readpst extracts from the same files, apart from readpst's own gaps and what it
// does not write alike in two runs (corpus_agreement.py lists them; the explained differences are
// printed). Every file comes back from the MIME, read as a server that makes every line end CR LF
// reads it, with the PST's bytes, and a message with an HTML body keeps it, with the pictures it
// refers to ("cid:") inline beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "convert/body/CompressedRtf.h"
#include "convert/body/RtfBody.h"
#include "convert/mail/MailConverter.h"
#include "mapi/platform/PropTags.h"
#include "mime/Mime.h"
#include "pst/Error.h"
#include "tests/convert/mail/AttachmentBytes.h"
#include "tests/support/TestSupport.h"
#include "tools/pstitem/OfflineConversion.h"
#include "tools/pstitem/PstMailItem.h"
#include "tools/pstitem/PstMessageWalk.h"

namespace fs = std::filesystem;
using namespace Tarvik::MAPI;

namespace {

struct Converted {
    size_t items = 0;
    std::vector<std::string> failures;
    std::vector<std::string> changedFiles;  // items whose files do not come back as the PST has them
    std::vector<std::string> lostHtml;      // items with an HTML body and no text/html part
    std::vector<std::string> lostInline;    // items with pictures their HTML shows that are not inline
    size_t withInlineParts = 0;
    size_t withHtml = 0;
};

std::optional<std::string> StoredHtml(MailItem& item) {
    std::optional<std::string> html = item.Bytes(PR_HTML);
    return html ? html : item.Bytes(PR_BODY_HTML_W);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The Content-IDs of the files that the stored HTML refers to by "cid:".
std::set<std::string> ReferencedContentIds(MailItem& item) {
    std::set<std::string> ids;
    std::string html = Lower(StoredHtml(item).value_or(""));
    for (auto& attachment : item.Attachments()) {
        AttachmentProperties properties = attachment ? attachment->Properties() : AttachmentProperties{};
        if (properties.method == AttachByValue && properties.contentId && !properties.contentId->empty() &&
            html.find("cid:" + Lower(*properties.contentId)) != std::string::npos) {
            ids.insert(*properties.contentId);
        }
    }
    return ids;
}

mimepp::MediaType* ContentTypeOf(mimepp::Entity& entity) {
    mimepp::Field* field = entity.Headers().HasField("Content-Type");
    return field ? dynamic_cast<mimepp::MediaType*>(&field->FieldBody()) : nullptr;
}

// The Content-IDs of the inline parts of multipart/related parts, outside attached messages.
void CollectInlineIds(mimepp::Entity& entity, bool inRelated, std::set<std::string>& ids) {
    mimepp::Field* disposition = entity.Headers().HasField("Content-Disposition");
    mimepp::Field* id = entity.Headers().HasField("Content-ID");
    if (inRelated && disposition && id &&
        dynamic_cast<mimepp::DispositionType&>(disposition->FieldBody()).Type().View() == "inline") {
        std::string text = id->FieldBody().AsString().Str();
        ids.insert(text.size() >= 2 ? text.substr(1, text.size() - 2) : text);
    }
    mimepp::MediaType* type = ContentTypeOf(entity);
    bool related =
        type && type->TypeCode() == mimepp::TypeCode::Multipart && type->Subtype().View() == "related";
    for (size_t i = 0; i < entity.Body().NumBodyParts(); ++i) {
        CollectInlineIds(entity.Body().BodyPartAt(i), related, ids);
    }
}

// An HTML body, or an RTF body written as RTF (which arrives as HTML).
bool StoredHasHtml(MailItem& item) {
    std::optional<std::string> rtf = item.Bytes(PR_RTF_COMPRESSED);
    return StoredHtml(item).has_value() ||
           (rtf && NativeBodyTypeOfRtf(DecompressRtf(*rtf)) == NativeBody::Rtf);
}

bool HasHtmlPart(mimepp::Entity& entity) {
    mimepp::MediaType* type = ContentTypeOf(entity);
    if (type && type->TypeCode() == mimepp::TypeCode::Text && type->Subtype().View() == "html") {
        return true;
    }
    for (size_t i = 0; i < entity.Body().NumBodyParts(); ++i) {
        if (HasHtmlPart(entity.Body().BodyPartAt(i))) {
            return true;
        }
    }
    return false;
}

// Converts every mail item of `pst` into out/<n>.eml.
Converted ConvertFile(const fs::path& pst, const fs::path& out) {
    Converted result;
    OfflineConversion offline;
    pst::PstFile file(pst.string());
    fs::create_directories(out);
    WalkPstMessages(
        file,
        [&](const WalkedMessage& walked) {
            if (!walked.IsMail()) {
                return;
            }
            try {
                PstMailItem item(walked.message, walked.unicodeStore);
                std::unique_ptr<mimepp::Message> mime = ConvertMailToMime(item, offline.context);
                std::ofstream eml(out / (std::to_string(walked.nid) + ".eml"), std::ios::binary);
                WriteMime(*mime, eml);
                ++result.items;
                std::string name = walked.folderPath + " " + std::to_string(walked.nid);
                if (!MailTests::FilesArriveUnchanged(item, mime->AsString().Str())) {
                    result.changedFiles.push_back(name);
                }
                if (StoredHasHtml(item) && !HasHtmlPart(*mime)) {
                    result.lostHtml.push_back(name);
                }
                result.withHtml += HasHtmlPart(*mime) ? 1 : 0;
                std::set<std::string> inlineIds;
                CollectInlineIds(*mime, false, inlineIds);
                std::set<std::string> referenced = ReferencedContentIds(item);
                if (!std::includes(inlineIds.begin(), inlineIds.end(), referenced.begin(),
                                   referenced.end())) {
                    result.lostInline.push_back(name);
                }
                result.withInlineParts += inlineIds.empty() ? 0 : 1;
            } catch (const std::exception& error) {
                result.failures.push_back(walked.folderPath + " " + std::to_string(walked.nid) + ": " +
                                          error.what());
            }
        },
        [&](const std::string& path, uint32_t nid, const std::string& error) {
            result.failures.push_back(path + " " + std::to_string(nid) + ": " + error);
        });
    return result;
}

// corpus_agreement.py over every <name>-ours / <name>-readpst pair below `root`.
nlohmann::json Agreement(const fs::path& root) {
    fs::path script = TestSupport::SourceDir() / "tests/convert/mail/corpus_agreement.py";
    TestSupport::CommandResult run = TestSupport::RunCommand({"python3", script.string(), root.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*TestSupport::CorpusDir())) {
        std::string extension = entry.path().extension().string();
        if (extension == ".pst" || extension == ".ost") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool Opens(const fs::path& path) {
    try {
        pst::PstFile file(path.string());
        return true;
    } catch (const pst::Error&) {
        return false;
    }
}

constexpr int kMostReadpstRuns = 4;

// readpst's run number `run` of each of `files`, into <name>-readpst-<run> below `root`.
void RunReadpst(const std::vector<fs::path>& files, const fs::path& root, int run) {
    for (const fs::path& pst : files) {
        fs::path theirs = root / (pst.stem().string() + "-readpst-" + std::to_string(run));
        fs::create_directories(theirs);
        TestSupport::RunCommand({"readpst", "-e", "-q", "-o", theirs.string(), pst.string()});
    }
}

bool HasUnexplained(const nlohmann::json& agreement) {
    for (auto it = agreement.begin(); it != agreement.end(); ++it) {
        if (!it.value().at("unexplained").empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(MailCorpus, ReadpstDisagreeingWithItselfIsNotCountedAgainstUs) {
    auto mail = [](const std::string& from) {
        return "From: " + from + "\r\nSubject: Report\r\nMIME-Version: 1.0\r\n\r\nbody\r\n";
    };
    struct Case {
        const char* name;
        std::string firstRun;
        std::string secondRun;
        bool unexplained;
    } cases[] = {
        {"one run truncates the sender", mail("ann@exam"), mail("ann@example.com"), false},
        {"both runs garble it differently", mail("ann@exam"), mail("a@x"), false},
        {"both runs say the same other thing", mail("bob@example.com"), mail("bob@example.com"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        for (const auto& [run, text] :
             {std::pair{"f-ours", mail("ann@example.com")}, std::pair{"f-readpst-1", c.firstRun},
              std::pair{"f-readpst-2", c.secondRun}}) {
            fs::create_directories(dir / run);
            TestSupport::WriteFile(dir / run / "1.eml", text);
        }
        const nlohmann::json agreement = Agreement(dir.Path());
        EXPECT_EQ(agreement.at("f").at("unexplained").size(), c.unexplained ? 1u : 0u) << agreement.dump();
    }
}

TEST(MailCorpus, ConvertsEveryMailItemAndAgreesWithReadpst) {
    TVK_REQUIRE_CORPUS();
    TestSupport::TempDir dir;
    size_t total = 0;
    std::vector<fs::path> readable;
    for (const fs::path& pst : CorpusFiles()) {
        if (!Opens(pst)) {
            continue;  // the damaged and foreign files of the corpus are the reader's tests
        }
        readable.push_back(pst);
        Converted converted = ConvertFile(pst, dir / (pst.stem().string() + "-ours"));
        EXPECT_TRUE(converted.failures.empty())
            << pst.filename() << testing::PrintToString(converted.failures);
        EXPECT_TRUE(converted.changedFiles.empty())
            << pst.filename() << testing::PrintToString(converted.changedFiles);
        EXPECT_TRUE(converted.lostHtml.empty())
            << pst.filename() << testing::PrintToString(converted.lostHtml);
        EXPECT_TRUE(converted.lostInline.empty())
            << pst.filename() << testing::PrintToString(converted.lostInline);
        std::cout << pst.filename() << ": " << converted.items << " messages, " << converted.withHtml
                  << " with HTML, " << converted.withInlineParts << " with inline pictures\n";
        total += converted.items;
    }
    EXPECT_GT(total, 100u);
    // readpst's output differs between runs of the same file, now and then alike in two runs in a
    // row: a difference counts against us only when every run shows it, and while one remains,
    // readpst runs again, a few times at most.
    nlohmann::json agreement;
    for (int run = 1; run <= kMostReadpstRuns; ++run) {
        RunReadpst(readable, dir.Path(), run);
        if (run == 1) {
            continue;
        }
        agreement = Agreement(dir.Path());
        if (!HasUnexplained(agreement)) {
            break;
        }
    }
    for (auto it = agreement.begin(); it != agreement.end(); ++it) {
        EXPECT_EQ(it.value().at("defects"), nlohmann::json::array()) << it.key();
        EXPECT_EQ(it.value().at("unexplained"), nlohmann::json::array()) << it.key();
        for (const nlohmann::json& difference : it.value().at("explained")) {
            std::cout << it.key() << ": " << difference.get<std::string>() << "\n";
        }
    }
}
