#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QString>

// The plain-data steps of pasting paragraph records: fresh identities, clean runs, images
// resolved against the target manuscript, and the validated project the paste populates from.
namespace evrelle::editor {

inline constexpr const char* BLOCKS_MIME = "application/x-pagora-blocks";
inline constexpr const char* STYLES_MIME = "application/x-evrelle-styles";

// Removes every external image source from pasted HTML, so the scratch document that reads it
// can never be asked to fetch a file or URL. Images of the manuscript itself stay.
QString strip_external_images(const QString& html);

// True for a list of records that each hold a run list.
bool well_formed_records(const Json& records);

// Gives each record a new id, each text box an independent copy at the same place, each list a
// new id (shared by the records that shared the old one); text runs lose U+FFFC and have their
// size clamped to 6..72 points (12 when absent).
void renew_identities(Json& records);

// Keeps the image runs whose image the target manuscript embeds (their bytes travel with the
// pasted project) and drops the others. Returns the embedded-image entries the runs use.
model::ExtraEntries resolve_images(Json& records, const model::ExtraEntries& target);

// The records in a new project, ready to validate.
model::ProjectRecord paste_project(const Json& records, model::ExtraEntries images);

}  // namespace evrelle::editor
