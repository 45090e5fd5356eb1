#pragma once

// The identity an editing copy carries: a custom document property naming its round and, unless
// turned off, a first-page header line telling a reader where the copy came from.

#include "common/json.h"
#include "word/docx_package.h"

namespace evrelle::editing_copies {

inline constexpr const char* PROPERTY_NAME = "EvrelleEditingCopy";
inline constexpr const char* SITE_DOMAIN = "evrelle.app";
inline constexpr const char* IDENTIFICATION_TEXT = "Prepared with Evrelle Rudiz · Learn more at ";

// The identity JSON of a round: its keys in order, ", " and ": ", non-ASCII as itself.
QByteArray identity_json(const Json& record);

// Fills the Word writer's seam: `record` is the round with `identification`.
void add_docx_identity(const Json& record, word::Element& section, word::DocxPackage& package, word::Element& document);

}  // namespace evrelle::editing_copies
