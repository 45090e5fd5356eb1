/*
 * Reads a written Word package back into plain data that tests can query. read_docx copies the ZIP
 * entries into memory in archive order, and parse_xml turns the bytes of one part into a tree of
 * nodes that own their children. Lookups hand out references and pointers into that tree, so the
 * tree must outlive them. A missing entry, a parse error or an entry that is not deflated is
 * recorded as a test failure, and the caller carries on with what it got.
 */
#include "word/docx_reading.h"

#include "common/storage/zip.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace evrelle::testing {

const XmlNode& XmlNode::child(const QString& qualified) const {
    // One shared empty node stands in for a missing child, so lookups can be chained: a missing
    // step ends in an empty attribute instead of a crash.
    static const XmlNode none;
    for (const XmlNode& node : children)
        if (node.name == qualified) return node;
    return none;
}

bool XmlNode::has(const QString& qualified) const {
    return std::any_of(children.begin(), children.end(), [&](const XmlNode& node) { return node.name == qualified; });
}

std::vector<const XmlNode*> XmlNode::all(const QString& qualified) const {
    std::vector<const XmlNode*> found;
    for (const XmlNode& node : children) {
        if (node.name == qualified) found.push_back(&node);
        for (const XmlNode* inner : node.all(qualified)) found.push_back(inner);
    }
    return found;
}

QStringList XmlNode::names() const {
    QStringList names;
    for (const XmlNode& node : children) names << node.name;
    return names;
}

QString XmlNode::all_text() const {
    QString text = this->text;
    for (const XmlNode& node : children) text += node.all_text();
    return text;
}

XmlNode parse_xml(const QByteArray& data) {
    QXmlStreamReader reader(data);
    XmlNode root;
    // The stack holds pointers into children vectors. They stay valid because a vector grows only
    // while its owner is the innermost open element, when none of its children is on the stack.
    std::vector<XmlNode*> open{&root};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            XmlNode& node = open.back()->children.emplace_back();
            node.name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                node.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            open.push_back(&node);
        } else if (reader.isEndElement()) {
            open.pop_back();
        } else if (reader.isCharacters()) {
            open.back()->text += reader.text().toString();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // root is only a holder above the document element, which is its first child.
    return root.children.empty() ? XmlNode{} : root.children.front();
}

QStringList DocxPackage::names() const {
    QStringList names;
    for (const auto& [name, data] : entries) names << QString::fromStdString(name);
    return names;
}

QByteArray DocxPackage::bytes(const std::string& name) const {
    for (const auto& [entry, data] : entries)
        if (entry == name) return data;
    ADD_FAILURE() << "no entry " << name;
    return {};
}

bool DocxPackage::contains(const std::string& name) const {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == name; });
}

DocxPackage read_docx(const QString& path) {
    const zip::Archive archive = zip::Archive::open_file(path);
    DocxPackage package;
    for (const zip::Entry& entry : archive.entries()) {
        // An EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(entry.compression_method, 8) << entry.name;  // deflated
        package.entries.emplace_back(entry.name, archive.read(entry));
    }
    return package;
}

}  // namespace evrelle::testing
