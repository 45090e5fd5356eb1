/*
 * Assembles Word packages in memory by joining strings. Each builder wraps a fragment in its root
 * element, and returned_docx() puts the document, the comments and any further parts into one zip.
 * Fragments go in exactly as given, so a caller must pass well-formed XML with markup characters
 * already escaped.
 */
#pragma once

// Returned copies built in the test: a package of the parts given, the document's body and
// comments wrapped in their roots.

#include "common/storage/zip.h"

#include <QByteArray>
#include <map>
#include <string>

namespace evrelle::testing {

// Shared by the document and the comments, so fragments in either may use the prefixes w, w14 and
// w15.
inline const QByteArray WORD_NAMESPACES =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"";

inline QByteArray document_xml(const QByteArray& body) {
    return "<?xml version=\"1.0\"?><w:document " + WORD_NAMESPACES + "><w:body>" + body + "</w:body></w:document>";
}

inline QByteArray comments_xml(const QByteArray& comments) {
    return "<?xml version=\"1.0\"?><w:comments " + WORD_NAMESPACES + ">" + comments + "</w:comments>";
}

inline QByteArray relationships_xml(const QByteArray& entries) {
    return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           entries + "</Relationships>";
}

// The extra text lands inside the tag as raw attributes. The id is fixed, so one such entry fits
// in a relationships part.
inline QByteArray custom_relationship(const QByteArray& target, const QByteArray& extra = {}) {
    return "<Relationship Id=\"c\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties\" "
           "Target=\"" + target + "\" " + extra + "/>";
}

inline QByteArray custom_xml(const QByteArray& properties) {
    return "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" + properties + "</Properties>";
}

inline QByteArray identity_property(const QByteArray& json) {
    return "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"EvrelleEditingCopy\"><vt:lpwstr>" + json +
           "</vt:lpwstr></property>";
}

// The map keeps its names sorted, so the parts are written in name order however the caller listed
// them.
inline QByteArray zip_of(const std::map<std::string, QByteArray>& parts) {
    zip::Writer writer(1700000000);
    for (const auto& [name, data] : parts) writer.add(name, data);
    return writer.finish();
}

// A returned copy of `body` with `comments` (none when empty) and any further parts.
inline QByteArray returned_docx(const QByteArray& body, const QByteArray& comments = {},
                                std::map<std::string, QByteArray> parts = {}) {
    // try_emplace leaves an existing entry alone: a caller who supplies word/document.xml or
    // word/comments.xml replaces the built part.
    parts.try_emplace("word/document.xml", document_xml(body));
    if (!comments.isEmpty()) parts.try_emplace("word/comments.xml", comments_xml(comments));
    return zip_of(parts);
}

}  // namespace evrelle::testing
