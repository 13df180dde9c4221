/*
 * Reads a job file, checks it, and turns its Import elements, one at a time, into ImportParams.
 * The constructor loads the named file and falls back to the same file name in the start
 * directory. Validate then walks every selected Import element, checking that the Account,
 * Options, Data and Server elements it names exist and that their flags and ports read strictly.
 * For the import itself, ReadImportNode picks an element; FillImportParams, PstPaths and
 * TargetUserName then read the elements that element names. current_ and currentIndex_ carry the
 * chosen element between these calls, so each call reads whichever element was chosen last.
 */
#include "import/console/ConfigXMLParser.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <ctime>
#include <exception>

#include "base/FileTime.h"
#include "convert/address/LdapDirectory.h"
#include "import/console/ReadableFile.h"
#include "runtime/Log.h"
#include "runtime/Text.h"

namespace Tarvik::Import::Cli {

namespace {

using Tarvik::Xml::Document;
using Tarvik::Xml::Node;

// An Import element is selected only if it has AuthAccount, AdminPort and AdminSSLEnabled together
// with Options, TargetAccount, Data and Server, or those four without AuthAccount; any other
// element, such as one with AuthAccount but no AdminPort, is left out without a report.
constexpr const char* kImportSelection =
    "Import[(@AuthAccount and @AdminPort and @AdminSSLEnabled and @Options and @TargetAccount and @Data and "
    "@Server) or (not(@AuthAccount) and @Options and @TargetAccount and @Data and @Server)]";

// A port of 0 (or none) means the HTTPS port.
constexpr int32_t kDefaultPort = 443;
constexpr int32_t kHighestPort = 65535;

// The yes/no elements of an Options element.
constexpr const char* kOptionFlags[] = {
    "importMails",        "importSentItems",          "importContacts",     "importCalendarItem",
    "importTasks",        "importJunk",               "importDeletedItems", "ignorePreviouslyImported",
    "importPartialMalis", "importPrivateAppts",       "messageLogging",     "InvalidSSLOk",
    "IgnoreCoreDump"};

// Blanks are space, tab, CR and LF; text made only of blanks gives an empty string.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An XPath string literal for any text: quoted with whichever quote it lacks, else built with concat.
std::string XPathLiteral(const std::string& text) {
    // For a"b'c neither quote is free, and the result is concat("a", '"', "b'c"): each double
    // quote becomes a '"' piece between double-quoted runs.
    if (text.find('"') == std::string::npos) {
        return "\"" + text + "\"";
    }
    if (text.find('\'') == std::string::npos) {
        return "'" + text + "'";
    }
    std::string literal = "concat(";
    size_t start = 0;
    for (size_t quote; (quote = text.find('"', start)) != std::string::npos; start = quote + 1) {
        literal += "\"" + text.substr(start, quote - start) + "\", '\"', ";
    }
    return literal + "\"" + text.substr(start) + "\")";
}

std::string CurrentUserName() {
    const passwd* entry = getpwuid(getuid());
    // A user with no password entry gets an empty name.
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

// 1/0, true/false, yes/no or on/off in any case; nothing for any other text.
std::optional<bool> FlagValue(const std::string& text) {
    for (auto [yes, no] : {std::pair{"1", "0"}, {"true", "false"}, {"yes", "no"}, {"on", "off"}}) {
        if (strcasecmp(text.c_str(), yes) == 0) {
            return true;
        }
        if (strcasecmp(text.c_str(), no) == 0) {
            return false;
        }
    }
    return std::nullopt;
}

// A whole decimal number with optional blanks around it.
std::optional<int64_t> WholeNumber(const std::string& text) {
    // At most nine digits and no sign, so stoll cannot throw or overflow and the value fits an
    // int32_t: " 080 " gives 80, while "-1", "1e3" and "1234567890" give nothing.
    std::string trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed.size() > 9 ||
        trimmed.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(trimmed);
}

// A port from 0 to 65535, where 0 stands for the HTTPS port; nothing for any other text.
std::optional<int32_t> PortNumber(const std::string& text) {
    std::optional<int64_t> number = WholeNumber(text);
    // 65536 is refused; "0" and "443" both give 443.
    if (!number || *number > kHighestPort) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number == 0 ? kDefaultPort : *number);
}

bool IsLeapYear(int64_t year) {
    // 1900 is not a leap year; 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int64_t month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; StartDateFileTime checks that range before it calls this.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Counts years from March so the leap day falls at the end of a year; for 1/1/1970, year
    // becomes 1969, era 4, yearOfEra 369, dayOfYear (153*10+2)/5 = 306, dayOfEra 134685+92-3+306 =
    // 135080, and 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Rounds the division down for negative years, so yearOfEra stays within 0 to 399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// "month/day/year" as the file time of that day at 00:00 UTC; nothing when it is no such date.
std::optional<int64_t> StartDateFileTime(const std::string& text) {
    // Exactly two slashes are required: "3/15/2020" passes, "3/15" and "3/15/2020/1" do not.
    size_t first = text.find('/');
    size_t second = first == std::string::npos ? first : text.find('/', first + 1);
    if (second == std::string::npos || text.find('/', second + 1) != std::string::npos) {
        return std::nullopt;
    }
    std::optional<int64_t> month = WholeNumber(text.substr(0, first));
    std::optional<int64_t> day = WholeNumber(text.substr(first + 1, second - first - 1));
    std::optional<int64_t> year = WholeNumber(text.substr(second + 1));
    // File times begin in 1601; the calendars of the program end with year 30827.
    if (!month || !day || !year || *year < 1601 || *year > 30827 || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysInMonth(*year, *month)) {
        return std::nullopt;
    }
    // The date stands for the midnight UTC that opens it, counted in seconds from 1970 and then
    // turned into a file time.
    return FileTime::FromUnixSeconds(DaysFromCivil(*year, *month, *day) * 86400);
}

}  // namespace

std::string ReferencePath(const std::string& kind, const std::string& name, const std::string& element) {
    // For kind Server, name main and element port this gives TVKImport/Server[@name="main"]/port;
    // the name goes through XPathLiteral, so a name with quotes still forms a valid expression.
    return "TVKImport/" + kind + "[@name=" + XPathLiteral(name) + "]/" + element;
}

ConfigXMLParser::ConfigXMLParser(const std::string& path, const std::string& startDirectory) : path_(path) {
    // Only a file that cannot be opened or read is searched for again; a file that loads but is
    // not XML keeps its parse error.
    if (Load(path)) {
        return;
    }
    LogLine("Again searching the file in the current working directory : %s", path.c_str());
    std::string fallback = startDirectory + "/" + FileNamePart(path);
    LogLine("New Config XML Path : %s", fallback.c_str());
    // When the fallback is the same path there is nothing new to try, and loadError_ keeps the
    // single failure.
    if (fallback == path) {
        return;
    }
    // The reason the given path failed stays first: it is the file the user named.
    std::string firstError = loadError_;
    path_ = fallback;
    if (!Load(path_)) {
        // Both reasons are kept, the named file's reason first.
        loadError_ = firstError + "\n" + loadError_;
    }
}

bool ConfigXMLParser::Load(const std::string& path) {
    std::string error;
    // ReadableFile puts the reason it cannot open into error; the reason and the path go both to
    // the log and to loadError_.
    std::optional<ReadableFile> file = ReadableFile::Open(path, error);
    if (!file) {
        LogLine("%s:%s", error.c_str(), path.c_str());
        loadError_ = error + ":" + path;
        return false;
    }
    std::string text;
    try {
        text = file->ReadAll();
    } catch (const std::exception& failure) {
        loadError_ = std::string(failure.what()) + ":" + path;
        return false;
    }
    // A job file has no use for a document type declaration, and its entities could be abused.
    document_ = Document::Parse(text, &error, {.refuseDocumentType = true});
    // A parse failure leaves document_ empty, which Validate reports together with loadError_.
    if (!document_) {
        LogLine("Provided configuration file is not in correct format.");
        LogLine("%s: %s", path.c_str(), error.c_str());
        loadError_ = path + ": " + error;
    }
    // A file that is there but is no XML is not looked for elsewhere.
    return true;
}

std::string ConfigXMLParser::Validate() {
    if (!document_) {
        return LookupText("ERR_INIT_XMLDOM") + "\n" + loadError_;
    }
    Node root = document_->Root();
    // A document whose root is not TVKImport is refused before any Import element is looked at.
    if (!root || root.Name() != "TVKImport") {
        return LookupText("ERR_GET_DOCELEMENT");
    }
    // imports_ keeps the selection, so ReadImportNode later indexes the same elements.
    imports_ = root.SelectNodes(kImportSelection);
    if (imports_.empty()) {
        LogLine("Invalid file : No import node in the XML");
        return "No import node found";
    }
    // Stops at the first element that fails; when Validate returns, current_ holds that element,
    // or the last one when all pass.
    for (size_t index = 0; index < imports_.size(); ++index) {
        currentIndex_ = index;
        current_ = {};
        std::vector<std::pair<std::string, std::string>> attributes = imports_[index].Attributes();
        if (attributes.empty()) {
            return LookupText("ERR_IMPORTNODE_ATT");
        }
        for (const auto& [name, value] : attributes) {
            if (std::string error = CheckReference(name, value); !error.empty()) {
                // The message names the element by its 1-based place and the attribute as written,
                // such as Import[2] Server="main", followed by the reason.
                return CurrentLabel() + " " + name + "=" + XPathLiteral(value) + ": " + error;
            }
        }
        if (std::string error = CheckValues(); !error.empty()) {
            return CurrentLabel() + ": " + error;
        }
    }
    return {};
}

// Values are read strictly: a value mistyped must not turn into another setting (a flag "true"
// read as no would send the password over plain HTTP).
std::string ConfigXMLParser::CheckValues() const {
    // An absent or empty flag passes here and takes its default later; only text that FlagValue
    // cannot read is an error.
    auto flag = [](const std::string& where, const std::string& text) {
        return text.empty() || FlagValue(text) ? "" : FormatText("ERR_FLAG_VALUE", where, text);
    };
    auto port = [](const std::string& where, const std::string& text) {
        return PortNumber(text) ? "" : FormatText("ERR_NUMBER_VALUE", where, text, 0, kHighestPort);
    };
    std::vector<std::string> problems;
    // All problems are collected in a fixed order and the first non-empty one is returned, so the
    // message concerns the earliest field in that order.
    for (const char* element : kOptionFlags) {
        problems.push_back(flag(ReferencePath("Options", current_.options, element),
                                Field("Options", current_.options, element)));
    }
    problems.push_back(flag(ReferencePath("Server", current_.server, "sslEnabled"),
                            Field("Server", current_.server, "sslEnabled")));
    // The server port is checked only when given; without one, FillImportParams uses 443.
    if (std::string text = Field("Server", current_.server, "port"); !text.empty()) {
        problems.push_back(port(ReferencePath("Server", current_.server, "port"), text));
    }
    // When AuthAccount is set, AdminPort must be a number, because the empty text PortNumber gets
    // otherwise is refused; an empty AdminSSLEnabled still passes as a flag.
    if (!current_.authAccount.empty()) {
        problems.push_back(port("AdminPort", Trimmed(current_.adminPort)));
        problems.push_back(flag("AdminSSLEnabled", Trimmed(current_.adminSslEnabled)));
    }
    for (const std::string& problem : problems) {
        if (!problem.empty()) {
            LogLine("%s", problem.c_str());
            return problem;
        }
    }
    return {};
}

// Checks one attribute of the current Import element and notes its value.
std::string ConfigXMLParser::CheckReference(const std::string& attribute, const std::string& value) {
    // Tests only that the element exists, not what it contains.
    auto exists = [this](const char* kind, const std::string& name, const char* element) {
        return static_cast<bool>(document_->SelectSingleNode(ReferencePath(kind, name, element)));
    };
    ImportNode& current = current_;
    if (attribute == "AuthAccount" || attribute == "TargetAccount") {
        (attribute == "AuthAccount" ? current.authAccount : current.targetAccount) = value;
        // Both account attributes need an Account of that name that has a userName element.
        return exists("Account", value, "userName") ? "" : LookupText("ERR_ACCOUNTNODE") + value;
    }
    if (attribute == "Options") {
        current.options = value;
        // The Options element must exist, and if it has ADLookup, that ADLookup must have an
        // ADServer.
        bool valid = document_->SelectSingleNode("TVKImport/Options[@name=" + XPathLiteral(value) + "]") &&
                     (!exists("Options", value, "ADLookup") || exists("Options", value, "ADLookup/ADServer"));
        return valid ? "" : LookupText("ERR_OPTIONS_NODE") + value;
    }
    if (attribute == "Data") {
        current.data = value;
        return exists("Data", value, "PST") ? "" : LookupText("ERR_DATA_NODE");
    }
    if (attribute == "Server") {
        current.server = value;
        return exists("Server", value, "serverName") ? "" : LookupText("ERR_SERVER_NODE");
    }
    // AdminPort and AdminSSLEnabled are only recorded for CheckValues; any other attribute is
    // accepted without a check.
    if (attribute == "AdminPort") {
        current.adminPort = value;
    } else if (attribute == "AdminSSLEnabled") {
        current.adminSslEnabled = value;
    }
    return {};
}

bool ConfigXMLParser::ReadImportNode(size_t index, std::string& errorText) {
    // The index counts over the elements Validate selected, so Validate must have run first; an
    // index past them leaves current_ as it was.
    if (index >= imports_.size()) {
        errorText = LookupText("ERR_IMPORTNODE");
        return false;
    }
    currentIndex_ = index;
    current_ = {};
    // A missing attribute reads as empty, and current_ is reset and refilled completely for each
    // element.
    auto attribute = [&](const char* name) { return imports_[index].Attribute(name).value_or(""); };
    current_.targetAccount = attribute("TargetAccount");
    current_.authAccount = attribute("AuthAccount");
    current_.options = attribute("Options");
    current_.server = attribute("Server");
    current_.data = attribute("Data");
    current_.adminPort = attribute("AdminPort");
    current_.adminSslEnabled = attribute("AdminSSLEnabled");
    return true;
}

std::string ConfigXMLParser::CurrentLabel() const {
    // 1-based: the first Import element is Import[1].
    return "Import[" + std::to_string(currentIndex_ + 1) + "]";
}

std::string ConfigXMLParser::GetText(const std::string& xpath) const {
    // Without a document, every field reads as empty.
    return document_ ? document_->SelectSingleNode(xpath).Text() : std::string();
}

// Keeps blanks; passwords are read through this so spaces in them are kept, while Field trims.
std::string ConfigXMLParser::RawField(const char* kind, const std::string& name, const char* element) const {
    return GetText(ReferencePath(kind, name, element));
}

std::string ConfigXMLParser::Field(const char* kind, const std::string& name, const char* element) const {
    return Trimmed(RawField(kind, name, element));
}

bool ConfigXMLParser::Flag(const char* element, bool fallback) const {
    // fallback applies when the element is empty or missing; unreadable text has already been
    // refused by CheckValues before FillImportParams relies on this.
    return FlagValue(Field("Options", current_.options, element)).value_or(fallback);
}

bool ConfigXMLParser::IgnoreCoreDump() const {
    return Flag("IgnoreCoreDump", false);
}

std::string ConfigXMLParser::TargetUserName() const {
    return Field("Account", current_.targetAccount, "userName");
}

std::vector<std::string> ConfigXMLParser::PstPaths() const {
    std::vector<std::string> paths;
    if (document_) {
        // Every PST element of the Data element named by the current Import, in document order,
        // each trimmed.
        for (Node node : document_->SelectNodes(ReferencePath("Data", current_.data, "PST"))) {
            paths.push_back(Trimmed(node.Text()));
        }
    }
    return paths;
}

bool ConfigXMLParser::FillImportParams(ImportParams& params, const PasswordReader& readPassword,
                                       std::string& errorText) {
    // Runs CheckValues again so that the defaults below only replace empty fields, never mistyped
    // ones.
    errorText = CheckValues();
    if (!errorText.empty()) {
        return false;
    }
    // Import flags default to on; messageLogging and InvalidSSLOk default to off.
    params.importMails = Flag("importMails", true);
    params.importSentItems = Flag("importSentItems", true);
    params.importContacts = Flag("importContacts", true);
    params.importCalendar = Flag("importCalendarItem", true);
    params.importTasks = Flag("importTasks", true);
    params.importJunk = Flag("importJunk", true);
    params.importDeletedItems = Flag("importDeletedItems", true);
    params.ignorePreviouslyImported = Flag("ignorePreviouslyImported", true);
    // The file says what to import and the params store the opposite, so importPartialMalis set to
    // no means skip.
    params.skipPartialMessages = !Flag("importPartialMalis", true);
    params.importPrivateAppointments = Flag("importPrivateAppts", true);
    params.messageLogging = Flag("messageLogging", false);
    // One flag sets certificate acceptance for both the server connection and the admin
    // connection.
    params.acceptInvalidCertificate = params.adminAcceptInvalidCertificate = Flag("InvalidSSLOk", false);
    params.sourceCodepage =
        static_cast<uint32_t>(WholeNumber(Field("Options", current_.options, "CodePage")).value_or(0));

    params.serverName = Field("Server", current_.server, "serverName");
    if (params.serverName.empty()) {
        LogLine("Unable to get Tarvik Server Name from the XML.");
        errorText = LookupText("ERR_GET_SERVERNAME");
        return false;
    }
    params.port = PortNumber(Field("Server", current_.server, "port")).value_or(kDefaultPort);
    std::string ssl = Field("Server", current_.server, "sslEnabled");
    if (ssl.empty()) {
        LogLine("Unable to get text for node %s.Setting to default.",
                ReferencePath("Server", current_.server, "sslEnabled").c_str());
    }
    // An empty sslEnabled defaults to on.
    params.sslEnabled = FlagValue(ssl).value_or(true);

    params.targetAccount = Field("Account", current_.targetAccount, "userName");
    if (params.targetAccount.empty()) {
        LogLine("Unable to get Target Account from the XML.");
        errorText = LookupText("ERR_GET_TARGETACCT");
        return false;
    }
    std::string authUser = Field("Account", current_.authAccount, "userName");
    // Admin mode depends on the text of the AuthAccount's userName, not merely on the attribute
    // being there.
    params.adminMode = !authUser.empty();
    if (params.adminMode) {
        params.authAccount = authUser;
        // Both admin values come from the Import element's attributes, not from the Server
        // element.
        params.adminPort = PortNumber(current_.adminPort).value_or(kDefaultPort);
        std::string adminSsl = Trimmed(current_.adminSslEnabled);
        if (adminSsl.empty()) {
            LogLine("Unable to get value of attribute AdminSSLEnabled.Setting to default.");
        }
        params.adminSslEnabled = FlagValue(adminSsl).value_or(true);
    } else {
        params.authAccount = params.targetAccount;
    }

    const std::string& passwordOwner =
        current_.authAccount.empty() ? current_.targetAccount : current_.authAccount;
    params.password = RawField("Account", passwordOwner, "password");
    if (params.password.empty()) {
        params.password = readPassword(FormatText("PROMPT_ENTER_TPW", params.authAccount));
    }

    std::string organizer = Field("Account", current_.targetAccount, "organizerEmail");
    params.convertOrganizer = !organizer.empty();
    if (params.convertOrganizer) {
        // The organizer address is stored under the target's user name.
        params.organizerAddresses[params.targetAccount] = organizer;
    }
    // These run only when everything above succeeded, and the start date is read only after the
    // directory settings succeed.
    return ReadDirectorySettings(params, readPassword, errorText) && ReadStartDate(params, errorText);
}

bool ConfigXMLParser::ReadDirectorySettings(ImportParams& params, const PasswordReader& readPassword,
                                            std::string& errorText) {
    // Credentials of an earlier job must not be offered to this job's directory server.
    params.directory = {{Field("Options", current_.options, "ADLookup/ADServer"), "", ""}, false};
    std::string user = Field("Options", current_.options, "ADLookup/ADUser");
    // Without ADUser, or when ADUser matches the logged-in user's name in any case, no credentials
    // are stored and only the server is kept.
    if (user.empty() || strcasecmp(user.c_str(), CurrentUserName().c_str()) == 0) {
        return true;
    }
    Tarvik::MAPI::DirectorySettings& settings = params.directory.settings;
    settings.user = user;
    settings.password = RawField("Options", current_.options, "ADLookup/ADPassword");
    // A password written in the file is stored without being tried.
    if (!settings.password.empty()) {
        return true;
    }
    std::string typed = readPassword(LookupText("PROMPT_ENTER_ADPW"));
    try {
        // A typed password is tried by opening the directory once; the object is then discarded,
        // because only whether it opened matters.
        Tarvik::MAPI::LdapDirectory directory({settings.server, user, typed});
    } catch (const Tarvik::MAPI::DirectoryError& error) {
        LogLine("Failed to open Active Directory Search Object. %s", error.what());
        errorText = LookupText("ERR_OPEN_ADSEARCH") + "\n" + error.what();
        return false;
    }
    settings.password = typed;
    return true;
}

bool ConfigXMLParser::ReadStartDate(ImportParams& params, std::string& errorText) const {
    std::string text = Field("Options", current_.options, "startDate");
    // No startDate means no date filter.
    if (text.empty()) {
        return true;
    }
    std::optional<int64_t> date = StartDateFileTime(text);
    if (!date) {
        LogLine("Specified Start Date is not a valid.");
        errorText = LookupText("ERR_INVALID_STARTDATE") + " (" + text + ")";
        return false;
    }
    // Only a date whose 00:00 UTC lies after the present moment is refused.
    if (*date > FileTime::Now()) {
        LogLine("Specified Start Date is not valid.The Start Date must not be in future.\n");
        errorText = LookupText("ERR_STARTDATE_NOFUTURE") + " (" + text + ")";
        return false;
    }
    params.dateFilterEnabled = true;
    params.startDate = static_cast<uint64_t>(*date);
    return true;
}

}  // namespace Tarvik::Import::Cli
