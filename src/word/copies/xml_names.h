/*
 * Keeps the XML namespace URIs for Word's document parts and custom properties as shared string
 * constants; namespaces are compared character by character, so changing even one letter makes the
 * elements carrying it unknown to Word.
 */
#pragma once

// The namespaces the editing-copy parts are written and read in.

#include <QString>

namespace evrelle::editing_copies {

inline const QString W_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString R_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
inline const QString W14_NS = QStringLiteral("http://schemas.microsoft.com/office/word/2010/wordml");
inline const QString W15_NS = QStringLiteral("http://schemas.microsoft.com/office/word/2012/wordml");
inline const QString CUSTOM_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/custom-properties");
inline const QString VTYPES_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");

}  // namespace evrelle::editing_copies
