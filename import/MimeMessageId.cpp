/*
 * Scans a message's header section line by line for the first Message-ID field, matching the name
 * without regard to case, appending any continuation lines and stripping line breaks and outer
 * white space from the value.
 */
#include "import/MimeMessageId.h"

#include <strings.h>

namespace Tarvik::Import {

namespace {

constexpr std::string_view kFieldName = "message-id:";

// Returns the text without leading and trailing spaces, tabs, CR and LF; empty or all-blank text
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string MessageIdInHeader(std::string_view header) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find('\n', pos);
        std::string_view line = header.substr(pos, end == std::string_view::npos ? end : end - pos);
        // A blank line, including one holding only the CR before its LF, ends the header section,
        // so nothing after it is searched.
        if (Trimmed(line).empty()) {
            return {};  // the end of the header section
        }
        pos = end == std::string_view::npos ? header.size() : end + 1;
        // Only the name and colon are compared, so "Message-ID: <a@b>" and "MESSAGE-ID:<a@b>" both
        // match; a line shorter than the name is skipped before it is compared.
        if (line.size() < kFieldName.size() || strncasecmp(line.data(), kFieldName.data(), kFieldName.size()) != 0) {
            continue;
        }
        std::string value(line.substr(kFieldName.size()));
        // Continuation lines start with white space.
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) {
            size_t next = header.find('\n', pos);
            value += header.substr(pos, next == std::string_view::npos ? next : next - pos);
            pos = next == std::string_view::npos ? header.size() : next + 1;
        }
        // Drops the CR and LF each joined line brought along; the leading white space of
        // continuation lines stays inside the value and is trimmed only at the ends.
        std::string unfolded;
        for (char c : value) {
            if (c != '\r' && c != '\n') {
                unfolded += c;
            }
        }
        return std::string(Trimmed(unfolded));
    }
    return {};
}

}  // namespace Tarvik::Import
