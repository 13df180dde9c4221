/*
 * Tests of Xml::Document covering four areas. First, XPath selection through prefixes bound by
 * SetSelectionNamespaces rather than the document's own. Second, building elements and attributes
 * and how they serialize, namespace declarations included. Third, nodes imported from one document
 * into another. Fourth, how parsing treats malformed text, document type declarations, entity
 * expansion and blank text. Each test parses or builds a small document and checks ToString, Text
 * or a selection against exact strings.
 */
#include <gtest/gtest.h>

#include "xml/Document.h"

namespace {

using Tarvik::Xml::Document;
using Tarvik::Xml::Node;
using Tarvik::Xml::ParseOptions;

// These bindings serve XPath selection only: a document's own prefixes or default namespaces need
// not use these names, and only the URIs must agree.
const Tarvik::Xml::NamespaceBindings soapPrefixes = {
    {"mail", "urn:tarvikMail"}, {"l", "urn:tarvik"}, {"soap", "http://www.w3.org/2003/05/soap-envelope"}};

TEST(XmlDocument, PrefixesMatchDefaultNamespacesOfAnAnswer) {
    auto doc = Document::Parse(
        "<soap:Envelope xmlns:soap='http://www.w3.org/2003/05/soap-envelope'><soap:Body>"
        "<AddMsgResponse xmlns='urn:tarvikMail'><m id='257'/></AddMsgResponse>"
        "</soap:Body></soap:Envelope>");
    ASSERT_TRUE(doc);
    doc->SetSelectionNamespaces(soapPrefixes);
    // AddMsgResponse and m carry no prefix in the text but sit in the default namespace
    // urn:tarvikMail. The query's mail: prefix reaches them because it is bound to that URI.
    Node m = doc->SelectSingleNode("/soap:Envelope/soap:Body/mail:AddMsgResponse/mail:m");
    ASSERT_TRUE(m);
    EXPECT_EQ(m.Attribute("id"), "257");
    EXPECT_EQ(m.NamespaceUri(), "urn:tarvikMail");
    EXPECT_EQ(doc->SelectSingleNode("//mail:m/@id").Text(), "257");
    EXPECT_FALSE(doc->SelectSingleNode("//m")) << "an unprefixed name matches no namespace";
    // A malformed query yields an empty node list; the test expects it to return normally.
    EXPECT_TRUE(doc->SelectNodes("//mail:[broken").empty());
}

TEST(XmlDocument, BuildsElementsWithAttributesInOrderAndEscapedVerbatimText) {
    auto doc = Document::Parse("<Envelope><Body/></Envelope>");
    ASSERT_TRUE(doc);
    Node request = doc->CreateElement("AddMsgRequest");
    request.SetAttribute("xmlns", "urn:tarvikMail");
    Node m = request.AppendElement("m");
    m.SetAttribute("aid", "a&b");
    m.SetAttribute("l", "2");
    m.SetAttribute("aid", "x\"y");  // an existing attribute keeps its place
    Node text = request.AppendElement("t");
    // SetText takes the string verbatim. Its "&amp;" is text to be escaped, so it is written out
    // as "&amp;amp;", and "<" becomes "&lt;".
    text.SetText("1 < 2 &amp; é");
    doc->SelectSingleNode("//Body").AppendChild(request);
    // The replaced aid value is the only one written, with its double quote escaped as &quot;. The
    // empty <Body/> of the parsed text gains the appended request as a child.
    EXPECT_EQ(doc->ToString(),
              "<Envelope><Body><AddMsgRequest xmlns=\"urn:tarvikMail\"><m aid=\"x&quot;y\" l=\"2\"/>"
              "<t>1 &lt; 2 &amp;amp; é</t></AddMsgRequest></Body></Envelope>");
    // Text gives back exactly what SetText was given, with no escaping.
    EXPECT_EQ(text.Text(), "1 < 2 &amp; é");
}

TEST(XmlDocument, NamespacedChildUnderTheSameDefaultNamespaceHasNoRedundantDeclaration) {
    auto doc = Document::Parse("<e><context xmlns=\"urn:tarvik\"><nonotify /></context></e>");
    ASSERT_TRUE(doc);
    doc->SetSelectionNamespaces(soapPrefixes);
    Node context = doc->SelectSingleNode("/e/l:context");
    ASSERT_TRUE(context);
    // The new element shares the namespace of the default in force where it is appended, so it is
    // written with no xmlns. The urn:other element, below, gets its own declaration.
    Node session = doc->CreateElement("sessionId", "urn:tarvik");
    session.SetText("42");
    context.AppendChild(session);
    Node other = doc->CreateElement("x", "urn:other");
    context.AppendChild(other);
    // The parsed "<nonotify />" comes out as "<nonotify/>".
    EXPECT_EQ(doc->ToString(),
              "<e><context xmlns=\"urn:tarvik\"><nonotify/><sessionId>42</sessionId>"
              "<x xmlns=\"urn:other\"/></context></e>");
    // The appended element is selectable under the l: prefix, so it really lies in urn:tarvik and
    // is not merely unprefixed.
    EXPECT_EQ(doc->SelectSingleNode("/e/l:context/l:sessionId").Text(), "42");
}

TEST(XmlDocument, ImportedNodesAreCopiesOwnedByTheTargetDocument) {
    auto source = Document::Parse("<a><b x='1'><c>t</c></b></a>");
    Document target;
    target.SetRoot(target.CreateElement("batch"));
    {
        // The block ends the copy's handle before the source goes away, so nothing but the target
        // refers to the copied subtree.
        Node copy = target.ImportNode(source->SelectSingleNode("/a/b"));
        target.Root().AppendChild(copy);
    }
    // Destroying the source document leaves the target's output whole, so the imported subtree
    // lives in the target.
    source.reset();
    EXPECT_EQ(target.ToString(), "<batch><b x=\"1\"><c>t</c></b></batch>");
}

TEST(XmlDocument, MalformedTextIsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(Document::Parse("<a><b></a>", &error));
    // The error names the line where parsing failed.
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(Document::Parse("", &error));
    // Text cut off before its closing tags, as from an HTML error page, is refused.
    EXPECT_FALSE(Document::Parse("<html><body>500 Internal Server Error", &error));
}

TEST(XmlDocument, ExternalEntitiesAreNeverLoaded) {
    auto doc = Document::Parse(
        "<!DOCTYPE a [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><a>&secret;</a>");
    // Either outcome passes: the parse may be refused, or it may succeed with text that carries
    // none of the named file's content.
    if (doc) {
        EXPECT_EQ(doc->Root().Text().find("root:"), std::string::npos);
    }
}

TEST(XmlDocument, DocumentTypeDeclarationsAreRefusedWhenAskedTo) {
    // With refuseDocumentType set, any DOCTYPE fails the parse, whether bare, external or with an
    // internal subset. The default options accept all three forms.
    const ParseOptions strict{.refuseDocumentType = true};
    for (const char* text : {"<!DOCTYPE a><a/>", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
                             "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Document::Parse(text));
        std::string error;
        EXPECT_FALSE(Document::Parse(text, &error, strict));
        EXPECT_NE(error.find("DOCTYPE"), std::string::npos) << error;
    }
    // The word DOCTYPE inside a comment, after an XML declaration, is no declaration and passes
    // the strict parse.
    EXPECT_TRUE(Document::Parse("<?xml version=\"1.0\"?><!-- no DOCTYPE --><a/>", nullptr, strict));
}

// What entity references stand for is bounded, however the document nests or repeats them.
TEST(XmlDocument, EntityExpansionIsBounded) {
    // One entity of 100 KiB referenced 30000 times would expand to about 3 GB, all at one nesting
    // level.
    std::string repeated = "<!DOCTYPE a [<!ENTITY big \"" + std::string(100 * 1024, 'x') + "\">]><a>";
    for (int i = 0; i < 30000; ++i) {
        repeated += "<b>&big;</b>";
    }
    repeated += "</a>";
    // Each of the nine levels names the one below ten times, so &l9; stands for 10^9 copies of
    // "lol". It is used twice, once in an attribute and once in text.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) {
            laughs += "&l" + std::to_string(level - 1) + ";";
        }
        laughs += "\">";
    }
    laughs += "]><a x=\"&l9;\">&l9;</a>";
    for (const std::string& text : {repeated, laughs}) {
        std::string error;
        EXPECT_FALSE(Document::Parse(text, &error));
        EXPECT_FALSE(error.empty());
    }

    // Modest use is fine, and the text reads expanded.
    const std::string modest = "<!DOCTYPE a [<!ENTITY e \"12345\"><!ENTITY f \"&e;&e;\">]><a>&f;&f;</a>";
    auto doc = Document::Parse(modest);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Root().Text(), "12345123451234512345");
    // Here f expands to e twice (10 characters), and the root holds f twice (20 characters). The
    // bound passes at 20 and fails at 19, exactly the length of the expanded text.
    EXPECT_TRUE(Document::Parse(modest, nullptr, {.maxEntityExpansion = 20}));
    EXPECT_FALSE(Document::Parse(modest, nullptr, {.maxEntityExpansion = 19}));
}

TEST(XmlDocument, BlankTextIsDroppedUnlessAskedToKeep) {
    // Whitespace-only text between elements is dropped by default, so the serialized form loses
    // the newlines and indentation.
    auto dropped = Document::Parse("<a>\n  <b/>\n</a>");
    EXPECT_EQ(dropped->ToString(), "<a><b/></a>");
    auto kept = Document::Parse("<a>\n  <b/>\n</a>", nullptr, {.keepBlankText = true});
    EXPECT_EQ(kept->ToString(), "<a>\n  <b/>\n</a>");
}

}  // namespace
