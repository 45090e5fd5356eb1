#pragma once

// Reading a written Word package back in tests: its entries in ZIP order and its XML parts as
// small trees of qualified names.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::testing {

struct XmlNode {
    QString name;                   // qualified, as written ("w:p")
    QMap<QString, QString> attributes;
    QString text;                   // character data directly inside
    std::vector<XmlNode> children;

    // The first child of that name; an empty node when there is none.
    const XmlNode& child(const QString& qualified) const;
    bool has(const QString& qualified) const;
    // Every descendant of that name, in document order.
    std::vector<const XmlNode*> all(const QString& qualified) const;
    // The names of the children, in order.
    QStringList names() const;
    // All character data below, in order.
    QString all_text() const;
    QString attribute(const QString& qualified) const { return attributes.value(qualified); }
};

// Parses XML; fails the current test on a parse error.
XmlNode parse_xml(const QByteArray& data);

struct DocxPackage {
    std::vector<std::pair<std::string, QByteArray>> entries;
    QStringList names() const;
    QByteArray bytes(const std::string& name) const;
    bool contains(const std::string& name) const;
    XmlNode xml(const std::string& name) const { return parse_xml(bytes(name)); }
    XmlNode body() const { return xml("word/document.xml").child("w:body"); }
};

// The entries of a .docx file, through the ZIP reader (every CRC checked).
DocxPackage read_docx(const QString& path);

}  // namespace evrelle::testing
