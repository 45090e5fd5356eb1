#include "model/record/validation_checks.h"

namespace evrelle::model {

// Master pages, text-box records and tables are not mapped yet; their records pass through
// untouched until their checks arrive with them.
void check_master_pages(const Json&, const QSet<QString>&) {}
void check_text_box_run(const Json&, QSet<QString>&) {}
void check_tables(const ProjectRecord&) {}

}  // namespace evrelle::model
