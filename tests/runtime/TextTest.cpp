/*
 * Tests of text tables and their use: how lines become keys and texts, how escapes, line joins,
 * comments and UTF-16 input are read, what lookup and formatting give for missing keys and
 * unfitting arguments, and how the language follows the locale variables. LoadTextTable sets the
 * table that LookupText and FormatText then read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/Text.h"

namespace {

// Gives "<missing>" for an absent key, so it shows in the failure message instead of an empty
// string.
std::string Parsed(std::string_view table, const std::string& key) {
    TextTable parsed = ParseTextTable(table);
    auto found = parsed.find(key);
    return found != parsed.end() ? found->second : "<missing>";
}

TEST(TextTable, LinesKeysBlanksAndEscapes) {
    struct Case {
        const char* name;
        std::string table;
        std::string key;
        std::string text;
    };
    // For the equals signs: in "K = a = b==c" the key is K, the leading blank of " a = b==c" is
    // dropped and each further '=' removed, leaving "a  bc" with both blanks.
    const Case cases[] = {
        {"plain", "KEY = Text\n", "KEY", "Text"},
        {"blanks in the key are dropped", "ERR  INVALID PARM = x\n", "ERRINVALIDPARM", "x"},
        {"leading blanks dropped, trailing kept", "INFO_PROCESSING =    Processing %s  \n", "INFO_PROCESSING",
         "Processing %s  "},
        {"equals signs never reach the text", "K = a = b==c\n", "K", "a  bc"},
        {"line feed, carriage return, backslash", "K = a\\nb\\rc\\\\d\n", "K", "a\nb\rc\\d"},
        {"\\u gives a UTF-16 unit", "K = \\u00e9t\\U00E9\n", "K", "\xC3\xA9t\xC3\xA9"},
        {"surrogate pair escapes join", "K = \\uD83D\\uDE00\n", "K", "\xF0\x9F\x98\x80"},
        {"\\u0020 keeps a leading blank", "K = \\u0020lead\n", "K", " lead"},
        {"\\u without four hex digits stays", "K = \\u12g4\n", "K", "\\u12g4"},
        {"other backslashes stay", "K = say \\\"hi\\\" \\x\n", "K", "say \\\"hi\\\" \\x"},
        {"backslash at the end of a line joins (CR LF)", "K = first \\\r\nsecond\r\n", "K", "first second"},
        {"backslash at the end of a line joins (LF)", "K = first \\\nsecond\n", "K", "first second"},
        {"carriage return alone ends a line", "A = 1\rK = 2\r", "K", "2"},
        {"last line without a line break", "A = 1\nK = last", "K", "last"},
        {"later line replaces earlier", "K = old\nK = new\n", "K", "new"},
        {"comment lines are skipped", "# K = commented\nK = real\n#K = again\n", "K", "real"},
        {"each 8-bit byte is one character", "K = caf\xE9\n", "K", "caf\xC3\xA9"},
        {"Windows string conversions read as %s", "K = %ws|%hs|%S|%ls|%-10ws|%hc|%ld|%03d|%%s|%x\n", "K",
         "%s|%s|%s|%s|%-10s|%c|%ld|%03d|%%s|%x"},
    };
    // The last case shows %ws, %hs, %S and %ls, also with flags and width, becoming %s and %hc
    // becoming %c, while %ld, %03d, %x and a literal %% stay.
    for (const Case& c : cases) {
        EXPECT_EQ(Parsed(c.table, c.key), c.text) << c.name;
    }
}

TEST(TextTable, EmptyKeysAndBlankLinesEnterNothing) {
    // Blank lines and lines with nothing before the '=' enter nothing, so the whole table parses
    // empty.
    TextTable parsed = ParseTextTable("\n   \n= orphan text\n  = more\r\n\r\n");
    EXPECT_TRUE(parsed.empty());
}

TEST(TextTable, Utf16TableWithByteOrderMarkKeepsItsCharactersAndIgnoresUEscapes) {
    std::u16string source = u"K = \u65e5\u672c \\u0041\r\nL = x\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : source) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    TextTable parsed = ParseTextTable(bytes);
    // operator[] inserts an empty text for an absent key, so a lost key shows up as a mismatch
    // with an empty string.
    EXPECT_EQ(parsed["K"], "\xE6\x97\xA5\xE6\x9C\xAC \\u0041");
    EXPECT_EQ(parsed["L"], "x");
}

TEST(TextLookup, MissingKeyGivesTheKeyAndUnknownLanguageGivesTheDefaultTable) {
    // A language without a table of its own falls back to the default table; a key absent there
    // comes back as the key itself.
    LoadTextTable(1033);  // English (United States): no table of its own
    EXPECT_EQ(LookupText("ERR_RPC"), "RPC Error: %s");
    EXPECT_EQ(LookupText("NO_SUCH_KEY"), "NO_SUCH_KEY");
    EXPECT_EQ(FormatText("ERR_CONN_FAILED_INFO", "mail.example.com", 443),
              "Connection to mail.example.com:443 failed.");
    EXPECT_EQ(FormatText("ERR_COM_EXCEPTION", static_cast<int32_t>(0x80004005), "mapi/MapiObjects(548)"),
              "COM Exception 80004005 at mapi/MapiObjects(548)");
}

TEST(TextLookup, TextWithAWrongPlaceholderGivesTheTextInsteadOfFailing) {
    LoadTextTable(TextLanguage::Default);
    // A number where the text has %s, or arguments the text does not fit, give the unformatted
    // text instead of an exception.
    EXPECT_EQ(FormatText("ERR_RPC", 12029), "RPC Error: %s");
    EXPECT_EQ(FormatText("ERR_AUTH_UNABLE", "only one"), LookupText("ERR_AUTH_UNABLE"));
}

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment {
  public:
    // Saves the three variables in kNames order, nullopt for unset ones, so the destructor
    // restores both values and absence.
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = getenv(name);
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~LocaleEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            Set(kNames[i], saved_[i]);
        }
    }
    void Set(const char* name, const std::optional<std::string>& value) {
        // nullopt unsets the variable; any other value, an empty one included, overwrites it.
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(TextLanguage, ComesFromTheFirstLocaleVariableThatIsSet) {
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        int language;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as unset; the
    // language code decides, not the country: fr_CA is French, es_MX is Spanish, and dsb_DE is not
    // German.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, TextLanguage::Default},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", TextLanguage::German},
        {std::nullopt, std::nullopt, "es_MX.UTF-8", TextLanguage::Spanish},
        {std::nullopt, std::nullopt, "fr_CA", TextLanguage::French},
        {std::nullopt, std::nullopt, "it@euro", TextLanguage::Italian},
        {std::nullopt, std::nullopt, "ja", TextLanguage::Japanese},
        {std::nullopt, std::nullopt, "en_US.UTF-8", TextLanguage::Default},
        {std::nullopt, std::nullopt, "C.UTF-8", TextLanguage::Default},
        {std::nullopt, std::nullopt, "dsb_DE.UTF-8", TextLanguage::Default},  // Lower Sorbian, not German
        {std::nullopt, "fr_FR.UTF-8", "de_DE.UTF-8", TextLanguage::French},
        {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", TextLanguage::Japanese},
        {"", "", "it_IT.UTF-8", TextLanguage::Italian},  // empty variables count as unset
    };
    LocaleEnvironment environment;
    for (const Case& c : cases) {
        environment.Set("LC_ALL", c.lcAll);
        environment.Set("LC_MESSAGES", c.lcMessages);
        environment.Set("LANG", c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.language)
            << c.lcAll.value_or("-") << " " << c.lcMessages.value_or("-") << " " << c.lang.value_or("-");
    }
}

}  // namespace
