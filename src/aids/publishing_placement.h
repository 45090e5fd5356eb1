#pragma once
// Which publishing findings may still be shown in a manuscript, and the note each becomes. The
// document may have changed since the check: a finding whose range no longer holds its text is
// left out.
#include "common/json.h"

#include <functional>

class QTextDocument;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::aids {

// The document's text with paragraph, line, table and frame separators as line feeds: its UTF-16
// offsets are document positions.
QString findings_text(const QTextDocument& document);

// The finding as a "publishing_check" note: its heading, the matched text and the invitation.
Json publishing_note(const Json& finding);

// The notes of the findings that still fit the document, in order: 0 <= start < end < character
// count (UTF-16 positions) and the text there, paragraph and line separators read as line feeds,
// equal to `matchedText`.
Json placeable_notes(const QTextDocument& document, const Json& findings);

// Places the findings that still fit in the active pane: notes, tracked passages and amber
// highlights in the "publishing_check" layer, replacing what was there; `defer_notes` keeps them
// out of the notes panel's list for now. Nothing without an active pane.
void replace_findings(shell::MainWindow& window, const Json& findings, bool defer_notes = false);

// Keeps the placed findings of the active pane that `keep` admits and lists them, as placing those
// again would. While the text is as it was when they were placed, the kept ones keep their
// tracked passages.
void keep_findings(shell::MainWindow& window, const std::function<bool(const Json& note)>& keep);

}  // namespace evrelle::aids
