#pragma once
// A small element tree for the ebook's XML entries: section documents append to nodes made
// earlier (an item of a list that an image already followed), so each document is built whole
// and only then written.
#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace evrelle::publishing::epub {

inline const QString XHTML_NS = QStringLiteral("http://www.w3.org/1999/xhtml");
inline const QString OPS_NS = QStringLiteral("http://www.idpf.org/2007/ops");
inline const QString OPF_NS = QStringLiteral("http://www.idpf.org/2007/opf");
inline const QString DC_NS = QStringLiteral("http://purl.org/dc/elements/1.1/");

class Node {
public:
    Node(QString ns, QString name) : ns_(std::move(ns)), name_(std::move(name)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // A child element in this element's namespace (or in `ns`); the reference lives with the tree.
    Node& add(const QString& name) { return add(ns_, name); }
    Node& add(const QString& ns, const QString& name);
    void add_text(const QString& text);
    // Sets an attribute without a namespace (or in `ns`), replacing an earlier value.
    Node& set(const QString& name, const QString& value) { return set({}, name, value); }
    Node& set(const QString& ns, const QString& name, const QString& value);
    QString attribute(const QString& name) const;

    // The tree as an XML 1.0 document in UTF-8; `prefixes` declares namespaces on the root
    // (the root's own namespace is the default one). Empty, which is not well-formed, when a text
    // holds a character XML cannot carry (a control character from the manuscript).
    QByteArray document(const std::vector<std::pair<QString, QString>>& prefixes = {}) const;

private:
    struct Attribute {
        QString ns, name, value;
    };
    struct Child {
        std::unique_ptr<Node> element;  // null for character data
        QString text;
    };
    friend class Serializer;
    QString ns_, name_;
    std::vector<Attribute> attributes_;
    std::vector<Child> children_;
};

// An XHTML content document: `html` with `lang`, `head` with `title` and the style sheet, `body`.
struct Frame {
    std::unique_ptr<Node> html;
    Node* body;
};
Frame frame(const QString& language, const QString& title);

// True when `data` is well-formed XML.
bool well_formed(const QByteArray& data);

}  // namespace evrelle::publishing::epub
