/*
 * Turns source folder names into names the server accepts. CleanFolderName replaces refused
 * characters one code point at a time and strips blanks; EntryIdSuffix and WithSuffix build a
 * telling-apart suffix and fit name plus suffix into kMaxFolderNameLength characters;
 * SameFolderName and FolderNameKey compare and key names without regard to case.
 */
#include "import/FolderName.h"

#include "base/Hex.h"
#include "base/Utf8.h"

namespace Tarvik::Import {

namespace {

constexpr size_t kEntryIdPrefixBytes = 20;

// Only the space character is stripped; control characters have already become spaces by the time
// it runs.
std::string_view StripBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

CleanedFolderName CleanFolderName(std::string_view name) {
    CleanedFolderName result;
    std::string cleaned;
    for (size_t pos = 0; pos < name.size();) {
        // "First" means the first code point of the raw name: " /a" keeps its blank, turns "/"
        // into "\", and after stripping gives "\a".
        bool first = pos == 0;
        char32_t c = Utf8::Next(name, pos);
        char32_t replacement = c;
        if (c < 32) {
            replacement = U' ';
        } else if (c == U'\\' && first) {
            replacement = U'-';
        } else if (c == U':') {
            replacement = U'|';
        } else if (c == U'"') {
            replacement = U'\'';
        } else if (c == U'/') {
            // "/a" gives "-a"; "a/b" gives "a\b".
            replacement = first ? U'-' : U'\\';
        }
        result.changed |= replacement != c;
        Utf8::Append(cleaned, replacement);
    }
    std::string_view stripped = StripBlanks(cleaned);
    // Stripping blanks also counts as a change, so a name differing from its source only by blanks
    // is checked against its siblings.
    result.changed |= stripped.size() != cleaned.size();
    result.name = std::string(stripped);
    return result;
}

std::optional<std::string> EntryIdSuffix(std::string_view entryId) {
    if (entryId.size() <= kEntryIdPrefixBytes) {
        return std::nullopt;
    }
    // A 24-byte entry id gives "{" followed by the hexadecimal of its last 4 bytes and "}".
    return "{" + Hex::Encode(entryId.substr(kEntryIdPrefixBytes)) + "}";
}

std::string WithSuffix(std::string_view name, std::string_view suffix) {
    std::string base(name);
    size_t suffixLength = Utf8::CodePointCount(suffix);
    Utf8::TruncateToCodePoints(base,
                               suffixLength < kMaxFolderNameLength ? kMaxFolderNameLength - suffixLength : 0);
    // Stripped before appending so no blank stands between name and suffix.
    std::string whole(StripBlanks(base));
    whole += suffix;
    Utf8::TruncateToCodePoints(whole, kMaxFolderNameLength);
    return std::string(StripBlanks(whole));
}

bool SameFolderName(std::string_view a, std::string_view b) {
    return Utf8::EqualIgnoringCase(a, b);
}

std::string FolderNameKey(std::string_view name) {
    std::string key;
    for (size_t pos = 0; pos < name.size();) {
        // Folds each code point on its own, so the key's length may differ from the name's.
        Utf8::Append(key, Utf8::FoldCase(Utf8::Next(name, pos)));
    }
    return key;
}

}  // namespace Tarvik::Import
