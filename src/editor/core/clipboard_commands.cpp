#include "editor/core/clipboard_commands.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "editor/core/document_state.h"
#include "editor/core/editing_core.h"
#include "editor/core/image_commands.h"
#include "editor/core/paste_records.h"
#include "editor/core/text_box_commands.h"
#include "model/mapping/safe_document.h"
#include "editor/core/typing_commands.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document.h"
#include "model/mapping/image_document.h"
#include "model/mapping/style_document.h"
#include "model/record/project.h"
#include "model/record/style_registry.h"
#include "model/mapping/tables.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cstring>

namespace evrelle::editor {

namespace {

QByteArray json_bytes(const Json& value) { return QByteArray::fromStdString(write_json(value, JsonStyle::ordinary())); }

// The style a record's paragraph names: its style id, else its style name, else Normal.
std::string referenced_style(const Json& record) {
    const Json& paragraph = json_member(record, "paragraph", null_json());
    const Json& id = json_member(paragraph, "styleId", null_json());
    const Json& name = json_member(paragraph, "style", null_json());
    const Json& reference = !id.is_null() ? id : !name.is_null() ? name : Json("normal");
    return to_std(model::styles::identity(reference));
}

// A fragment that starts with a list item is inserted by the toolkit on a paragraph of its own,
// after the paragraph it was inserted into. When that paragraph is left empty, the item takes its
// place, with its own formats.
void close_list_gap(const QTextBlock& left) {
    const QTextBlock item = left.next();
    if (!left.text().isEmpty() || !item.isValid() || !item.textList()) return;
    const QTextBlockFormat item_format = item.blockFormat();
    const QTextCharFormat item_mark = item.charFormat();
    QTextCursor join(left);
    join.deleteChar();
    join.setBlockFormat(item_format);
    join.setBlockCharFormat(item_mark);
}

Notice unsupported_structure() {
    return {QStringLiteral("Paste"), QStringLiteral("The clipboard contains an unsupported document structure.")};
}

}  // namespace

void ClipboardCommands::copy() {
    // Selecting a box drops the text selection, so a text selection made since is the newer one.
    if (std::unique_ptr<QMimeData> box = core_.cursor().hasSelection() ? nullptr : core_.text_boxes().text_box_mime()) {
        QGuiApplication::clipboard()->setMimeData(box.release());
        return;
    }
    if (core_.images().selected_image().valid() && core_.images().copy_selected_image()) return;
    if (std::unique_ptr<QMimeData> data = selection_mime()) QGuiApplication::clipboard()->setMimeData(data.release());
}

std::unique_ptr<QMimeData> ClipboardCommands::selection_mime() {
    const QTextCursor& cursor = core_.cursor();
    if (!cursor.hasSelection()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    const QTextDocumentFragment fragment = cursor.selection();
    data->setText(fragment.toPlainText());
    data->setHtml(fragment.toHtml());

    model::SafeDocument scratch;
    QTextCursor inserting(&scratch);
    inserting.insertFragment(fragment);
    QTextCursor start(core_.document());
    start.setPosition(cursor.selectionStart());
    if (QTextTable* table = cursor.hasComplexSelection() ? start.currentTable() : nullptr) {
        // Copied cells lose their column widths on the way; whole rows keep them.
        int first_row, rows, first_column, columns;
        cursor.selectedTableCells(&first_row, &rows, &first_column, &columns);
        const std::vector<QTextTable*> copied = model::tables(scratch);
        if (columns == table->columns() && copied.size() == 1) {
            QTextTableFormat format = copied.front()->format();
            format.setColumnWidthConstraints(model::given_widths(table->format()));
            copied.front()->setFormat(format);
        }
    } else {
        // The first copied paragraph is still its source paragraph: same identity and format (the
        // fragment alone carries only its text into the scratch's first paragraph). The character
        // format of a cell's first paragraph is the cell's own, which no paragraph outside may take.
        const QTextBlock first = core_.document()->findBlock(cursor.selectionStart());
        if (first.textList()) close_list_gap(scratch.begin());
        inserting.movePosition(QTextCursor::Start);
        // The copied paragraph keeps the scratch's list; the source's list is no object there.
        QTextBlockFormat format = first.blockFormat();
        format.setObjectIndex(inserting.blockFormat().objectIndex());
        inserting.setBlockFormat(format);
        if (!start.currentTable()) inserting.setBlockCharFormat(first.charFormat());
    }
    try {
        const Json blocks = model::capture(scratch, model::new_project()).blocks;
        data->setData(QString::fromLatin1(BLOCKS_MIME), json_bytes(blocks));
        const Json registry = model::styles::registry(core_.project().settings);
        Json styles = Json::object();
        for (const Json& record : blocks)
            if (const std::string id = referenced_style(record); registry.contains(id)) styles[id] = registry[id];
        data->setData(QString::fromLatin1(STYLES_MIME), json_bytes(styles));
        // The pictures the paragraphs show, so that another manuscript can embed them.
        if (const Json pictures = carried_images(blocks, core_.project().extra); !pictures.empty())
            data->setData(QString::fromLatin1(BLOCK_IMAGES_MIME), QByteArray::fromStdString(pictures.dump()));
    } catch (const Error&) {
        // A selection the records cannot hold (a nested table) still copies as text and HTML.
    }
    return data;
}

void ClipboardCommands::cut() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    if (core_.images().selected_image().valid()) {
        core_.images().cut_selected_image();
        return;
    }
    if (!core_.cursor().hasSelection() && core_.text_boxes().selected_text_box().valid()) {
        copy();
        core_.text_boxes().delete_selected_text_box();
        return;
    }
    copy();
    if (!core_.cursor().hasSelection()) return;
    core_.cursor().removeSelectedText();
    core_.cursor_updated();
}

void ClipboardCommands::paste_plain() {
    core_.end_typing_undo_group();
    if (core_.read_only()) return;
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    text.remove(QLatin1Char('\r'));
    QTextCursor& cursor = core_.cursor();
    const QTextCharFormat format = cursor.charFormat();
    cursor.beginEditBlock();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // New paragraphs take the caret paragraph's format; the next id normalisation makes their
        // identities unique.
        if (i > 0) cursor.insertBlock(cursor.blockFormat(), format);
        cursor.insertText(lines[i], format);
    }
    cursor.endEditBlock();
    core_.cursor_updated();
}

