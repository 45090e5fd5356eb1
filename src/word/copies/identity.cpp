/*
 * Marks a Word package with the identity of the editing copy it carries. The record's key fields
 * become a JSON string in a custom document property, and unless the record declines it, a visible
 * line is put at the top of the first page's header. For that line the section gets its own
 * first-page header and footer, copied from the parts it already refers to, and the package gets
 * the matching content types and relationships. The section is changed in place.
 */
#include "word/copies/identity.h"
#include "word/copies/xml_names.h"

#include "common/json_writer.h"
#include "model/record/project.h"

#include <QDir>
#include <algorithm>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace evrelle::editing_copies {

namespace {


QByteArray custom_properties(const Json& record) {
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.writeStartDocument(QStringLiteral("1.0"), true);
    // Declared ahead of the root so that both land on `Properties` with these prefixes; otherwise
    // the writer would make up its own.
    out.writeDefaultNamespace(CUSTOM_NS);
    out.writeNamespace(VTYPES_NS, QStringLiteral("vt"));
    out.writeStartElement(CUSTOM_NS, QStringLiteral("Properties"));
    out.writeStartElement(CUSTOM_NS, QStringLiteral("property"));
    out.writeAttribute(QStringLiteral("fmtid"), QStringLiteral("{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"));
    out.writeAttribute(QStringLiteral("pid"), QStringLiteral("2"));
    out.writeAttribute(QStringLiteral("name"), QLatin1StringView(PROPERTY_NAME));
    out.writeTextElement(VTYPES_NS, QStringLiteral("lpwstr"), QString::fromUtf8(identity_json(record)));
    out.writeEndElement();
    out.writeEndElement();
    out.writeEndDocument();
    return bytes;
}

// The identification paragraph: every character property explicit, so no style of the
// manuscript's header changes how it looks.
void write_identification(QXmlStreamWriter& out) {
    // The attribute goes to the element just opened, so it must be written before any other
    // output. A null `value` leaves it out, while an empty string would still write it.
    auto empty = [&](const char* name, const QString& value = {}) {
        out.writeEmptyElement(W_NS, QLatin1StringView(name));
        if (!value.isNull()) out.writeAttribute(W_NS, QStringLiteral("val"), value);
    };
    const QString font = QStringLiteral("EB Garamond");
    out.writeStartElement(W_NS, QStringLiteral("p"));
    out.writeStartElement(W_NS, QStringLiteral("r"));
    out.writeStartElement(W_NS, QStringLiteral("rPr"));
    out.writeEmptyElement(W_NS, QStringLiteral("rFonts"));
    for (const char* slot : {"ascii", "hAnsi", "eastAsia", "cs"}) out.writeAttribute(W_NS, QLatin1StringView(slot), font);
    // The elements follow the order that the WordprocessingML schema sets for run properties; a
    // new one has to go in its proper place.
    empty("b", QStringLiteral("0"));
    empty("bCs", QStringLiteral("0"));
    empty("i", QStringLiteral("0"));
    empty("iCs", QStringLiteral("0"));
    empty("strike", QStringLiteral("0"));
    empty("color", QStringLiteral("777777"));
    // Sizes are in half-points, so 16 means 8 pt.
    empty("sz", QStringLiteral("16"));
    empty("szCs", QStringLiteral("16"));
    empty("u", QStringLiteral("none"));
    out.writeEndElement();
    out.writeStartElement(W_NS, QStringLiteral("t"));
    // Keeps spaces at either end of the text, which Word may otherwise drop.
    out.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    out.writeCharacters(QString::fromUtf8(IDENTIFICATION_TEXT) + QLatin1StringView(SITE_DOMAIN));
    out.writeEndElement();
    out.writeEndElement();
    out.writeEndElement();
}

// The first-page part: a copy of `source` (or an empty root) with the identification line first
// in a header and at least one paragraph.
QByteArray first_page_part(const QByteArray* source, bool header) {
    const QString root = header ? QStringLiteral("hdr") : QStringLiteral("ftr");
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.writeStartDocument(QStringLiteral("1.0"), true);
    if (!source) {
        out.writeNamespace(W_NS, QStringLiteral("w"));
        out.writeNamespace(R_NS, QStringLiteral("r"));
        out.writeStartElement(W_NS, root);
        if (header) write_identification(out);
        else out.writeEmptyElement(W_NS, QStringLiteral("p"));
        out.writeEndElement();
        out.writeEndDocument();
        return bytes;
    }
    // The writer's own part, so it is well formed; it is streamed through unchanged.
    QXmlStreamReader in(*source);
    // `depth` counts open elements and `children` tells whether the root has content. An empty
    // footer root takes the depth from 0 to 1 and back with `children` false, so a paragraph is
    // added; an element met at depth 1 sets the flag and prevents that.
    int depth = 0;
    bool children = false;
    while (!in.atEnd()) {
        const auto token = in.readNext();
        // This function writes its own document start and end, so the source's are skipped.
        if (token == QXmlStreamReader::StartDocument || token == QXmlStreamReader::EndDocument) continue;
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 1) children = true;
            if (depth == 0) {
                // Declared first, so the root keeps its own prefix rather than a made-up one.
                for (const QXmlStreamNamespaceDeclaration& declaration : in.namespaceDeclarations())
                    out.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
                out.writeStartElement(in.namespaceUri().toString(), in.name().toString());
                out.writeAttributes(in.attributes());
            } else {
                out.writeCurrentToken(in);
            }
            // The increment has to run for footers too, so it comes first in the condition. A
            // result of 1 means the root was just opened.
            if (++depth == 1 && header) {
                write_identification(out);
                children = true;
            }
            continue;
        }
        // The short circuit lowers `depth` for end tags alone, and 0 means the root is ending. The
        // paragraph must go out before the next line closes the root.
        if (token == QXmlStreamReader::EndElement && --depth == 0 && !children) out.writeEmptyElement(W_NS, QStringLiteral("p"));
        out.writeCurrentToken(in);
    }
    out.writeEndDocument();
    return bytes;
}

