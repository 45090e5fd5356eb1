// List commands of `pmqtool edit`.
#include "editor/core/editing_core.h"
#include "pmqtool.h"

#include "common/error.h"
#include "editor/core/list_commands.h"
#include "editor/paged_editor.h"

namespace evrelle::pmqtool {
namespace {

// Gives the edit commands below the list part of the editor core. Each of them checks its argument
// first and throws an Error for a bad one, so the document is not touched.
editor::ListCommands& lists(EditContext& context) { return context.editor.core().lists(); }

const RegisterEdit edit_list{{"list", "list bullet|number", 1, [](EditContext& c, const QStringList& a) {
    if (a[0] != QLatin1String("bullet") && a[0] != QLatin1String("number"))
        throw Error(QStringLiteral("The list kind must be bullet or number, not %1.").arg(a[0]));
    lists(c).toggle_list(a[0]);
}}};
const RegisterEdit edit_list_indent{{"list-indent", "list-indent DELTA", 1, [](EditContext& c, const QStringList& a) {
    bool ok = false;
    const int delta = a[0].toInt(&ok);
    // toInt returns 0 and clears ok for text such as "x"; "2" parses, but is refused because one
    // call moves a single level.
    if (!ok || (delta != 1 && delta != -1))
        throw Error(QStringLiteral("The list level step must be 1 or -1, not %1.").arg(a[0]));
    lists(c).indent_list(delta);
}}};

}  // namespace
}  // namespace evrelle::pmqtool
