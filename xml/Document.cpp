/*
 * Wraps a libxml2 document for creation, parsing with limits, XPath selection and serialisation. A
 * Document owns its xmlDoc and a NamespaceBindings map, whose address it stores in the document's
 * _private pointer; Select reads that pointer to register prefixes for each query. Parse reads
 * text without network access or entity substitution. It then refuses a document with a DOCTYPE,
 * when the options ask for that, or one whose entity references would expand past a byte limit,
 * which EntityExpansion measures without expanding. libxml2's global error handlers are silenced
 * only around the calls that report errors.
 */
#include "xml/Document.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <unordered_map>

#include "xml/XmlInternal.h"

namespace Tarvik::Xml {

namespace Internal {

namespace {
// Swallows libxml2's printf-style messages.
void IgnoreGenericError(void*, const char*, ...) {}
}  // namespace

void EnsureInitialised() {
    // A function-local static is initialised once, even with concurrent callers, so xmlInitParser
    // runs a single time.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

// Returns nothing for a null document, a failed context, an invalid expression or a result that is
// not a node set, such as a number or a string. A null context node means the whole document.
std::vector<Node> Select(xmlDocPtr doc, xmlNodePtr context, std::string_view xpath) {
    std::vector<Node> result;
    if (doc == nullptr) {
        return result;
    }
    xmlXPathContextPtr xpathContext = xmlXPathNewContext(doc);
    if (xpathContext == nullptr) {
        return result;
    }
    // The prefixes are registered anew for each call, so SetSelectionNamespaces takes effect on
    // the next selection.
    if (auto* bindings = static_cast<const NamespaceBindings*>(doc->_private)) {
        for (const auto& [prefix, uri] : *bindings) {
            xmlXPathRegisterNs(xpathContext, X(prefix), X(uri));
        }
    }
    xpathContext->node = context != nullptr ? context : reinterpret_cast<xmlNodePtr>(doc);
    std::string expression(xpath);
    // Invalid expressions print to libxml2's error handler; silence it for this call only.
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    xmlXPathObjectPtr object = xmlXPathEvalExpression(X(expression), xpathContext);
    // Resetting to null puts libxml2's default handlers back, whatever was installed before this
    // call.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    if (object != nullptr && object->type == XPATH_NODESET && object->nodesetval != nullptr) {
        for (int i = 0; i < object->nodesetval->nodeNr; ++i) {
            // Each Node only refers to a libxml2 node, which the document still owns.
            result.emplace_back(object->nodesetval->nodeTab[i]);
        }
    }
    xmlXPathFreeObject(object);
    xmlXPathFreeContext(xpathContext);
    return result;
}

std::string Serialise(xmlNodePtr node) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    // Saving a document node's children one by one, with XML_SAVE_NO_DECL, leaves out the XML
    // declaration.
    if (node->type == XML_DOCUMENT_NODE) {
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            xmlSaveTree(save, child);
        }
    } else {
        xmlSaveTree(save, node);
    }
    xmlSaveClose(save);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}

}  // namespace Internal

using namespace Internal;

Document::Document() {
    EnsureInitialised();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    Attach();
}

Document::Document(xmlDocPtr doc) : doc_(doc) { Attach(); }

// A null document, from a failed xmlNewDoc or passed in, throws bad_alloc. The bindings live on
// the heap, so the address in _private stays valid when the Document is moved.
void Document::Attach() {
    if (doc_ == nullptr) {
        throw std::bad_alloc();
    }
    namespaces_ = std::make_unique<NamespaceBindings>();
    doc_->_private = namespaces_.get();
}

Document::~Document() {
    if (doc_ != nullptr) {
        xmlFreeDoc(doc_);
    }
}

// The moved-from object keeps a null document, so its destructor frees nothing.
Document::Document(Document&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)), namespaces_(std::move(other.namespaces_)) {}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        // The old document is freed before the old bindings, which the next assignment releases.
        if (doc_ != nullptr) {
            xmlFreeDoc(doc_);
        }
        doc_ = std::exchange(other.doc_, nullptr);
        namespaces_ = std::move(other.namespaces_);
    }
    return *this;
}

namespace {

// The text that the entity references of a document stand for, counted up to a limit. Each entity
// is measured once, so a reference repeated many times costs nothing to count.
class EntityExpansion {
  public:
    explicit EntityExpansion(size_t limit) : limit_(limit) {}

    // Top-level text is not counted, only what entity references add.
    bool Exceeded(xmlDocPtr doc) { return OfList(doc->children, false) > limit_; }

  private:
    // Inside an entity all text counts; in the document itself only what references add.
    size_t OfList(xmlNodePtr node, bool countText) {
        size_t total = 0;
        // Stops once the total passes the limit, so a huge document is not walked to its end.
        for (; node != nullptr && total <= limit_; node = node->next) {
            total = Sum(total, OfNode(node, countText));
        }
        return total;
    }

    size_t OfNode(xmlNodePtr node, bool countText) {
        switch (node->type) {
            // The size of an undeclared entity counts as 0.
            case XML_ENTITY_REF_NODE:
                return OfEntity(xmlGetDocEntity(node->doc, node->name));
            case XML_ELEMENT_NODE: {
                size_t total = OfList(node->children, countText);
                for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                    total = Sum(total, OfList(attribute->children, countText));
                }
                return total;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // xmlStrlen counts bytes of UTF-8, not characters.
                return countText && node->content != nullptr ? xmlStrlen(node->content) : 0;
            default:
                return 0;
        }
    }

