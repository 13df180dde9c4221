/*
 * Helpers for the converter's header block. CopyOriginalHeaders carries over the transport headers
 * of the original message, except those the converter writes itself. OriginalHeaderDate parses the
 * Date in those headers into a FILETIME, and MailDateText formats a FILETIME as a UTC mail date.
 * The remaining functions clean control bytes, build mailboxes, split "name <address>" recipient
 * names, read a flat entry-id list, and map importance to X-Priority. Each of the two parsing
 * functions parses the header block into its own mimepp::Headers.
 */
#include "convert/mail/MailHeaders.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "base/FileTime.h"
#include "base/Utf8.h"
#include "mime/Field.h"
#include "mime/Headers.h"
#include "mime/Mailbox.h"

namespace Tarvik::MAPI {

namespace {

// The index order matches tm_wday and tm_mon; MonthNames also serves as the lookup when parsing.
constexpr std::array<const char*, 7> DayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The converter writes these itself; Received lines describe another server's delivery.
constexpr std::array<std::string_view, 15> NeverCopiedHeaders{"MIME-Version",
                                                              "Date",
                                                              "Sender",
                                                              "From",
                                                              "To",
                                                              "Cc",
                                                              "Bcc",
                                                              "Reply-To",
                                                              "Subject",
                                                              "Content-Type",
                                                              "Content-Transfer-Encoding",
                                                              "X-Priority",
                                                              "Message-ID",
                                                              "X-Unsent",
                                                              "Received"};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsNeverCopied(std::string_view name) {
    // The comparison ignores case and is a linear scan of the fixed list.
    for (std::string_view never : NeverCopiedHeaders) {
        if (EqualsIgnoreCase(name, never)) {
            return true;
        }
    }
    return false;
}

// Reads a little-endian value: bytes 02 00 00 00 give 2. The caller must make sure that four bytes
// exist at the offset.
uint32_t ReadUint32(std::string_view bytes, size_t offset) {
    auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// A header value as it may travel: controls are spaces; 8-bit bytes stay only as UTF-8 (an
// address or message id in another encoding could not be read back anyway).
std::string CleanHeaderValue(std::string_view value) {
    std::string clean = ReplaceControls(value);
    // Valid UTF-8 is kept whole. Otherwise every byte of 0x80 or above is blanked, including bytes
    // of any well-formed sequences mixed in.
    if (!Utf8::IsValid(clean)) {
        for (char& c : clean) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = ' ';
            }
        }
    }
    return clean;
}

// "+0130" / "-0800" or an obsolete zone name, as minutes east of UTC; unknown names count as UTC.
std::optional<int> ZoneOffsetMinutes(std::string_view zone) {
    // Worked example: "+0130" reads hhmm 130, giving 1*60+30 = 90 minutes; "-0800" gives -480. A
    // non-digit in a numeric zone returns nullopt, which makes ParseMailDate reject the date.
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        int hhmm = 0;
        for (char c : zone.substr(1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            hhmm = hhmm * 10 + (c - '0');
        }
        int minutes = hhmm / 100 * 60 + hhmm % 100;
        return zone[0] == '-' ? -minutes : minutes;
    }
    constexpr std::pair<std::string_view, int> kNamed[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                                          {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& [name, hours] : kNamed) {
        if (EqualsIgnoreCase(zone, name)) {
            return hours * 60;
        }
    }
    return 0;
}

std::vector<std::string_view> DateTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    int comment = 0;
    size_t start = std::string_view::npos;
    // The loop runs one past the end with a space in place of the missing character, so the last
    // token is flushed. Everything inside parentheses, nested ones included, counts as separator:
    // "a, b (c (d)) e" gives a, b, e.
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ' ';
        bool separator = comment > 0 || c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')' ||
                         c == '\r' || c == '\n';
        comment += c == '(' ? 1 : (c == ')' && comment > 0) ? -1 : 0;
        if (separator && start != std::string_view::npos) {
            tokens.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!separator && start == std::string_view::npos) {
            start = i;
        }
    }
    return tokens;
}

std::optional<int> Number(std::string_view text) {
    // Accepts one to four decimal digits only, with no sign or spaces.
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int64_t> ParseMailDate(std::string_view text) {
    std::vector<std::string_view> tokens = DateTokens(text);
    // A leading non-numeric token is taken as the day name and dropped; the rest must be day,
    // month name, year and clock, with an optional zone.
    if (!tokens.empty() && !Number(tokens[0])) {
        tokens.erase(tokens.begin());  // the day name
    }
    if (tokens.size() < 4) {
        return std::nullopt;
    }
    std::optional<int> day = Number(tokens[0]);
    std::optional<int> year = Number(tokens[2]);
    int month = -1;
    for (size_t m = 0; m < MonthNames.size(); ++m) {
        if (EqualsIgnoreCase(tokens[1], MonthNames[m])) {
            month = static_cast<int>(m);
        }
    }
    std::tm parts{};
    int seconds = 0;
    char extra = 0;
    std::string clock(tokens[3]);
    // A clock of HH:MM gives 2 fields and HH:MM:SS gives 3. Any character after the seconds makes
    // 4 fields, and the date is rejected.
    int fields = std::sscanf(clock.c_str(), "%2d:%2d:%2d%c", &parts.tm_hour, &parts.tm_min, &seconds, &extra);
    std::optional<int> zone = tokens.size() > 4 ? ZoneOffsetMinutes(tokens[4]) : 0;
    if (!day || !year || month < 0 || fields < 2 || fields > 3 || !zone || *day < 1 || *day > 31 ||
        parts.tm_hour > 23 || parts.tm_min > 59 || seconds > 60) {
        return std::nullopt;
    }
    parts.tm_mday = *day;
    parts.tm_mon = month;
    // Two-digit years below 50 map to the 2000s, and 50–99 to the 1900s: 49 becomes 2049 and 50
    // becomes 1950.
    parts.tm_year = (*year < 50 ? *year + 2000 : *year < 100 ? *year + 1900 : *year) - 1900;
    parts.tm_sec = fields == 3 ? seconds : 0;
    // The zone offset is subtracted to reach UTC: 10:00 at +0130 is 08:30 UTC.
    int64_t unixTime = static_cast<int64_t>(timegm(&parts)) - int64_t{*zone} * 60;
    return FileTime::FromUnixSeconds(unixTime);
}

}  // namespace

