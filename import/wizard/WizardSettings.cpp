/*
 * Keeps the wizard's settings under kSettingsKey: config.xml may seed them, single values are read
 * or seeded from a current value, and the job's choices are written back. A store that throws on a
 * write is logged and never stops the caller, and values already written stay.
 */
#include "import/wizard/WizardSettings.h"

#include <charconv>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>

#include "runtime/Log.h"
#include "xml/Document.h"

namespace Tarvik::Import::Wizard {

namespace {

// These are read from config.xml as unsigned numbers; HostName is read as text on its own.
constexpr const char* kNumberNames[] = {"Port", "SecureCon", "AdminPort", "AdminSecureCon", "MessageLogging"};

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Accepts only a whole decimal unsigned text: "8080" gives 8080, while "", " 8080", "8080 ", "-1"
// and "4294967296" give nothing, so such an element leaves the stored value alone.
std::optional<uint32_t> ParseDword(const std::string& text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A missing element reads as empty text, the same as an element without text.
std::string ConfigText(const Xml::Document& document, const std::string& name) {
    Xml::Node node = document.SelectSingleNode("/Config/Registry/" + name);
    return node ? node.Text() : std::string();
}

}  // namespace

void ImportConfigDefaults(const std::string& programDirectory, SettingsStore& store) {
    std::optional<std::string> content = ReadWholeFile(programDirectory + "/config.xml");
    if (!content) {
        return;
    }
    std::optional<Xml::Document> document = Xml::Document::Parse(*content);
    if (!document) {
        return;
    }
    try {
        // The host comparison is exact, so "LOCALHOST" is stored as it stands.
        if (std::string host = ConfigText(*document, "HostName"); !host.empty()) {
            // A server on the machine that wrote the file is not this machine's server.
            store.WriteString(kSettingsKey, "HostName",
                              host == "127.0.0.1" || host == "localhost" ? "" : host);
        }
        // A write that throws ends the whole try: names before it keep their new values, and names
        // after it keep their old ones.
        for (const char* name : kNumberNames) {
            if (std::optional<uint32_t> value = ParseDword(ConfigText(*document, name))) {
                store.WriteDword(kSettingsKey, name, *value);
            }
        }
    } catch (const std::exception& error) {
        LogLine("%s", error.what());
    }
}

uint32_t ReadOrWriteDword(SettingsStore& store, std::string_view name, uint32_t current) {
    // A stored value wins even when it is 0 or empty; current is returned whether or not the write
    // succeeded.
    if (std::optional<uint32_t> stored = store.ReadDword(kSettingsKey, name)) {
        return *stored;
    }
    try {
        store.WriteDword(kSettingsKey, name, current);
    } catch (const std::exception& error) {
        LogLine("%s", error.what());
    }
    return current;
}

std::string ReadOrWriteString(SettingsStore& store, std::string_view name, const std::string& current) {
    if (std::optional<std::string> stored = store.ReadString(kSettingsKey, name)) {
        return *stored;
    }
    try {
        store.WriteString(kSettingsKey, name, current);
    } catch (const std::exception& error) {
        LogLine("%s", error.what());
    }
    return current;
}

void SaveJobSettings(SettingsStore& store, const ImportParams& params) {
    // The writes run in order, so a failing HostName write leaves SecureCon already updated and
    // the ports unchanged.
    try {
        store.WriteDword(kSettingsKey, "SecureCon", params.sslEnabled ? 1 : 0);
        store.WriteString(kSettingsKey, "HostName", params.serverName);
        store.WriteDword(kSettingsKey, "Port", static_cast<uint32_t>(params.port));
        store.WriteDword(kSettingsKey, "AdminPort", static_cast<uint32_t>(params.adminPort));
        store.WriteDword(kSettingsKey, "AdminSecureCon", params.adminSslEnabled ? 1 : 0);
        store.WriteDword(kSettingsKey, "MessageLogging", params.messageLogging ? 1 : 0);
    } catch (const std::exception& error) {
        LogLine("%s", error.what());
    }
}

}  // namespace Tarvik::Import::Wizard
