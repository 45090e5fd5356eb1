/*
 * Gathers the parts of a Word package in memory and hands them over as an ordered list of names
 * and bytes. A part keeps the place where it was first reserved or added, even when its bytes come
 * later. Content types and the document's relationships grow alongside as XML trees, which
 * `finish` writes out, so parts, pictures and relationships must be registered before it. `finish`
 * also moves the list out, which makes it the last call on a package.
 */
#include "word/docx_package.h"

#include "common/error.h"

#include <algorithm>

namespace evrelle::word {

// RIFF is a container for other formats too, so the "WEBP" mark at byte 8 is checked as well.
// Bytes that match no signature are labelled PNG.
ImageKind image_kind(const QByteArray& bytes) {
    static const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.startsWith(png_signature)) return {"png", "image/png"};
    if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3))) return {"jpg", "image/jpeg"};
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return {"webp", "image/webp"};
    return {"png", "image/png"};
}

QString relationship_type(const char* kind) {
    return QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") +
           QLatin1StringView(kind);
}

DocxPackage::DocxPackage() : types_(Ns::types, "Types"), relationships_(Ns::relationships, "Relationships") {
    types_.add(Ns::types, "Default")
        .set(Ns::none, "Extension", QStringLiteral("rels"))
        .set(Ns::none, "ContentType", QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
    types_.add(Ns::types, "Default")
        .set(Ns::none, "Extension", QStringLiteral("xml"))
        .set(Ns::none, "ContentType", QStringLiteral("application/xml"));
}

bool DocxPackage::contains(const std::string& name) const {
    return std::any_of(parts_.begin(), parts_.end(), [&](const auto& entry) { return entry.first == name; });
}

// The null array marks a part as promised but not written, and `finish` looks for it. The name
// already counts for `contains`.
void DocxPackage::reserve(const std::string& name) { parts_.emplace_back(name, QByteArray()); }

void DocxPackage::add_bytes(const std::string& name, QByteArray bytes) {
    for (auto& [existing, data] : parts_)
        if (existing == name) {
            // Replacing the bytes in place keeps the part's position and avoids two entries of one
            // name.
            data = std::move(bytes);
            return;
        }
    parts_.emplace_back(name, std::move(bytes));
}

void DocxPackage::override_type(const std::string& name, const QString& content_type) {
    // Part names are kept without a leading slash, but the content types list needs one.
    types_.add(Ns::types, "Override")
        .set(Ns::none, "PartName", QStringLiteral("/") + QString::fromStdString(name))
        .set(Ns::none, "ContentType", content_type);
}

// The pointer leads into the list of parts, so use it before another part is added. A reserved
// part gives a pointer to a null array, not a null pointer.
const QByteArray* DocxPackage::bytes(const std::string& name) const {
    for (const auto& [existing, data] : parts_)
        if (existing == name) return &data;
    return nullptr;
}

void DocxPackage::part(const std::string& name, const Element& root, const char* kind) {
    add_bytes(name, root.serialize());
    override_type(name, QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.") +
                            QLatin1StringView(kind) + QStringLiteral("+xml"));
}

void DocxPackage::relationship(const QString& ident, const char* kind, const QString& target) {
    relationships_.add(Ns::relationships, "Relationship")
        .set(Ns::none, "Id", ident)
        .set(Ns::none, "Type", relationship_type(kind))
        .set(Ns::none, "Target", target);
}

void DocxPackage::image_default(const ImageKind& kind) {
    // The content types list may name an extension only once, however many pictures share it.
    if (std::find(image_extensions_.begin(), image_extensions_.end(), kind.extension) != image_extensions_.end())
        return;
    image_extensions_.emplace_back(kind.extension);
    types_.add(Ns::types, "Default")
        .set(Ns::none, "Extension", QLatin1StringView(kind.extension))
        .set(Ns::none, "ContentType", QLatin1StringView(kind.content_type));
}

QString DocxPackage::picture(const QByteArray& bytes, const QString& stem) {
    // Pictures are keyed by their bytes, so a repeated picture returns the first target and its
    // new stem goes unused. The stem "media/image1" gives the target "media/image1.png", relative
    // to the document, and the part "word/media/image1.png".
    QString& target = pictures_[bytes];
    if (target.isEmpty()) {
        const ImageKind kind = image_kind(bytes);
        image_default(kind);
        target = stem + QLatin1Char('.') + QLatin1StringView(kind.extension);
        add_bytes("word/" + target.toStdString(), bytes);
    }
    return target;
}

std::vector<std::pair<std::string, QByteArray>> DocxPackage::finish(bool editing_copy) {
    // A reserved part left unwritten stops the export here, before the closing parts are made.
    for (const auto& [name, data] : parts_)
        if (data.isNull()) throw Error(QStringLiteral("Word part %1 was never written").arg(QString::fromStdString(name)));
    add_bytes("word/_rels/document.xml.rels", relationships_.serialize());
    Element package(Ns::relationships, "Relationships");
    package.add(Ns::relationships, "Relationship")
        .set(Ns::none, "Id", QStringLiteral("document"))
        .set(Ns::none, "Type", relationship_type("officeDocument"))
        .set(Ns::none, "Target", QStringLiteral("word/document.xml"));
    // Only the relationship is added here; the caller has to supply `docProps/custom.xml` and its
    // content type.
    if (editing_copy)
        package.add(Ns::relationships, "Relationship")
            .set(Ns::none, "Id", QStringLiteral("evrelleEditingCopy"))
            .set(Ns::none, "Type", relationship_type("custom-properties"))
            .set(Ns::none, "Target", QStringLiteral("docProps/custom.xml"));
    add_bytes("_rels/.rels", package.serialize());
    add_bytes("[Content_Types].xml", types_.serialize());
    return std::move(parts_);
}

}  // namespace evrelle::word
