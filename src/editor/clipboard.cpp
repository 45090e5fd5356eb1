// Undo, redo, select all, copy, cut and paste. Copying carries the selection four ways: plain
// text and HTML for other programs, and the paragraph records with their style definitions for
// this one. Pasting turns every source into validated records with fresh identities and inserts
// them as one undo step.
#include "editor/paged_editor.h"

#include "common/error.h"
#include "common/json_writer.h"
#include "editor/document_state.h"
#include "editor/paste_records.h"
#include "editor/safe_document.h"
#include "editor/styles.h"
#include "model/block_steps.h"
#include "model/document.h"
#include "model/project.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextTable>

namespace evrelle::editor {

namespace {

QByteArray json_bytes(const Json& value) { return QByteArray::fromStdString(write_json(value, JsonStyle::ordinary())); }

// The style a record's paragraph names: its style id, else its style name, else Normal.
std::string referenced_style(const Json& record) {
    const Json& paragraph = json_member(record, "paragraph", null_json());
    const Json& id = json_member(paragraph, "styleId", null_json());
    const Json& name = json_member(paragraph, "style", null_json());
    const Json& reference = !id.is_null() ? id : !name.is_null() ? name : Json("normal");
    return to_std(model::steps::style_identity(reference));
}

const char* const UNSUPPORTED = "The clipboard contains an unsupported document structure.";

}  // namespace

void PagedEditor::undo() {
    if (read_only_) return;
    end_typing_undo_group();
    document_->undo(&cursor_);
    cursor_updated();
}

void PagedEditor::redo() {
    if (read_only_) return;
    end_typing_undo_group();
    document_->redo(&cursor_);
    cursor_updated();
}

void PagedEditor::select_all() {
    end_typing_undo_group();
    cursor_.select(QTextCursor::Document);
    cursor_updated();
}

void PagedEditor::copy() {
    if (std::unique_ptr<QMimeData> data = selection_mime()) QGuiApplication::clipboard()->setMimeData(data.release());
}

std::unique_ptr<QMimeData> PagedEditor::selection_mime() {
    if (!cursor_.hasSelection()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    const QTextDocumentFragment fragment = cursor_.selection();
    data->setText(fragment.toPlainText());
    data->setHtml(fragment.toHtml());

    SafeDocument scratch;
    QTextCursor inserting(&scratch);
    inserting.insertFragment(fragment);
    // The first copied paragraph is still its source paragraph: same identity and format (the
    // fragment alone carries only its text into the scratch's first paragraph).
    const QTextBlock first = document_->findBlock(cursor_.selectionStart());
    inserting.movePosition(QTextCursor::Start);
    inserting.setBlockFormat(first.blockFormat());
    inserting.setBlockCharFormat(first.charFormat());
    try {
        const Json blocks = model::capture(scratch, model::new_project()).blocks;
        data->setData(QString::fromLatin1(BLOCKS_MIME), json_bytes(blocks));
        const Json registry = style_registry(project_.settings);
        Json styles = Json::object();
        for (const Json& record : blocks)
            if (const std::string id = referenced_style(record); registry.contains(id)) styles[id] = registry[id];
        data->setData(QString::fromLatin1(STYLES_MIME), json_bytes(styles));
    } catch (const Error&) {
        // A selection the records cannot hold (a nested table) still copies as text and HTML.
    }
    return data;
}

void PagedEditor::cut() {
    end_typing_undo_group();
    if (read_only_) return;
    copy();
    if (!cursor_.hasSelection()) return;
    cursor_.removeSelectedText();
    cursor_updated();
}

void PagedEditor::paste_plain() {
    end_typing_undo_group();
    if (read_only_) return;
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    text.remove(QLatin1Char('\r'));
    const QTextCharFormat format = cursor_.charFormat();
    cursor_.beginEditBlock();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // New paragraphs take the caret paragraph's format; the next id normalisation makes their
        // identities unique.
        if (i > 0) cursor_.insertBlock(cursor_.blockFormat(), format);
        cursor_.insertText(lines[i], format);
    }
    cursor_.endEditBlock();
    cursor_updated();
}

void PagedEditor::paste(const QMimeData* mime) {
    end_typing_undo_group();
    if (read_only_) return;
    const QMimeData* data = mime ? mime : QGuiApplication::clipboard()->mimeData();
    if (!data) return;
    const QString blocks_format = QString::fromLatin1(BLOCKS_MIME);
    // Images of other programs alone are not pasted.
    if (!data->hasText() && !data->hasHtml() && !data->hasFormat(blocks_format)) return;
    try {
        if (insert_records(*data)) cursor_updated();
    } catch (const Error& error) {
        QMessageBox::information(this, QStringLiteral("Paste"), error.message());
    }
}

bool PagedEditor::insert_records(const QMimeData& data) {
    std::optional<Json> records;
    if (data.hasFormat(QString::fromLatin1(BLOCKS_MIME)))
        if (std::optional<Json> parsed = parse_json(data.data(QString::fromLatin1(BLOCKS_MIME)), model::RECORD_JSON_DEPTH); parsed && !parsed->is_null())
            records = std::move(parsed);
    if (!records) {
        // Foreign HTML or text goes through a scratch document that can load nothing from outside.
        SafeDocument scratch;
        if (data.hasHtml())
            scratch.setHtml(strip_external_images(data.html()));
        else
            scratch.setPlainText(data.text());
        try {
            records = model::capture(scratch, model::new_project()).blocks;
        } catch (const Error& error) {
            QMessageBox::information(this, QStringLiteral("Paste Table"), error.message());
            return false;
        }
    }
    if (!well_formed_records(*records)) {
        QMessageBox::information(this, QStringLiteral("Paste"), QString::fromLatin1(UNSUPPORTED));
        return false;
    }
    const bool table_records = std::any_of(records->begin(), records->end(),
                                           [](const Json& record) { return record.contains("tableCell"); });
    if (cursor_.currentTable() && table_records) {
        QMessageBox::information(this, QStringLiteral("Paste Table"),
                                 QStringLiteral("Place the cursor outside the current table to paste another table. "
                                                "Cell text can be pasted normally."));
        return false;
    }

    renew_identities(*records);
    model::ExtraEntries images = resolve_images(*records, project_.extra);

    std::optional<Json> incoming;
    if (data.hasFormat(QString::fromLatin1(STYLES_MIME)))
        if (std::optional<Json> parsed = parse_json(data.data(QString::fromLatin1(STYLES_MIME))); parsed && parsed->is_object())
            incoming = std::move(parsed);
    const Json current = style_registry(project_.settings);
    const Json merged = incoming ? pasted_registry(project_.settings, *records, *incoming) : current;

    model::ProjectRecord pasted = paste_project(*records, std::move(images));
    try {
        model::validate(pasted);
    } catch (const Error&) {
        QMessageBox::information(this, QStringLiteral("Paste"), QString::fromLatin1(UNSUPPORTED));
        return false;
    }
    pasted.settings["styles"] = merged;
    pasted.settings["stylesVersion"] = 2;
    SafeDocument scratch;
    model::populate(scratch, pasted);

    cursor_.beginEditBlock();
    if (merged != current) write_registry(*document_, merged);
    leave_scene_marker();
    if (incoming && !cursor_.hasSelection() && cursor_.block().text().isEmpty())
        cursor_.setBlockFormat(scratch.begin().blockFormat());
    cursor_.insertFragment(QTextDocumentFragment(&scratch));
    model::normalize_ids(*document_);
    cursor_.endEditBlock();
    return true;
}

}  // namespace evrelle::editor
