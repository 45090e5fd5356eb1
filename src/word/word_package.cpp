/*
 * Opens a Word document from its bytes, keeps its unpacked parts in memory and follows the
 * relationships from the package to the main document, then from there to its styles and
 * numbering. The constructor's order matters: the parts are filled before a relationship is looked
 * up, and the main document must be known before its own relationships can be resolved. The other
 * methods answer from what the constructor kept. Styles and numbering are parsed at once, so
 * damage in them throws while opening, whereas the body stays as bytes until it is streamed.
 */
#include "word/word_package.h"

#include "common/error.h"
#include "common/storage/zip.h"
#include "model/storage/archive_preflight.h"
#include "word/word_refusal.h"

#include <QDir>

namespace evrelle::word {

namespace {

const char* const NO_MAIN_PART = "The Word document has no main document part.";

// A relationship target taken relative to the folder of its source part, as a part name.
std::string resolve(const std::string& source, const QString& target) {
    // A leading slash counts from the package root: "/word/styles.xml" becomes "word/styles.xml",
    // the form the part names have as keys.
    if (target.startsWith(QLatin1Char('/'))) return QDir::cleanPath(target.mid(1)).toStdString();
    const QString folder = QString::fromStdString(source).section(QLatin1Char('/'), 0, -2);
    // From "word/document.xml", the target "../customXml/item1.xml" is joined to
    // "word/../customXml/item1.xml" and cleaned to "customXml/item1.xml". An empty source stands
    // for the package itself and adds no folder.
    return QDir::cleanPath(folder.isEmpty() ? target : folder + QLatin1Char('/') + target).toStdString();
}

// The relationships of "word/document.xml" are in "word/_rels/document.xml.rels"; a part at the
// root has them in "_rels/".
std::string relationships_of(const std::string& part) {
    const size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

}  // namespace

WordPackage::WordPackage(const QByteArray& bytes) {
    // Comes before the archive is opened, so a PDF or a cut-off download gets its own reason
    // instead of the general one below.
    refuse_unless_package(bytes);
    const zip::Archive archive = [&] {
        try {
            return zip::Archive::open_memory(bytes);
        } catch (const Error&) {
            throw Error("This Word document is damaged: its list of contents cannot be read.");
        }
    }();
    std::vector<zip::Entry> entries;
    try {
        entries = model::validate_archive(archive, true);
    } catch (const Error& error) {
        // Only the size refusal is reworded, to name the limit in megabytes; other refusals pass
        // on as they are.
        if (error.message() == QLatin1String(model::LIMITS_MESSAGE)) throw Error(too_large_message());
        throw;
    }
    for (const zip::Entry& entry : entries) {
        // A name ending in a slash is a folder entry and holds no part.
        if (!entry.name.empty() && entry.name.back() == '/') continue;
        parts_[entry.name] = archive.read(entry);
    }
    const std::optional<QByteArray> package_rels = part("_rels/.rels");
    if (!package_rels) throw Error(NO_MAIN_PART);
    for (const XmlElement& relationship : parse_part(*package_rels).children) {
        const QString type = relationship.attribute(u"Type");
        // Only the end of the type is compared, since its beginning differs between the
        // transitional and strict forms of the format. The first match wins.
        if (main_.empty() && type.endsWith(QLatin1String("/officeDocument")))
            main_ = resolve(std::string(), relationship.attribute(u"Target"));
        if (core_.empty() && type.endsWith(QLatin1String("/metadata/core-properties")))
            core_ = resolve(std::string(), relationship.attribute(u"Target"));
    }
    const std::optional<QByteArray> main = main_.empty() ? std::nullopt : part(main_);
    if (!main) throw Error(NO_MAIN_PART);
    main_bytes_ = *main;
    // A main document without a relationships part is accepted: the maps stay empty, and there are
    // no styles or numbering.
    if (const std::optional<QByteArray> rels = part(relationships_of(main_)))
        for (const XmlElement& relationship : parse_part(*rels).children) {
            // An outside target is an address, not a part name, and resolving it would fold the
            // double slash of a web address. Its id never enters `relationships_`, so `related`
            // finds nothing for it.
            if (relationship.attribute(u"TargetMode") == QLatin1String("External")) {
                outside_.insert(relationship.attribute(u"Id"));
                if (relationship.attribute(u"Type").endsWith(QLatin1String("/hyperlink")))
                    external_[relationship.attribute(u"Id")] = relationship.attribute(u"Target");
                continue;
            }
            relationships_[relationship.attribute(u"Id")] = {relationship.attribute(u"Type"),
                                                             QString::fromStdString(resolve(main_, relationship.attribute(u"Target")))};
        }
    // Needs `relationships_` complete, as the lookup goes through it.
    styles_ = related_part(QStringLiteral("/styles"));
    numbering_ = related_part(QStringLiteral("/numbering"));
}

PartOutline WordPackage::read_body(const std::function<void(const XmlElement&)>& visit) const {
    // The element given to `visit` is reset afterwards, so a visitor must copy what it wants to
    // keep.
    return stream_part(main_bytes_, u"body", {u"sectPr", u"cols"}, visit);
}

std::optional<QByteArray> WordPackage::part(const std::string& name) const {
    const auto found = parts_.find(name);
    if (found == parts_.end()) return std::nullopt;
    return found->second;
}

std::optional<XmlElement> WordPackage::related_part(const QString& type_suffix) const {
    // Ids are tried in string order ("rId10" before "rId2"), and one whose part is absent from the
    // package is passed over for the next match.
    for (const auto& [ident, relationship] : relationships_)
        if (relationship.first.endsWith(type_suffix))
            if (const std::optional<QByteArray> bytes = part(relationship.second.toStdString())) return parse_part(*bytes);
    return std::nullopt;
}

std::optional<QByteArray> WordPackage::theme() const {
    // Goes by part name, not by relationship; with several themes the first in name order is
    // taken.
    for (const auto& [name, bytes] : parts_)
        if (name.rfind("word/theme/", 0) == 0) return bytes;
    return std::nullopt;
}

std::optional<QByteArray> WordPackage::related(const QString& ident) const {
    const auto found = relationships_.find(ident);
    if (found == relationships_.end()) return std::nullopt;
    return part(found->second.second.toStdString());
}

std::optional<QString> WordPackage::external_link(const QString& ident) const {
    const auto found = external_.find(ident);
    if (found == external_.end()) return std::nullopt;
    return found->second;
}

WordPackage::CoreProperties WordPackage::core_properties() const {
    CoreProperties properties;
    // The usual name serves only when the package names no properties part; a named part that is
    // absent leaves both fields empty.
    const std::optional<QByteArray> bytes = part(core_.empty() ? std::string("docProps/core.xml") : core_);
    if (!bytes) return properties;
    try {
        const XmlElement root = parse_part(*bytes);
        // A value longer than any title or name is no title or name the author would want proposed.
        const auto value = [&](QStringView name) {
            const XmlElement* element = root.child(name);
            const QString text = element ? element->text.simplified() : QString();
            // An overlong value is dropped whole, not cut: 200 characters are kept, 201 give an
            // empty string.
            return text.size() <= 200 ? text : QString();
        };
        properties.title = value(u"title");
        properties.creator = value(u"creator");
    } catch (const Error&) {
        // The properties are a courtesy: a document whose properties part is damaged still imports.
    }
    return properties;
}

}  // namespace evrelle::word
