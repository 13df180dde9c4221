#include "mime/Address.h"

#include <algorithm>

#include "mime/CharClasses.h"
#include "mime/Tokenizer.h"

namespace mimepp {

String Address::Phrase(const String& text) {
    // A line break cannot stand in a header value, not even quoted: readers take a bare CR for a line
    // end. It is written as a space, and the quoting is decided on what is written.
    std::string written(text.View());
    std::replace_if(
        written.begin(), written.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    for (unsigned char c : written) {
        // Control characters are no atom characters either; readers would drop or split at them.
        if (chars::IsRfc822Special(c) || (c < 0x20 && c != '\t') || c == 0x7F) {
            return String(QuoteString(written));
        }
    }
    // Unquoted, white space at either end is no part of the phrase for a reader, nor for our own
    // parser: written, it would come back without it, as in "Team " before a group's colon.
    size_t first = written.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return String();
    }
    size_t last = written.find_last_not_of(" \t");
    return String(written.substr(first, last - first + 1));
}

}  // namespace mimepp
