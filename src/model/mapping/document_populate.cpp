// A record poured into a live document.
#include "model/mapping/block_steps.h"
#include "model/mapping/block_values.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/style_document.h"
#include "model/mapping/tables.h"
#include "model/record/style_registry.h"

#include "common/ids.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::model {

namespace {

// The style a paragraph names: its id first, its display name for older records.
const Json* style_reference(const Json& paragraph) {
    if (!paragraph.is_object()) return nullptr;
    if (auto it = paragraph.find("styleId"); it != paragraph.end()) return &*it;
    if (auto it = paragraph.find("style"); it != paragraph.end()) return &*it;
    return nullptr;
}

// Paragraphs of a replaced book removed in one go, and the most left for the final clear.
constexpr int CLEARED_AT_ONCE = 200;

}  // namespace

// Laid out once, lazily, when population ends: the edit block would otherwise lay the whole book
// out at its end under whatever page size it had, only for the page layout to change it.
// Population is never an undo step, so nothing of it is recorded. Closing restores both, and closes
// the edit block, also when a run failed to insert.
struct Population::Filling {
    QTextDocument& doc;
    const ProjectRecord& project;
    const ColumnFit fit = ColumnFit::to_content;
    const bool layout_enabled = doc.isLayoutEnabled();
    const bool undo_enabled = doc.isUndoRedoEnabled();
    QTextCursor cursor;
    steps::RestoreTables tables;
    steps::RestoreLists lists;
    size_t next = 0;
    bool open = false;
    // Once every paragraph is in: the tables whose columns are fitted to their content, in steps.
    std::optional<std::vector<QTextTable*>> fitting;
    size_t fitted = 0;

    // Pours paragraphs for about `budget_ms`; true once all are in and the edit block is closed.
    bool fill(double budget_ms, const QElapsedTimer& clock);

    // The replaced book is taken out of the document a stretch at a time before the fill begins:
    // freeing a long illustrated book at once held the window.
    bool clearing = false;
    // Emptied ahead of the fill (`Population::clear`).
    bool emptied = false;

    Filling(QTextDocument& d, const ProjectRecord& p, ColumnFit f = ColumnFit::to_content)
        : doc(d), project(p), fit(f) {}
    void prepare() {
        doc.setLayoutEnabled(false);
        // Nothing taken out is recorded for undo, and the replaced book's undo steps go now.
        doc.setUndoRedoEnabled(false);
        clearing = doc.blockCount() > CLEARED_AT_ONCE;
    }
    // Removes the last paragraphs of the replaced book until `budget_ms` has passed; true once
    // what is left can be cleared at once.
    bool clear_step(double budget_ms, const QElapsedTimer& clock) {
        QTextFrame* root = doc.rootFrame();
        while (doc.blockCount() > CLEARED_AT_ONCE) {
            const QTextBlock from = doc.findBlockByNumber(doc.blockCount() - CLEARED_AT_ONCE);
            int start = from.position();
            // A stretch never begins inside a table: its cells would be emptied and the table kept.
            QTextFrame* frame = QTextCursor(from).currentFrame();
            while (frame && frame != root && frame->parentFrame() != root) frame = frame->parentFrame();
            if (frame && frame != root) start = frame->firstPosition() - 1;
            if (start <= 0) break;
            // Inside an edit block the cursor leaves its x to be measured later: measured here, on
            // lines laid out before the layout was turned off, it read past the removed text.
            QTextCursor stretch(&doc);
            stretch.beginEditBlock();
            stretch.setPosition(start);
            stretch.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            const int before = doc.blockCount();
            stretch.removeSelectedText();
            stretch.endEditBlock();
            if (doc.blockCount() >= before) break;
            if (double(clock.nsecsElapsed()) / 1e6 >= budget_ms) return false;
        }
        clearing = false;
        return true;
    }
    void begin() {
        doc.clear();
        configure(doc, project.settings);
        steps::install_image_resources(doc, project);
        cursor = QTextCursor(&doc);
        cursor.beginEditBlock();
        open = true;
    }
    void close() {
        if (!open) return;
        open = false;
        cursor.endEditBlock();
        doc.setUndoRedoEnabled(undo_enabled);
        doc.clearUndoRedoStacks();
    }
    ~Filling() {
        close();
        // Also when it ends while the replaced book was still being taken out.
        doc.setUndoRedoEnabled(undo_enabled);
        doc.setLayoutEnabled(layout_enabled);
    }
};

