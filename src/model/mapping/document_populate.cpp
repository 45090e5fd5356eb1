// A record poured into a live document.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/mapping/tables.h"
#include "model/record/style_registry.h"

#include "common/ids.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace evrelle::model {

namespace {

// The style a paragraph names: its id first, its display name for older records.
const Json* style_reference(const Json& paragraph) {
    if (!paragraph.is_object()) return nullptr;
    if (auto it = paragraph.find("styleId"); it != paragraph.end()) return &*it;
    if (auto it = paragraph.find("style"); it != paragraph.end()) return &*it;
    return nullptr;
}

}  // namespace

void populate(QTextDocument& doc, const ProjectRecord& project) {
    // Laid out once, lazily, when population ends: the edit block would otherwise lay the whole
    // book out at its end under whatever page size it had, only for the page layout to change it.
    struct Unlaid {
        QTextDocument& doc;
        const bool enabled = doc.isLayoutEnabled();
        explicit Unlaid(QTextDocument& d) : doc(d) { doc.setLayoutEnabled(false); }
        ~Unlaid() { doc.setLayoutEnabled(enabled); }
    } unlaid(doc);
    doc.clear();
    configure(doc, project.settings);
    steps::install_image_resources(doc, project);

    // Population is never an undo step, so nothing of it is recorded.
    // The guard closes the edit block and restores recording even when a run fails to insert.
    QTextCursor cursor(&doc);
    struct Building {
        QTextDocument& doc;
        QTextCursor& cursor;
        const bool undo_enabled = doc.isUndoRedoEnabled();
        Building(QTextDocument& d, QTextCursor& c) : doc(d), cursor(c) {
            doc.setUndoRedoEnabled(false);
            cursor.beginEditBlock();
        }
        ~Building() {
            cursor.endEditBlock();
            doc.setUndoRedoEnabled(undo_enabled);
            doc.clearUndoRedoStacks();
        }
    };
    std::optional<Building> building(std::in_place, doc, cursor);
    steps::RestoreTables tables;
    steps::RestoreLists lists;
    static const Json no_runs = Json::array();
    static const Json scene_break_format = {{"size", 12}};
    const QString scene_break_text = QString::fromLatin1(SCENE_BREAK_TEXT);

    int index = 0;
    for (const Json& block : project.blocks) {
        tables.position(cursor, block, index++);
        cursor.setBlockFormat(block_format(block));

        if (const Json* style = style_reference(json_member(block, "paragraph", null_json())))
            set_block_char_format(cursor, char_format(styles::definition(*style, project.settings)), tables.cell());

        if (values::member_text(block, "type") == QLatin1String("sceneBreak")) {
            cursor.insertText(scene_break_text, char_format(scene_break_format));
        } else {
            for (const Json& run : json_member(block, "runs", no_runs)) insert_run(cursor, run);
        }
        lists.add(cursor, block);
        steps::hold_unmapped_keys(cursor, block);
    }

    if (project.blocks.empty()) {
        const bool book = values::member_text(project.manifest, "documentType") == QLatin1String("book");
        const Json fresh = {{"id", to_std(uid())},
                            {"type", "paragraph"},
                            {"paragraph", {{"firstLine", book ? 360 : 0}}}};
        cursor.setBlockFormat(block_format(fresh));
    }

    styles::install_registry(doc, project.settings);
    const Json& masters = json_member(project.settings, "masterPages", null_json());
    steps::write_master_state(doc, project.settings.is_object() && project.settings.contains("masterPages")
                                       ? masters
                                       : steps::empty_master_state());
    steps::refresh_drop_caps(doc);
    building.reset();
    // Widths that follow the tables' content are how they show, not an edit.
    const bool undo_enabled = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    for (QTextTable* table : model::tables(doc)) fit_columns_to_content(*table);
    doc.setUndoRedoEnabled(undo_enabled);
    doc.setModified(false);
}

}  // namespace evrelle::model
