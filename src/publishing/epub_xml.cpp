/*
 * Builds an XML tree in memory and writes it out through Qt's stream writer. Callers grow the tree
 * with add, add_text and set, in any order, and call document on the root once it is complete;
 * frame supplies the usual XHTML start.
 */
#include "publishing/epub_xml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace evrelle::publishing::epub {

// The child is held by pointer, so the returned reference stays good when later additions make the
// vector move its entries.
Node& Node::add(const QString& ns, const QString& name) {
    children_.push_back({std::make_unique<Node>(ns, name), {}});
    return *children_.back().element;
}

void Node::add_text(const QString& text) { children_.push_back({nullptr, text}); }

// Namespace and name together identify an attribute; a replaced value keeps its place in the
// output.
Node& Node::set(const QString& ns, const QString& name, const QString& value) {
    for (Attribute& attribute : attributes_)
        if (attribute.ns == ns && attribute.name == name) {
            attribute.value = value;
            return *this;
        }
    attributes_.push_back({ns, name, value});
    return *this;
}

// Finds attributes without a namespace; a null string means there is none.
QString Node::attribute(const QString& name) const {
    for (const Attribute& attribute : attributes_)
        if (attribute.ns.isEmpty() && attribute.name == name) return attribute.value;
    return {};
}

// Writes a node and its children depth first, in the order they were added, so text and elements
// stay mixed as built.
class Serializer {
public:
    static void write(QXmlStreamWriter& out, const Node& node) {
        out.writeStartElement(node.ns_, node.name_);
        for (const Node::Attribute& attribute : node.attributes_) {
            if (attribute.ns.isEmpty())
                out.writeAttribute(attribute.name, attribute.value);
            else
                out.writeAttribute(attribute.ns, attribute.name, attribute.value);
        }
        for (const Node::Child& child : node.children_) {
            if (child.element)
                write(out, *child.element);
            else
                out.writeCharacters(child.text);
        }
        out.writeEndElement();
    }
};

QByteArray Node::document(const std::vector<std::pair<QString, QString>>& prefixes) const {
    QByteArray data;
    QXmlStreamWriter out(&data);
    out.writeStartDocument(QStringLiteral("1.0"));
    // Namespaces declared before the root's start tag are held by the writer and put on that tag.
    out.writeDefaultNamespace(ns_);
    for (const auto& [prefix, uri] : prefixes) out.writeNamespace(uri, prefix);
    Serializer::write(out, *this);
    out.writeEndDocument();
    // The writer drops a character XML cannot carry and flags it; the caller must learn of it.
    if (out.hasError()) return {};
    return data;
}

// The body pointer is borrowed from the tree and is valid for as long as html lives.
Frame frame(const QString& language, const QString& title) {
    auto html = std::make_unique<Node>(XHTML_NS, QStringLiteral("html"));
    html->set(QStringLiteral("lang"), language);
    Node& head = html->add(QStringLiteral("head"));
    head.add(QStringLiteral("title")).add_text(title);
    head.add(QStringLiteral("link"))
        .set(QStringLiteral("rel"), QStringLiteral("stylesheet"))
        .set(QStringLiteral("href"), QStringLiteral("style.css"))
        .set(QStringLiteral("type"), QStringLiteral("text/css"));
    Node* body = &html->add(QStringLiteral("body"));
    return {std::move(html), body};
}

// The reader also reaches its end on an error, so the loop stops at the first one. Empty data
// counts as an error, a document cut short.
bool well_formed(const QByteArray& data) {
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) reader.readNext();
    return !reader.hasError();
}

}  // namespace evrelle::publishing::epub
