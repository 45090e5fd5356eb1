#pragma once

#include "common/json.h"
#include "model/record/project.h"

// What the author sees of a block and of the page settings, as plain data: two records that show
// the same give equal views, however each was written. The Word import leaves out values that are
// their defaults and splits runs where Word did; the editor writes every value it maps and joins
// runs of one format. Comparing versions by these views reports only changes the author can see.
namespace evrelle::model {
// Whether a stored flag counts as set: true, a non-zero number, or a non-empty text, list or object.
bool truthy(const Json& value);
}  // namespace evrelle::model

namespace evrelle::model::history {

// A block's type, its paragraph values the editor shows (each absent one at its default), its text
// runs joined where their formats are equal (each absent value at its default), its pictures and
// text boxes, its list, and its place in a table by row and column (not by the table's id, which
// a save may give anew).
Json shown_block(const Json& block, const Json& settings);

// Blocks of two records compared by what they show: `alike` is whether their `shown_block` views
// under their records' settings are equal, but makes only the parts of the views whose stored
// values differ (a book's blocks mostly differ in one part, if at all). The settings must outlive
// it.
class ShownBlocks {
public:
    ShownBlocks(const Json& first_settings, const Json& second_settings);
    bool alike(const Json& first, const Json& second) const;

private:
    const Json& first_settings_;
    const Json& second_settings_;
    bool same_settings_;
};

// The page-layout settings with their defaults in place of absent ones, and the paragraph styles
// as the complete registry the editor uses.
Json shown_layout(const ProjectRecord& project);

}  // namespace evrelle::model::history
