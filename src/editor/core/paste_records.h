#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QString>

// The plain-data steps of pasting paragraph records: fresh identities, clean runs, images
// resolved against the target manuscript, and the validated project the paste populates from.
namespace evrelle::editor {

inline constexpr const char* BLOCKS_MIME = "application/x-pagora-blocks";
inline constexpr const char* STYLES_MIME = "application/x-evrelle-styles";
// The pictures copied paragraphs show: a JSON object from image id to the Base64 text of the
// bytes of its package entry.
inline constexpr const char* BLOCK_IMAGES_MIME = "application/x-evrelle-block-images";

// True for a list of records that each hold a run list.
bool well_formed_records(const Json& records);

// Gives each record a new id, each text box an independent copy at the same place, each list a
// new id (shared by the records that shared the old one); text runs lose U+FFFC and have their
// size clamped to 6..72 points (12 when absent); internal links to a record among them go to its
// new id.
void renew_identities(Json& records);

// The Base64 bytes of the pictures that the records' image runs name, from `extra`.
Json carried_images(const Json& records, const model::ExtraEntries& extra);

struct ResolvedImages {
    model::ExtraEntries used;   // every embedded-image entry the kept runs name
    model::ExtraEntries added;  // those of them the target manuscript did not have yet
};
// Keeps the image runs whose image the target manuscript embeds, or whose picture came with them
// in `carried` (added to the target, or pointed at an entry of the target with the same bytes),
// and drops the others.
ResolvedImages resolve_images(Json& records, const model::ExtraEntries& target, const Json& carried = Json::object());

// The records in a new project, ready to validate.
model::ProjectRecord paste_project(const Json& records, model::ExtraEntries images);

}  // namespace evrelle::editor