std::optional<Notice> ClipboardCommands::paste(const QMimeData* mime) {
    core_.end_typing_undo_group();
    if (core_.read_only()) return std::nullopt;
    const QMimeData* data = mime ? mime : QGuiApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    const QString blocks_format = QString::fromLatin1(BLOCKS_MIME);
    try {
        // A copied text box goes first; data that is no valid box falls back to its text.
        if (const BoxPaste box = core_.text_boxes().paste_text_box(*data); box == BoxPaste::pasted)
            return std::nullopt;
        else if (box == BoxPaste::refused && !data->hasText() && !data->hasHtml() && !data->hasFormat(blocks_format))
            return unsupported_structure();
        if (data->hasFormat(QString::fromLatin1(IMAGE_MIME)) && core_.images().paste_evrelle_image(data))
            return std::nullopt;
        // Images of other programs alone are not pasted.
        if (!data->hasText() && !data->hasHtml() && !data->hasFormat(blocks_format)) return std::nullopt;
        if (std::optional<Notice> refused = insert_records(*data)) return refused;
        core_.cursor_updated();
        return std::nullopt;
    } catch (const Error& error) {
        return Notice{QStringLiteral("Paste"), error.message()};
    }
}

std::optional<Notice> ClipboardCommands::insert_records(const QMimeData& data) {
    std::optional<Json> records;
    if (data.hasFormat(QString::fromLatin1(BLOCKS_MIME)))
        if (std::optional<Json> parsed = parse_json(data.data(QString::fromLatin1(BLOCKS_MIME)), model::RECORD_JSON_DEPTH); parsed && !parsed->is_null())
            records = std::move(parsed);
    if (!records) {
        // Foreign HTML or text goes through a scratch document that can load nothing from outside.
        model::SafeDocument scratch;
        if (data.hasHtml())
            scratch.setHtml(model::strip_external_images(data.html()));
        else
            scratch.setPlainText(data.text());
        try {
            records = model::capture(scratch, model::new_project()).blocks;
        } catch (const Error& error) {
            return Notice{QStringLiteral("Paste Table"), error.message()};
        }
    }
    if (!well_formed_records(*records)) return unsupported_structure();
    const bool table_records = std::any_of(records->begin(), records->end(),
                                           [](const Json& record) { return record.contains("tableCell"); });
    QTextCursor& cursor = core_.cursor();
    if (cursor.currentTable() && table_records)
        return Notice{QStringLiteral("Paste Table"),
                      QStringLiteral("Place the cursor outside the current table to paste another table. "
                                     "Cell text can be pasted normally.")};

    model::ProjectRecord& project = core_.project();
    renew_identities(*records);
    const std::optional<Json> carried = data.hasFormat(QString::fromLatin1(BLOCK_IMAGES_MIME))
                                            ? parse_json(data.data(QString::fromLatin1(BLOCK_IMAGES_MIME)))
                                            : std::nullopt;
    ResolvedImages resolved = resolve_images(*records, project.extra, carried.value_or(Json::object()));
    qint64 added = 0;
    for (const auto& [name, bytes] : resolved.added) added += bytes.size();
    if (added > 0 && !fits_in_package(core_, added))
        return Notice{QStringLiteral("Paste"), package_limit_message()};
    model::ExtraEntries images = std::move(resolved.used);

    std::optional<Json> incoming;
    if (data.hasFormat(QString::fromLatin1(STYLES_MIME)))
        if (std::optional<Json> parsed = parse_json(data.data(QString::fromLatin1(STYLES_MIME))); parsed && parsed->is_object())
            incoming = std::move(parsed);
    const Json current = model::styles::registry(project.settings);
    const Json merged = incoming ? model::styles::pasted_registry(project.settings, *records, *incoming) : current;

    model::ProjectRecord pasted = paste_project(*records, std::move(images));
    try {
        model::validate(pasted);
    } catch (const Error&) {
        return unsupported_structure();
    }
    pasted.settings["styles"] = merged;
    pasted.settings["stylesVersion"] = 2;
    model::SafeDocument scratch;
    model::populate(scratch, pasted);

    QTextDocument& document = *core_.document();
    // Pictures the manuscript lacked join it; like inserted pictures they stay when undone.
    for (const auto& [name, bytes] : resolved.added) {
        project.extra.set(name, bytes);
        if (auto* pictures = qobject_cast<model::ImageDocument*>(&document))
            pictures->add_picture(to_qstring(std::string_view(name).substr(std::strlen(model::steps::IMAGE_EXTRA_PREFIX))),
                                  bytes);
    }
    cursor.beginEditBlock();
    if (merged != current) model::styles::write_registry(document, merged);
    core_.typing().leave_scene_marker();
    const bool into_empty = !cursor.hasSelection() && cursor.block().text().isEmpty();
    if (incoming && into_empty) {
        // The scratch's list is no object of this document; the fragment brings its own.
        QTextBlockFormat first = scratch.begin().blockFormat();
        first.clearProperty(QTextFormat::ObjectIndex);
        cursor.setBlockFormat(first);
    }
    // The toolkit starts pasted list items on a paragraph of their own; in an empty paragraph
    // outside lists the first item takes that paragraph's place.
    const bool list_into_empty = into_empty && scratch.begin().textList() && !cursor.block().textList();
    const int target = cursor.block().position();
    cursor.insertFragment(QTextDocumentFragment(&scratch));
    if (list_into_empty) close_list_gap(document.findBlock(target));
    model::normalize_ids(document);
    cursor.endEditBlock();
    return std::nullopt;
}

}  // namespace evrelle::editor
