#pragma once

// XML parts of Word documents from outside, read into a tree compared by local names only.
// Reading is bounded: element nesting is limited before anything walks the tree recursively, and a
// document type declaration (the only road to entity expansion) fails the read.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace evrelle::word {

// Deeper than any document Word or LibreOffice write (tables in tables included), far below what
// the recursive walks over the tree can take on a worker's stack.
inline constexpr int MAX_XML_DEPTH = 256;

struct XmlElement {
    QString name;  // local name
    std::vector<std::pair<QString, QString>> attributes;  // local name, value
    std::vector<XmlElement> children;
    QString text;  // character data directly inside

    // The value of the first attribute with that local name; `fallback` when there is none.
    QString attribute(QStringView local, const QString& fallback = {}) const;
    bool has_attribute(QStringView local) const;
    // The first child of that local name, or null.
    const XmlElement* child(QStringView local) const;
    // The first descendant of that local name (depth first, document order), or null.
    const XmlElement* find(QStringView local) const;
    // Every descendant of that local name, in document order.
    void find_all(QStringView local, std::vector<const XmlElement*>& found) const;
};

// A finite number in an attribute's text; none otherwise.
std::optional<double> number_text(const QString& text);
// Exactly six hexadecimal digits (an RGB colour as Word writes it).
bool six_hex_digits(const QString& text);

// Parses one part. Throws Error: "The document contains unsupported XML declarations." for a
// DTD, "The document XML component is too large." beyond the preflight's size, "The document
// nests too deeply." beyond MAX_XML_DEPTH, and "The Word document is damaged." for XML that
// does not parse.
XmlElement parse_part(const QByteArray& data);

// What a streamed part held besides its items: the local names of the elements below the root,
// and the elements named in `keep`, whole, in document order (one inside another stays inside it).
struct PartOutline {
    std::set<QString> names;
    std::vector<XmlElement> kept;
};
// Reads a part once with the checks of `parse_part`, without holding it as one tree: each child
// element of the root's first child named `container` goes to `visit` as a tree of its own, dropped
// after the visit. Throws as `parse_part` does, and whatever `visit` throws.
PartOutline stream_part(const QByteArray& data, QStringView container, std::initializer_list<QStringView> keep,
                        const std::function<void(const XmlElement&)>& visit);

}  // namespace evrelle::word
