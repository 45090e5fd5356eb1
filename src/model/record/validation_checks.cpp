#include "model/record/validation_checks.h"

namespace evrelle::model {

// Master pages and text-box records are not mapped yet; their records pass through untouched
// until their checks arrive with them. The table checks live with the table records.
void check_master_pages(const Json&, const QSet<QString>&) {}
void check_text_box_run(const Json&, QSet<QString>&) {}

}  // namespace evrelle::model