    // Measures each entity once and caches the result. Entity a holding ten references to b =
    // "xyz" measures 30, and a thousand references to a add 30000 without a second walk. The 0 is
    // stored before measuring, so an entity that refers to itself counts 0 when it is reached
    // again, instead of recursing.
    size_t OfEntity(xmlEntityPtr entity) {
        if (entity == nullptr) {
            return 0;
        }
        auto [known, added] = measured_.try_emplace(entity, 0);
        if (added) {
            known->second = entity->children != nullptr ? OfList(entity->children, true)
                                                        : static_cast<size_t>(std::max(entity->length, 0));
        }
        return known->second;
    }

    // Saturates just above the limit, so sums never overflow.
    size_t Sum(size_t a, size_t b) const { return std::min(a + b, limit_ + 1); }

    size_t limit_;
    std::unordered_map<xmlEntityPtr, size_t> measured_;
};

// The message becomes "line N: message" with trailing newlines and spaces trimmed; with no message
// the error is generic.
std::string SyntaxError(const xmlParserCtxt& context) {
    const xmlError& last = context.lastError;
    std::string error = last.message != nullptr
                            ? "line " + std::to_string(last.line) + ": " + FromX(reinterpret_cast<xmlChar*>(last.message))
                            : std::string("not well-formed XML");
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
        error.pop_back();
    }
    return error;
}

// Why a well-formed document breaks a limit of `options`; empty when it does not.
std::string LimitBroken(xmlDocPtr doc, const ParseOptions& options) {
    // Either an internal or an external subset counts as a document type declaration.
    if (options.refuseDocumentType && (doc->intSubset != nullptr || doc->extSubset != nullptr)) {
        return "document type declarations (<!DOCTYPE ...>) are not accepted";
    }
    if (EntityExpansion(options.maxEntityExpansion).Exceeded(doc)) {
        return "entity references expand to more than " + std::to_string(options.maxEntityExpansion) + " bytes";
    }
    return {};
}

xmlDocPtr ReadDocument(xmlParserCtxtPtr context, std::string_view text, const ParseOptions& options) {
    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay references (bounded
    // above), nothing outside the text is loaded and libxml2 keeps its own size limits.
    int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (!options.keepBlankText) {
        flags |= XML_PARSE_NOBLANKS;
    }
    // Errors are reported through the caller's text, not printed.
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    // Parse has already refused text longer than INT32_MAX, so the size fits the int. The encoding
    // is forced to UTF-8 and no base URL is given.
    xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", flags);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return doc;
}

}  // namespace

std::optional<Document> Document::Parse(std::string_view text, std::string* error, ParseOptions options) {
    EnsureInitialised();
    auto refuse = [error](std::string reason) {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return refuse("document too large");
    }
    // The parser context is freed on every return and throw.
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (context == nullptr) {
        throw std::bad_alloc();
    }
    xmlDocPtr doc = ReadDocument(context.get(), text, options);
    // A document that failed to parse or is not well-formed reports the syntax error, and its
    // limits are not checked; the limits are checked only for well-formed documents.
    std::string problem = doc == nullptr || context->wellFormed == 0 ? SyntaxError(*context) : LimitBroken(doc, options);
    if (!problem.empty()) {
        if (doc != nullptr) {
            xmlFreeDoc(doc);
        }
        return refuse(problem);
    }
    // The Document takes ownership of doc and frees it when it is destroyed.
    return Document(doc);
}

Node Document::Root() const { return Node(xmlDocGetRootElement(doc_)); }

void Document::SetRoot(Node element) {
    // The replaced root is unlinked by xmlDocSetRootElement and freed here, unless it is the same
    // node.
    xmlNodePtr old = xmlDocSetRootElement(doc_, element.Raw());
    if (old != nullptr && old != element.Raw()) {
        xmlFreeNode(old);
    }
}

Node Document::CreateElement(std::string_view name) const {
    // Copied so that libxml2 gets a NUL-terminated name.
    std::string copy(name);
    return Node(xmlNewDocNode(doc_, nullptr, X(copy), nullptr));
}

Node Document::CreateElement(std::string_view name, std::string_view namespaceUri) const {
    Node element = CreateElement(name);
    std::string uri(namespaceUri);
    // The namespace is declared on the element itself without a prefix, so it becomes the
    // element's default namespace.
    xmlNsPtr ns = xmlNewNs(element.Raw(), X(uri), nullptr);
    xmlSetNs(element.Raw(), ns);
    return element;
}

// The third argument 1 makes a recursive copy into this document. The copy is not linked anywhere
// until the caller places it.
Node Document::ImportNode(Node node) const { return Node(xmlDocCopyNode(node.Raw(), doc_, 1)); }

void Document::SetSelectionNamespaces(NamespaceBindings bindings) { *namespaces_ = std::move(bindings); }

const NamespaceBindings& Document::SelectionNamespaces() const { return *namespaces_; }

std::vector<Node> Document::SelectNodes(std::string_view xpath) const { return Select(doc_, nullptr, xpath); }

Node Document::SelectSingleNode(std::string_view xpath) const {
    std::vector<Node> nodes = SelectNodes(xpath);
    // Returns an empty Node when nothing matches or the expression is invalid.
    return nodes.empty() ? Node() : nodes.front();
}

std::string Document::ToString() const { return Serialise(reinterpret_cast<xmlNodePtr>(doc_)); }

}  // namespace Tarvik::Xml
