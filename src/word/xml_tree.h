#pragma once

// A small element tree for the package's XML parts. The Word writer fills parts out of order (a
// paragraph mark's properties after its runs, a section's references while headers are made,
// table cells after the table), so parts are built as trees and only then streamed out.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace evrelle::word {

// The namespaces the package uses; each part declares those of its root kind.
enum class Ns : unsigned char { none, w, r, wp, a, pic, v, w10, types, relationships, xml };

// `text` without the characters XML 1.0 cannot carry: controls other than tab, line feed and
// carriage return, lone surrogates, U+FFFE and U+FFFF. Pasted text can hold any of them, and a
// part holding one is refused by every reader.
QString xml_safe(const QString& text);

class Element {
public:
    Element(Ns ns, const char* name) : ns_(ns), name_(name) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Appends a child element and returns it; the reference stays valid while the tree lives.
    Element& add(Ns ns, const char* name);
    // Appends a child element in the main WordprocessingML namespace.
    Element& add(const char* name) { return add(Ns::w, name); }
    // Inserts a child element before every other child and returns it.
    Element& insert_first(Ns ns, const char* name);
    // Removes the child elements `drop` selects.
    void remove_children(const std::function<bool(const Element&)>& drop);
    // The child elements in order.
    std::vector<const Element*> elements() const;
    // An attribute's value; empty when not set.
    QString attribute(Ns ns, const char* name) const;
    // Sets an attribute (kept in the order first set); the value is made XML-safe.
    Element& set(Ns ns, const char* name, const QString& value);
    Element& set(const char* name, const QString& value) { return set(Ns::w, name, value); }
    Element& set(const char* name, long long value) { return set(Ns::w, name, QString::number(value)); }
    // Appends character data, made XML-safe.
    void text(const QString& value);

    Ns ns() const { return ns_; }
    const char* name() const { return name_; }
    bool is(const char* name) const;
    // The number of child elements (character data not counted).
    int element_count() const;

    // The whole tree as an XML 1.0 document in UTF-8, every namespace declared on this element.
    QByteArray serialize() const;

private:
    struct Attribute {
        Ns ns;
        const char* name;
        QString value;
    };
    friend struct TreeWriter;
    Ns ns_;
    const char* name_;  // a literal; null for a character-data node
    QString text_;
    std::vector<Attribute> attributes_;
    std::vector<std::unique_ptr<Element>> children_;
};

}  // namespace evrelle::word
