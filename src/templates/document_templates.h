#pragma once

#include "model/record/project.h"
#include "templates/template_catalogue.h"

#include <QString>

namespace evrelle::workspace::templates {

// The internal table fixture's id: accepted by `create_document`, listed nowhere.
inline constexpr const char* TABLE_FIXTURE_ID = "_table_invoice_test";

// A new, validated document (type "document") built from the built-in template with that id
// (compared exactly). Throws Error "Unknown document template: " + id when none has it, or the
// catalogue's or validation's Error.
model::ProjectRecord create_document(const QString& template_id);

// The same for a template record.
model::ProjectRecord build_document(const Template& source);

}  // namespace evrelle::workspace::templates
