/*
 * Turns a live manuscript into the payload of a beta delivery. The manifest supplies the identity
 * fields, the document its plain text, chapter markers and formatting runs, and the beta's stored
 * setup the content declarations. Text, markers and runs are read one after another, so the
 * document must not change in between.
 */
#include "reader_integration/document/beta_payload.h"

#include "common/text.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "reader_integration/document/formatting_capture.h"

#include <QTextBlock>
#include <QTextDocument>

namespace evrelle::reader {

OrderedJson chapter_markers(const QTextDocument& document, const Json& settings) {
    // Works on a copy, so the caller's settings stay as they are; only missing keys are filled in.
    Json defaults = settings.is_object() ? settings : Json::object();
    if (!defaults.contains("font")) defaults["font"] = "EB Garamond";
    if (!defaults.contains("fontSize")) defaults["fontSize"] = 12;
    model::styles::OutlineLevels levels(defaults);
    OrderedJson markers = OrderedJson::array();
    int number = 0;
    // `number` counts every block, empty ones included, so a chapter without an id in the second
    // paragraph gets "block:1" even if the first is blank.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++number) {
        const QString text = block.text();
        if (text.trimmed().isEmpty()) continue;
        const QTextBlockFormat format = block.blockFormat();
        const QString kind = format.property(model::slot::BLOCK_KIND).toString();
        if (kind != u"chapter" && kind != u"sectionOpening" && levels(block) != 1) continue;
        QString id = format.property(model::slot::BLOCK_ID).toString();
        if (id.isEmpty()) id = QStringLiteral("block:%1").arg(number);
        OrderedJson marker = OrderedJson::object();
        marker["id"] = to_std(id);
        marker["offset"] = block.position();
        marker["title"] = to_std(first_code_points(text, MAX_MARKER_TITLE));
        markers.push_back(std::move(marker));
    }
    return markers;
}

PushPayload beta_payload(const QTextDocument& document, const Json& manifest, const Json& settings,
                         const QString& fallback_title, const std::optional<BetaProject>& beta) {
    std::optional<OrderedJson> setup;
    if (beta && !beta->setup.isEmpty()) setup = parse_ordered_json(beta->setup.toStdString());
    PushPayload payload;
    const QString project_id = json_text(manifest, "projectId");
    payload.document_id = project_id;
    payload.title = json_text(manifest, "title");
    if (payload.title.isEmpty()) payload.title = fallback_title;
    payload.content = document.toPlainText();
    payload.push_type = QStringLiteral("whole");
    payload.source_version = json_text(manifest, "revisionId");
    payload.author_name = json_text(manifest, "author");
    payload.project_id = project_id;
    if (const Json& book = json_member(manifest, "book_id", null_json()); book.is_string())
        payload.book_id = json_text(book);
    payload.chapter_markers = chapter_markers(document, settings);
    // A setup that is absent or no object, or whose `declarations` are missing or null, leaves the
    // payload's field at its default.
    if (setup && setup->is_object())
        if (const auto declarations = setup->find("declarations"); declarations != setup->end() && !declarations->is_null())
            payload.content_declarations = *declarations;
    // The same fallback font as in chapter_markers; here an empty text counts as missing too.
    QString font = json_text(settings, "font");
    if (font.isEmpty()) font = QStringLiteral("EB Garamond");
    payload.rich_text = capture_runs(document, font);
    return payload;
}

}  // namespace evrelle::reader
