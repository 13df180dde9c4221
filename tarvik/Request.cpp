/*
 * Holds a SOAP request as an XML document built from a fixed envelope. Subclasses append their
 * body element and children. The session id, auth token and target account are stamped into the
 * header context, replacing any earlier value. ReloadWithoutControlCharacters rebuilds the whole
 * document from cleaned text, so it comes after all content is written.
 */
#include "tarvik/Request.h"

#include "runtime/Text.h"
#include "tarvik/TarvikException.h"
#include "tarvik/Vocabulary.h"

namespace Tarvik::Rpc {

namespace {

constexpr std::string_view kEnvelopeTemplate =
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<soap:Header><context xmlns=\"urn:tarvik\"><nonotify /><noqualify /><nosession "
    "/></context></soap:Header>"
    "<soap:Body></soap:Body></soap:Envelope>";

Xml::Document ParseEnvelope(std::string_view text) {
    // Blank text is kept so that whitespace-only values survive parsing, including a reparse after
    // cleaning.
    std::optional<Xml::Document> document = Xml::Document::Parse(text, nullptr, {.keepBlankText = true});
    if (!document) {
        throw TarvikException(LookupText("ERR_FAILED_XMLDOM"), "");
    }
    document->SetSelectionNamespaces(RequestNamespaces());
    return std::move(*document);
}

bool IsRefusedControlCharacter(char c) {
    auto code = static_cast<unsigned char>(c);
    // Bytes 1 to 31 other than tab, line feed and carriage return; a NUL byte is outside this
    // range and is not replaced.
    return code >= 1 && code <= 31 && c != '\t' && c != '\n' && c != '\r';
}

}  // namespace

Request::Request() : document_(ParseEnvelope(kEnvelopeTemplate)) {}

Xml::Node Request::AppendRequestElement(std::string_view name, std::string_view namespaceUri) {
    Xml::Node element = document_.CreateElement(name);
    element.SetAttribute(Names::Xmlns, namespaceUri);
    return document_.SelectSingleNode("//soap:Body").AppendChild(element);
}

Xml::Node Request::AppendTextElement(Xml::Node parent, std::string_view name, std::string_view text) {
    Xml::Node child = parent.AppendElement(name);
    child.SetText(text);
    return child;
}

void Request::SetSessionId(const std::optional<std::string>& sessionId) {
    StampContext(Names::SessionId, sessionId, false);
}

void Request::SetAuthToken(const std::optional<std::string>& authToken) {
    StampContext(Names::AuthToken, authToken, false);
}

void Request::SetTargetAccount(const std::optional<std::string>& accountName) {
    if (accountName) {
        StampContext(Names::Account, accountName, true);
    }
}

void Request::StampContext(std::string_view name, const std::optional<std::string>& value, bool byName) {
    std::string path = "/soap:Envelope/soap:Header/l:context";
    Xml::Node context = document_.SelectSingleNode(path);
    Xml::Node old = document_.SelectSingleNode(path + "/l:" + std::string(name));
    // Removing the old element keeps stamping the same value twice from producing two elements.
    if (context && old) {
        old.Remove();
    }
    Xml::Node element = document_.CreateElement(name, Ns::Tarvik);
    if (byName) {
        element.SetAttribute(Names::By, Names::Name);
    }
    // An empty or absent value still adds the element, only without text.
    if (value && !value->empty()) {
        element.SetText(*value);
    }
    // A header without a context gets a new one, so stamping works on any envelope.
    if (!context) {
        context = document_.CreateElement(Names::Context, Ns::Tarvik);
        document_.SelectSingleNode("//soap:Header").AppendChild(context);
    }
    context.AppendChild(element);
}

void Request::ReloadWithoutControlCharacters() {
    std::string text = document_.ToString();
    // In UTF-8 these bytes never occur inside a multi-byte sequence, so bytewise replacement is safe.
    for (char& c : text) {
        if (IsRefusedControlCharacter(c)) {
            c = ' ';
        }
    }
    // The document is replaced, so nodes obtained from the old document do not belong to the new
    // one.
    document_ = ParseEnvelope(text);
}

}  // namespace Tarvik::Rpc
