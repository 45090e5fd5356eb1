#pragma once

// Word packages made in the tests from a few XML parts, for the reader's tests.

#include "common/storage/zip.h"
#include "word/docx_import.h"

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::testing {

inline const char* const IMPORT_TEST_NAMESPACES =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"";

// A Word package made of the given parts; the main part is found through the package relationships.
struct WordParts {
    QString body;
    // Documents from Word and LibreOffice name a default paragraph style.
    QString styles = QStringLiteral("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>");
    QString numbering;
    QString main_name = QStringLiteral("word/document.xml");
    std::vector<std::pair<std::string, QByteArray>> extra;
    QStringList relationships;  // of the main document, as XML elements
    QString package_relationships;  // besides the main document's, as XML elements

    // A part related to the main document by its relationship type's last word ("footnotes",
    // "comments"...), whose root element `root` holds `inside`.
    void add_part(const QString& type, const QString& root, const QString& inside) {
        const std::string name = "word/" + type.toStdString() + ".xml";
        extra.emplace_back(name, QStringLiteral("<w:%1 %2>%3</w:%1>").arg(root, IMPORT_TEST_NAMESPACES, inside).toUtf8());
        relationships << QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                        "relationships/%1\" Target=\"%1.xml\"/>")
                             .arg(type);
    }

    QByteArray bytes() const {
        zip::Writer writer(0);
        const QString main_folder = main_name.section('/', 0, -2);
        const QString main_file = main_name.section('/', -1);
        writer.add("_rels/.rels", QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                 "<Relationship Id=\"d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"%1\"/>%2"
                                                 "</Relationships>").arg(main_name, package_relationships).toUtf8());
        QString rels = relationships.join(QString());
        if (!styles.isEmpty()) {
            writer.add("word/styles.xml", QStringLiteral("<w:styles %1>%2</w:styles>").arg(IMPORT_TEST_NAMESPACES, styles).toUtf8());
            rels += "<Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
        }
        if (!numbering.isEmpty()) {
            writer.add("word/numbering.xml", QStringLiteral("<w:numbering %1>%2</w:numbering>").arg(IMPORT_TEST_NAMESPACES, numbering).toUtf8());
            rels += "<Relationship Id=\"n\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>";
        }
        for (const auto& [name, data] : extra) writer.add(name, data);
        writer.add(to_std(main_folder + "/_rels/" + main_file + ".rels"),
                   ("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                    "</Relationships>").toUtf8());
        writer.add(to_std(main_name),
                   QStringLiteral("<w:document %1><w:body>%2</w:body></w:document>").arg(IMPORT_TEST_NAMESPACES, body).toUtf8());
        return writer.finish();
    }

    word::ImportResult imported() const { return word::import_docx_bytes(bytes(), QStringLiteral("/tmp/Story.docx")); }
};

}  // namespace evrelle::testing
