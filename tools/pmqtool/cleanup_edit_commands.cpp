// `pmqtool edit cleanup`: the spacing clean-up of the selection, or of the whole manuscript.
#include "pmqtool.h"

#include "editor/core/editing_core.h"
#include "editor/core/spacing_cleanup.h"
#include "editor/paged_editor.h"

#include <QTextCursor>

namespace evrelle::pmqtool {
namespace {

const RegisterEdit edit_cleanup{{"cleanup", "cleanup [--blanks] [--no-spaces]", 0,
                                 [](EditContext& c, const QStringList& a) {
    // Spaces are tidied and blank lines left alone unless the options say otherwise; --no-spaces
    // without --blanks turns both off.
    bool spaces = true;
    bool blanks = false;
    for (const QString& option : a) {
        if (option == QLatin1String("--blanks")) blanks = true;
        else if (option == QLatin1String("--no-spaces")) spaces = false;
        else usage_error("edit IN.json OUT.json [--select FROM:TO] cleanup [--blanks] [--no-spaces]");
    }
    // This is a copy of the cursor, so widening it to the whole document does not change the
    // editor's own selection.
    QTextCursor scope = c.editor.core().cursor();
    if (!scope.hasSelection()) scope.select(QTextCursor::Document);
    const std::vector<editor::SpacingChange> changes =
        editor::cleanup_changes(*c.editor.core().document(), scope, spaces, blanks);
    // The full list is worked out before anything is applied, and its length is printed
    // afterwards, 0 when there was nothing to change.
    c.editor.core().cleanup().apply_changes(changes);
    print(QByteArray::number(qsizetype(changes.size())));
}, 2}};

}  // namespace
}  // namespace evrelle::pmqtool