std::optional<int64_t> OriginalHeaderDate(std::string_view block) {
    mimepp::Headers original;
    original.SetText(mimepp::String(block));
    original.Parse();
    // Only the first Date field is used; if it cannot be parsed, later Date fields are not tried.
    for (size_t i = 0; i < original.NumFields(); ++i) {
        mimepp::Field& field = original.FieldAt(i);
        if (EqualsIgnoreCase(field.FieldName().View(), "Date")) {
            return ParseMailDate(field.FieldBody().AsString().View());
        }
    }
    return std::nullopt;
}

std::string MailDateText(std::optional<int64_t> fileTime) {
    if (!fileTime) {
        // An absent time, or one gmtime_r cannot convert, gives the literal "No Date".
        return "No Date";
    }
    time_t unixTime = static_cast<time_t>(FileTime::ToUnixSeconds(*fileTime));
    std::tm parts{};
    if (gmtime_r(&unixTime, &parts) == nullptr) {
        return "No Date";
    }
    // The output is always written in UTC with the -0000 zone.
    return fmt::format("{}, {} {} {:04} {:02}:{:02}:{:02} -0000", DayNames[parts.tm_wday], parts.tm_mday,
                       MonthNames[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                       parts.tm_sec);
}

std::string ReplaceControls(std::string_view text) {
    std::string clean(text);
    for (char& c : clean) {
        // Tab, CR and LF are among the bytes turned into spaces; DEL and bytes of 0x80 and above
        // stay.
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return clean;
}

std::unique_ptr<mimepp::Mailbox> MakeMailbox(std::string_view name, std::string_view address) {
    auto mailbox = std::make_unique<mimepp::Mailbox>();
    std::string displayName = ReplaceControls(name);
    if (!displayName.empty()) {
        mailbox->SetDisplayName(displayName, "UTF-8");
    }
    // The split is at the first '@'. An address without '@' becomes a local part with no domain,
    // and an empty address gives an empty local part.
    size_t at = address.find('@');
    if (at == std::string_view::npos) {
        mailbox->SetLocalPart(mimepp::String(address));
    } else {
        mailbox->SetLocalPart(mimepp::String(address.substr(0, at)));
        mailbox->SetDomain(mimepp::String(address.substr(at + 1)));
    }
    return mailbox;
}

std::pair<std::string, std::string> SplitRecipientName(std::string_view name) {
    size_t open = name.find('<');
    size_t close = name.find('>');
    bool oneOfEach = open != std::string_view::npos && close != std::string_view::npos &&
                     name.find('<', open + 1) == std::string_view::npos &&
                     name.find('>', close + 1) == std::string_view::npos;
    // Exactly one '<' and one '>' are required, with '>' at least two places after '<'. Otherwise
    // the whole text is the name. For "Ann <x>" the result is "Ann " (trailing space kept) and
    // "x".
    if (!oneOfEach || close <= open + 1) {
        return {std::string(name), std::string()};
    }
    return {std::string(name.substr(0, open)), std::string(name.substr(open + 1, close - open - 1))};
}

std::vector<std::string> ParseFlatEntryList(std::string_view bytes) {
    std::vector<std::string> entries;
    if (bytes.size() < 8) {
        return entries;
    }
    // The count is at offset 0. Bytes 4 to 7 are not read, and the entries start at offset 8.
    uint32_t count = ReadUint32(bytes, 0);
    size_t offset = 8;
    // The loop stops at the count or when there is no room left for a length word, so truncated
    // input yields the entries read so far.
    for (uint32_t i = 0; i < count && bytes.size() - offset >= 4; ++i) {
        size_t length = ReadUint32(bytes, offset);
        offset += 4;
        if (length > bytes.size() - offset) {
            break;
        }
        entries.emplace_back(bytes.substr(offset, length));
        // Each entry is padded to a multiple of four: a length of 5 advances the offset by 8.
        offset += (length + 3) / 4 * 4;
        if (offset > bytes.size()) {
            break;
        }
    }
    return entries;
}

void CopyOriginalHeaders(std::string_view block, mimepp::Headers& headers) {
    mimepp::Headers original;
    original.SetText(mimepp::String(block));
    original.Parse();
    for (size_t i = 0; i < original.NumFields(); ++i) {
        mimepp::Field& field = original.FieldAt(i);
        std::string_view name = field.FieldName().View();
        // Fields with an empty name, and those on the never-copied list, are skipped; the values
        // of the rest are cleaned before they are stored.
        if (name.empty() || IsNeverCopied(name)) {
            continue;
        }
        std::string value = CleanHeaderValue(field.FieldBody().AsString().View());
        headers.FieldBodyByName(name).FromString(mimepp::String(std::move(value)));
    }
}

std::optional<std::string> PriorityOfImportance(int32_t importance) {
    // MAPI low, normal and high importance map to X-Priority 5, 3 and 1, where 1 is the highest.
    switch (importance) {
        case 0:
            return "5";
        case 1:
            return "3";
        case 2:
            return "1";
        default:
            return std::nullopt;
    }
}

}  // namespace Tarvik::MAPI