// The part a section reference names, through the document's relationships.
QString referenced_part(word::DocxPackage& package, const QString& relationship) {
    // Targets are taken relative to the word folder: "header1.xml" gives "word/header1.xml", and
    // "../x.xml" is cleaned to "x.xml". An unknown id gives an empty name, which the caller treats
    // as having no source.
    for (const word::Element* entry : package.relationships().elements())
        if (entry->attribute(word::Ns::none, "Id") == relationship)
            return QDir::cleanPath(QStringLiteral("word/") + entry->attribute(word::Ns::none, "Target"));
    return {};
}

void add_first_page(word::Element& section, word::DocxPackage& package, bool header) {
    const char* reference_name = header ? "headerReference" : "footerReference";
    const char* kind = header ? "header" : "footer";
    QString first, fallback;
    for (const word::Element* child : section.elements()) {
        if (!child->is(reference_name)) continue;
        const QString type = child->attribute(word::Ns::w, "type");
        if (type == QLatin1String("first")) first = child->attribute(word::Ns::r, "id");
        else if (type == QLatin1String("default")) fallback = child->attribute(word::Ns::r, "id");
    }
    // Without a first-page part the default one is copied, because a section with `titlePg` no
    // longer shows its default header or footer on the first page.
    const QString source_id = first.isEmpty() ? fallback : first;
    const QString source_name = source_id.isEmpty() ? QString() : referenced_part(package, source_id);
    const QByteArray* source = source_name.isEmpty() ? nullptr : package.bytes(to_std(source_name));

    const QString file = QStringLiteral("evrelle-first-") + QLatin1StringView(kind) + QStringLiteral(".xml");
    const std::string name = to_std(QStringLiteral("word/") + file);
    package.add_bytes(name, first_page_part(source, header));
    package.override_type(name, QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.") +
                                    QLatin1StringView(kind) + QStringLiteral("+xml"));
    // Ids in the copied markup, such as those of pictures, resolve through the part's own
    // relationships file, so that is copied under the new name too. For "word/header2.xml" it is
    // "word/_rels/header2.xml.rels".
    if (source) {
        const QString source_file = source_name.mid(source_name.lastIndexOf(QLatin1Char('/')) + 1);
        if (const QByteArray* rels = package.bytes(to_std(QStringLiteral("word/_rels/") + source_file + QStringLiteral(".rels"))))
            package.add_bytes(to_std(QStringLiteral("word/_rels/") + file + QStringLiteral(".rels")), QByteArray(*rels));
    }
    const QString ident = QStringLiteral("evrelle-first-") + QLatin1StringView(kind);
    package.relationship(ident, kind, file);
    // A section may hold one reference of each type, so the old first-page one goes before the new
    // one comes in; other types stay.
    section.remove_children([&](const word::Element& child) {
        return child.is(reference_name) && child.attribute(word::Ns::w, "type") == QLatin1String("first");
    });
    // The schema wants these references ahead of the other section properties, hence the front and
    // not the end.
    section.insert_first(word::Ns::w, reference_name).set("type", QStringLiteral("first")).set(word::Ns::r, "id", ident);
}

}  // namespace

// A field missing from the record is written as null, so the set of keys stays the same. Text
// outside ASCII stays UTF-8, which is how `custom_properties` decodes it.
QByteArray identity_json(const Json& record) {
    OrderedJson identity = OrderedJson::object();
    for (const char* key : {"id", "sequence", "snapshotId", "projectId", "timestamp", "fingerprint"})
        identity[key] = to_ordered(json_member(record, key, null_json()));
    identity["formatVersion"] = 1;
    identity["application"] = "Evrelle Rudiz";
    identity["applicationVersion"] = model::APP_VERSION;
    JsonStyle style = JsonStyle::ordinary();
    style.ensure_ascii = false;
    return QByteArray::fromStdString(write_json(identity, style));
}

void add_docx_identity(const Json& record, word::Element& section, word::DocxPackage& package, word::Element&) {
    const std::string name = "docProps/custom.xml";
    package.add_bytes(name, custom_properties(record));
    package.override_type(name, QStringLiteral("application/vnd.openxmlformats-officedocument.custom-properties+xml"));
    const Json& identification = json_member(record, "identification", null_json());
    // Just an explicit false turns the visible line off; a missing or null value leaves it on. The
    // document property is already written by then.
    if (identification.is_boolean() && !identification.get<bool>()) return;
    add_first_page(section, package, true);
    add_first_page(section, package, false);
    // Word ignores first-page references in a section without `titlePg`. An element already
    // present is kept, so there are not two.
    const std::vector<const word::Element*> children = section.elements();
    if (std::none_of(children.begin(), children.end(), [](const word::Element* child) { return child->is("titlePg"); }))
        section.add("titlePg");
}

}  // namespace evrelle::editing_copies
