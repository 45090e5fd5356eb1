/*
 * Reads and builds the formats that carry the manuscript's state in the live document. The readers
 * take values from formats or settings and decide what an unset one means. The makers put together
 * a small JSON record and leave its translation into a Qt format to the model's mapping.
 */
#include "editor/core/document_state.h"

#include "common/ids.h"
#include "common/json_writer.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/selected_blocks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace evrelle::editor {

namespace slot = model::slot;

std::optional<QString> master_state_text(const QTextDocument& document) {
    const QTextFrameFormat format = document.rootFrame()->frameFormat();
    if (!format.hasProperty(slot::MASTER_STATE)) return std::nullopt;
    const QString text = format.stringProperty(slot::MASTER_STATE);
    // An empty text counts as no state, so a caller comparing two states sees no change between
    // unset and empty.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString paragraph_style_of(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    const QString id = format.stringProperty(slot::STYLE_ID);
    return id.isEmpty() ? format.stringProperty(slot::PARAGRAPH_STYLE) : id;
}

QString block_kind(const QTextBlock& block) {
    const QString kind = block.blockFormat().stringProperty(slot::BLOCK_KIND);
    return kind.isEmpty() ? QStringLiteral("paragraph") : kind;
}

double manuscript_font_size(const Json& settings) {
    return json_number(json_member(settings, "fontSize", null_json())).value_or(12);
}

QTextCharFormat manuscript_char_format(const Json& settings) {
    // Only settings of the right type enter the run; unlike in manuscript_font_size, a missing
    // size gets no 12 here.
    Json run = Json::object();
    if (const Json& font = json_member(settings, "font", null_json()); font.is_string()) run["font"] = font;
    if (const Json& size = json_member(settings, "fontSize", null_json()); size.is_number()) run["size"] = size;
    return model::char_format(run);
}

QTextBlockFormat fresh_block_format(const QString& kind) {
    return model::block_format(Json{{"id", to_std(uid())}, {"type", to_std(kind)}});
}

void merge_into_selected_blocks(const QTextCursor& selection, const QTextBlockFormat& change) {
    // A cursor of its own keeps the caller's selection intact while it visits the paragraphs;
    // merging overwrites only the properties that the change sets.
    QTextCursor editing(selection.document());
    editing.beginEditBlock();
    for (const QTextBlock& block : model::selected_blocks(*selection.document(), selection)) {
        editing.setPosition(block.position());
        editing.mergeBlockFormat(change);
    }
    editing.endEditBlock();
}

}  // namespace evrelle::editor
