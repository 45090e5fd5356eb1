#pragma once

#include "common/json.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <optional>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// Small readers and makers of the live document's formats that several editor files share.
namespace evrelle::editor {

// The master-page state text of the root frame, or none when it holds none.
std::optional<QString> master_state_text(const QTextDocument& document);

// The style a paragraph names (its style id, else its style name); empty when it names none.
QString paragraph_style_of(const QTextBlock& block);
// The paragraph's kind: "paragraph", "sceneBreak" or "pageBreak" ("paragraph" when unset).
QString block_kind(const QTextBlock& block);

// The character format of the manuscript font and size of the settings.
QTextCharFormat manuscript_char_format(const Json& settings);
// The manuscript font size of the settings in points; 12 when they name none.
double manuscript_font_size(const Json& settings);
// A fresh paragraph format of a kind with a new identity.
QTextBlockFormat fresh_block_format(const QString& kind);
// Merges `change` into every paragraph the selection touches, as one undo step.
void merge_into_selected_blocks(const QTextCursor& selection, const QTextBlockFormat& change);

}  // namespace evrelle::editor
