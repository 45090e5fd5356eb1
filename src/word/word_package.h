#pragma once

// A Word document from outside, opened: its parts by name after the archive preflight, the main
// document found through the package relationships, and its styles, numbering and theme parts
// through the main document's.

#include "word/xml_read.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace evrelle::word {

class WordPackage {
public:
    // Throws Error when the bytes are no ZIP archive, the preflight refuses them, or the package
    // has no main document; the main document itself is read by `read_body`.
    explicit WordPackage(const QByteArray& bytes);

    // Reads the main document once: each item of its body (paragraph, table, content control...)
    // goes to `visit` in order, built alone and dropped after the visit. Returns its element names
    // and section properties (`sectPr` and `cols` elements). Throws Error as `parse_part` does.
    PartOutline read_body(const std::function<void(const XmlElement&)>& visit) const;
    const XmlElement* styles() const { return styles_ ? &*styles_ : nullptr; }
    const XmlElement* numbering() const { return numbering_ ? &*numbering_ : nullptr; }
    // The bytes of the first part under "word/theme/", when there is one.
    std::optional<QByteArray> theme() const;
    // The bytes of the part a relationship id of the main document names; none when the id or
    // the part is unknown.
    std::optional<QByteArray> related(const QString& ident) const;
    // The address an external hyperlink relationship of the main document names.
    std::optional<QString> external_link(const QString& ident) const;
    // Whether a relationship id of the main document names something outside the package (a
    // picture linked from a file or the web), which is never read.
    bool is_external(const QString& ident) const { return outside_.count(ident) != 0; }
    // The part the main document relates with a type ending in `type_suffix` ("/footnotes",
    // "/comments"...), parsed; none when there is no such part. Throws as `parse_part` does.
    std::optional<XmlElement> related_part(const QString& type_suffix) const;
    // The document's title and author as its core properties give them (dc:title, dc:creator),
    // simplified; empty where the package has none or its properties part cannot be read.
    struct CoreProperties {
        QString title;
        QString creator;
    };
    CoreProperties core_properties() const;

private:
    std::optional<QByteArray> part(const std::string& name) const;

    std::map<std::string, QByteArray> parts_;
    std::string main_;                      // the main document's part name
    std::string core_;                      // the core properties' part name, when the package names one
    std::map<QString, std::pair<QString, QString>> relationships_;  // id -> (type, resolved target)
    std::map<QString, QString> external_;  // hyperlink id -> address
    std::set<QString> outside_;            // ids of every relationship to outside the package
    QByteArray main_bytes_;
    std::optional<XmlElement> styles_;
    std::optional<XmlElement> numbering_;
};

}  // namespace evrelle::word
