/*
 * Decides whether highlights show: the session's switch and the manuscript's setting must both be
 * on.
 */
#include "shell/crutch_highlighter.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/crutch_words.h"

namespace evrelle::shell {

bool CrutchHighlighter::is_enabled() const { return session_enabled && model::crutch_enabled(editor_.core().project().settings); }

}  // namespace evrelle::shell
