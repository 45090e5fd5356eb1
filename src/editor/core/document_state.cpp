#include "editor/core/document_state.h"

#include "common/ids.h"
#include "common/json_writer.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

namespace evrelle::editor {

namespace slot = model::slot;

std::optional<QString> master_state_text(const QTextDocument& document) {
    const QTextFrameFormat format = document.rootFrame()->frameFormat();
    if (!format.hasProperty(slot::MASTER_STATE)) return std::nullopt;
    const QString text = format.stringProperty(slot::MASTER_STATE);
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

QTextCharFormat manuscript_char_format(const Json& settings) {
    Json run = Json::object();
    if (const Json& font = json_member(settings, "font", null_json()); font.is_string()) run["font"] = font;
    if (const Json& size = json_member(settings, "fontSize", null_json()); size.is_number()) run["size"] = size;
    return model::char_format(run);
}

QTextBlockFormat fresh_block_format(const QString& kind) {
    return model::block_format(Json{{"id", to_std(uid())}, {"type", to_std(kind)}});
}

namespace {
bool drop_cap_part(const QTextCharFormat& format) {
    return format.hasProperty(slot::DROP_CAP_SOURCE_DATA) || format.hasProperty(slot::DROP_CAP_RENDER);
}
}  // namespace

std::optional<int> drop_cap_span_end(const QTextBlock& block) {
    std::optional<int> end;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        if (!drop_cap_part(fragment.charFormat())) break;
        end = fragment.position() + fragment.length() - block.position();
    }
    return end;
}

QTextCharFormat normal_drop_cap_insertion_format(const QTextBlock& block) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || drop_cap_part(fragment.charFormat())) continue;
        QTextCharFormat format = fragment.charFormat();
        format.clearProperty(slot::DROP_CAP_SOURCE_DATA);
        return format;
    }
    QTextCharFormat format;
    if (const QTextDocument* document = block.document()) format.setFont(document->defaultFont());
    return format;
}

}  // namespace evrelle::editor