Population::Population(QTextDocument& doc, const ProjectRecord& project, ColumnFit fit)
    : filling_(std::make_unique<Filling>(doc, project, fit)) {
    filling_->prepare();
}

Population::~Population() = default;

bool Population::clear(double budget_ms) {
    if (!filling_ || filling_->open) return true;
    Filling& f = *filling_;
    QElapsedTimer clock;
    clock.start();
    if (f.clearing) {
        // What is left, with the replaced book's pictures and formats, goes in a turn of its own.
        f.clear_step(budget_ms, clock);
        return false;
    }
    if (!f.emptied) {
        f.doc.clear();
        f.emptied = true;
    }
    return true;
}

bool Population::step(double budget_ms) {
    if (!filling_) return true;
    Filling& f = *filling_;
    QElapsedTimer clock;
    clock.start();
    if (f.clearing && !f.clear_step(budget_ms, clock)) return false;
    if (!f.open && !f.fitting) f.begin();
    if (!f.fitting && !f.fill(budget_ms, clock)) return false;
    // Widths that follow the tables' content are how they show, not an edit. They are set with the
    // layout still off, a few tables a step: with it on, each table's change laid out the whole
    // book up to that table, most of a second of the window's time on an illustrated book.
    QTextDocument& doc = f.doc;
    const bool undo_enabled = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    // A step fits one table at least, so that any budget ends.
    while (f.fitted < f.fitting->size()) {
        fit_columns_to_content(*(*f.fitting)[f.fitted++]);
        if (f.fitted < f.fitting->size() && double(clock.nsecsElapsed()) / 1e6 >= budget_ms) {
            doc.setUndoRedoEnabled(undo_enabled);
            return false;
        }
    }
    doc.setUndoRedoEnabled(undo_enabled);
    filling_.reset();
    doc.setModified(false);
    return true;
}

bool Population::Filling::fill(double budget_ms, const QElapsedTimer& clock) {
    Filling& f = *this;
    static const Json no_runs = Json::array();
    static const Json scene_break_format = {{"size", 12}};
    const QString scene_break_text = QString::fromLatin1(SCENE_BREAK_TEXT);
    static const Json::array_t none;
    const Json::array_t& blocks =
        f.project.blocks.is_array() ? f.project.blocks.get_ref<const Json::array_t&>() : none;
    // The clock is read every few paragraphs: reading it costs more than a short paragraph.
    for (int since_reading = 0; f.next < blocks.size(); ++since_reading) {
        if (since_reading == 8) {
            if (double(clock.nsecsElapsed()) / 1e6 >= budget_ms) return false;
            since_reading = 0;
        }
        const Json& block = blocks[f.next];
        f.tables.position(f.cursor, block, int(f.next++));
        f.cursor.setBlockFormat(block_format(block));

        if (const Json* style = style_reference(json_member(block, "paragraph", null_json())))
            set_block_char_format(f.cursor, char_format(styles::definition(*style, f.project.settings)),
                                  f.tables.cell());

        if (values::member_text(block, "type") == QLatin1String("sceneBreak")) {
            f.cursor.insertText(scene_break_text, char_format(scene_break_format));
        } else {
            for (const Json& run : json_member(block, "runs", no_runs)) insert_run(f.cursor, run);
        }
        f.lists.add(f.cursor, block);
        steps::hold_unmapped_keys(f.cursor, block);
    }

    if (blocks.empty()) {
        const bool book = values::member_text(f.project.manifest, "documentType") == QLatin1String("book");
        const Json fresh = {{"id", to_std(uid())},
                            {"type", "paragraph"},
                            {"paragraph", {{"firstLine", book ? 360 : 0}}}};
        f.cursor.setBlockFormat(block_format(fresh));
    }

    styles::install_registry(f.doc, f.project.settings);
    const Json& masters = json_member(f.project.settings, "masterPages", null_json());
    steps::write_master_state(f.doc, f.project.settings.is_object() && f.project.settings.contains("masterPages")
                                         ? masters
                                         : steps::empty_master_state());
    steps::refresh_drop_caps(f.doc);
    f.close();
    // A scratch copy's tables are fitted by the document that receives them.
    f.fitting = f.fit == ColumnFit::to_content ? model::tables(f.doc) : std::vector<QTextTable*>{};
    return true;
}

void populate(QTextDocument& doc, const ProjectRecord& project) {
    Population population(doc, project);
    population.step(std::numeric_limits<double>::infinity());
}

}  // namespace evrelle::model
