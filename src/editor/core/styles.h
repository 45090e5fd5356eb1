#pragma once

#include "common/json.h"

#include <QString>
#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// The paragraph-style steps the editor's own commands need: applying a style when Enter leaves a
// heading or from the context menu, and merging the styles that arrive with pasted paragraphs.
namespace evrelle::editor {

// The display name of a built-in style id ("heading2" gives "Heading 2"); empty for other ids.
QString builtin_display_name(const QString& id);

// The registry of the settings: the five built-ins, then every stored custom definition.
Json style_registry(const Json& settings);

// The nine character values of a format, as a style definition holds them.
Json character_values(const QTextCharFormat& format);

// Applies a style to the paragraphs the cursor touches: paragraph values from the new style,
// character values from it except those that vary inside a paragraph and differ from its old
// style. With no selection the caret continues in the style. The caller owns the edit block.
void apply_style(QTextDocument& document, const Json& settings, QTextCursor& cursor, const QString& name);

// A possibly partial definition completed under `id` against the settings.
Json complete_definition(const QString& id, const Json& spec, const Json& settings);

// Styles the paragraphs as if they had no style before (the context menu's Apply Style): each
// takes the style's paragraph values, keeping its header and footer suppression and its own
// page break, and every text run takes exactly the style's character values, so inline
// formatting is dropped. Objects are left alone. The caller owns the edit block.
void apply_first_styling(QTextDocument& document, const Json& settings, const std::vector<QTextBlock>& blocks,
                         const Json& spec);

// Merges the incoming definitions that pasted records reference into the registry of the
// settings and points the records at their targets: an identical definition is shared, a
// conflicting one becomes a new custom style. Returns the merged registry.
Json pasted_registry(const Json& settings, Json& blocks, const Json& incoming);

}  // namespace evrelle::editor
