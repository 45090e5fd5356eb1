#pragma once

// The package of a Word document as it is assembled: its parts in ZIP order, the content types
// and the main document's relationships. The header writer and the editing-copy identity add
// their parts through the same operations as the document writer.

#include "word/xml_tree.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::word {

// The extension and content type a picture's first bytes call for: PNG, JPEG or WebP; anything
// else is stored as PNG.
struct ImageKind {
    const char* extension;
    const char* content_type;
};
ImageKind image_kind(const QByteArray& bytes);

class DocxPackage {
public:
    DocxPackage();

    // Serialises `root` as the part `name` and adds its content-type override of `kind`
    // ("styles", "numbering", "settings", "header", "footer", "document.main"). A part whose
    // place was reserved keeps that place in the ZIP.
    void part(const std::string& name, const Element& root, const char* kind);
    // Adds a relationship of the main document: `kind` is the last step of its type.
    void relationship(const QString& ident, const char* kind, const QString& target);
    // Adds a content-type override for the part `name` (without its leading slash).
    void override_type(const std::string& name, const QString& content_type);
    // The bytes of an entry already added; null when there is none.
    const QByteArray* bytes(const std::string& name) const;
    // Adds an entry that is no XML part of its own (pictures, relationship parts).
    void add_bytes(const std::string& name, QByteArray bytes);
    // Keeps a place in the ZIP for a part made later.
    void reserve(const std::string& name);
    // Adds the content-type default of a picture's extension the first time it is stored.
    void image_default(const ImageKind& kind);
    // The media part (its target from word/) that holds a picture of these bytes. A picture is
    // stored once whatever number of placements and parts show it: the first time, as `stem`
    // followed by the extension its bytes call for.
    QString picture(const QByteArray& bytes, const QString& stem);
    bool contains(const std::string& name) const;

    Element& types() { return types_; }
    Element& relationships() { return relationships_; }

    // The package's entries in ZIP order, ending with the document relationships, the package
    // relationships and the content types. `editing_copy` adds the custom-properties relationship.
    std::vector<std::pair<std::string, QByteArray>> finish(bool editing_copy);

private:
    std::vector<std::pair<std::string, QByteArray>> parts_;
    std::vector<std::string> image_extensions_;
    QHash<QByteArray, QString> pictures_;  // bytes -> target
    Element types_;
    Element relationships_;
};

// The full type of a relationship whose last step is `kind`.
QString relationship_type(const char* kind);

}  // namespace evrelle::word
