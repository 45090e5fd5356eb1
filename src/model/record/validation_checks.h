#pragma once

#include "common/json.h"
#include "model/record/project.h"

#include <QSet>
#include <QString>

namespace evrelle::model {

// The checks of validation that belong to master pages, text boxes and tables. Each throws Error
// with its own message; `validate` calls them at their fixed place in its order.

// The size limits of a text box on a page, in page pixels; boxes of a master page need only be
// larger than nothing.
inline constexpr double MIN_TEXT_BOX_SIZE = 24;
inline constexpr double MAX_TEXT_BOX_SIZE = 9600;

// Runs when settings hold "masterPages", against the set of embedded image ids.
void check_master_pages(const Json& master_pages, const QSet<QString>& embedded_images);
// The property checks every text box gets, in a run and as a master object; `box` is a map.
void check_text_box_properties(const Json& box);
// Runs for every text-box run; `seen_ids` collects text-box ids across the whole document.
void check_text_box_run(const Json& run, QSet<QString>& seen_ids);
// Runs once over all blocks, after the block checks.
void check_tables(const ProjectRecord& project);

}  // namespace evrelle::model
