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
// A fresh paragraph format of a kind with a new identity.
QTextBlockFormat fresh_block_format(const QString& kind);

// Where the hidden letters of a paragraph's drop cap end (block-relative), or none.
std::optional<int> drop_cap_span_end(const QTextBlock& block);
// The format typing continues in after a drop cap: the first character after it, or the
// document's default font, without drop-cap source data.
QTextCharFormat normal_drop_cap_insertion_format(const QTextBlock& block);

}  // namespace evrelle::editor
