#include "publishing/preparation/preparation.h"

#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "format_workspace/format_workspace.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/snapshots.h"
#include "publishing/preflight.h"
#include "shell/busy_work.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::publishing {

namespace {

const QStringList BODY_KINDS{QStringLiteral("ChapterOpeningParagraph"), QStringLiteral("SectionOpeningParagraph"),
                             QStringLiteral("BodyParagraph")};

const QString BODY_FONT = QStringLiteral("EB Garamond");
constexpr int BODY_PIXELS = 16;  // 12 points at 96 pixels per inch

// The fonts of passages set apart from the main font: the preflight keeps a run's font only when
// it differs from the manuscript's, so these never include the main font.
std::set<QString> special_fonts(const Book& book) {
    std::set<QString> fonts;
    for (const Section& section : book.sections)
        for (const Element& element : section.elements)
            for (const Json& run : element.runs)
                if (const QString font = json_text(run, "font"); !font.isEmpty()) fonts.insert(font);
    return fonts;
}

bool has_object(const Json& block) {
    const Json& runs = json_member(block, "runs", null_json());
    if (runs.is_array())
        for (const Json& run : runs)
            if (run.is_object() && (run.contains("image") || run.contains("textBox"))) return true;
    return false;
}

// The standard body paragraph: the block's own paragraph record with the style, alignment,
// indents and spacing replaced; keep, break, header and drop-cap settings stay.
Json standard_paragraph(const Json& target) {
    Json paragraph = json_member(target, "paragraph", null_json());
    if (!paragraph.is_object()) paragraph = Json::object();
    paragraph.update({{"style", "Normal"},
                      {"styleId", "normal"},
                      {"outlineLevel", 0},
                      {"alignment", 1},
                      {"firstLine", 432},
                      {"left", 0},
                      {"right", 0},
                      {"before", 0},
                      {"after", 0},
                      {"lineSpacing", 120}});
    paragraph.erase("lineSpacingExact");
    paragraph.erase("lineSpacingMinimum");
    return paragraph;
}

void format_paragraph(QTextCursor& cursor, const QTextBlock& block, const Json& target, const std::set<QString>& special) {
    const Json record{{"id", json_member(target, "id", null_json())}, {"type", "paragraph"}, {"paragraph", standard_paragraph(target)}};
    cursor.setPosition(block.position());
    cursor.mergeBlockFormat(model::block_format(record));
    // Collected first: applying a format may merge fragments under a live iterator.
    struct Piece {
        int position, length;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (const QTextFragment fragment = it.fragment(); fragment.isValid())
            pieces.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
    for (Piece& piece : pieces) {
        QTextCharFormat& format = piece.format;
        format.clearProperty(QTextFormat::FontPointSize);
        format.clearProperty(QTextFormat::FontPixelSize);
        bool kept = false;
        for (const QString& family : format.fontFamilies().toStringList()) kept = kept || special.count(family);
        if (!kept) format.setFontFamilies({BODY_FONT});
        format.setProperty(QTextFormat::FontPixelSize, BODY_PIXELS);
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

// What the manuscript's reading gives: the body paragraphs to change, by id, and the fonts of the
// passages set apart.
struct Targets {
    std::map<QString, Json> blocks;
    std::set<QString> special;
};

// Each step formats paragraphs for about this long, the toolkit's layout of them included.
constexpr double STEP_MS = 30;

}  // namespace

namespace {

std::vector<Json> body_blocks_of(const model::ProjectRecord& project, const Book& book) {
    std::set<QString> body, blocked;
    for (const Section& section : book.sections)
        for (const Element& element : section.elements)
            if (element.source && BODY_KINDS.contains(element.kind) && !element.text.trimmed().isEmpty())
                body.insert(element.source->block_id);
    for (const Issue& issue : book.issues)
        if (issue.severity == QLatin1String("BLOCKING") && issue.source) blocked.insert(issue.source->block_id);
    std::vector<Json> blocks;
    for (const Json& block : project.blocks) {
        const QString id = json_text(block, "id");
        if (body.count(id) && !blocked.count(id) && json_text(block, "type") == QLatin1String("paragraph") &&
            !has_object(block))
            blocks.push_back(block);
    }
    return blocks;
}

// A checkpoint left to finish on the storage worker tells its failure in the status line, as an
// autosave does.
void report_checkpoint_failure(shell::DocumentSession& session, const QFuture<void>& checkpoint) {
    auto* watcher = new QFutureWatcher<void>(&session);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [&session, watcher] {
        watcher->deleteLater();
        try {
            future_result(watcher->future());
        } catch (const std::exception& error) {
            if (!session.closed()) session.save_status().setText(QStringLiteral("Recovery failed — ") + error_text(error));
        }
    });
    watcher->setFuture(checkpoint);
}

}  // namespace

std::vector<Json> body_blocks(const model::ProjectRecord& project) { return body_blocks_of(project, parse_structure(project)); }

int apply_to_manuscript(shell::DocumentSession& session) {
    editor::PagedEditor* editor = session.editor();
    if (!editor || session.read_only() || editor->core().read_only())
        throw Error("Return to an editable manuscript before applying formatting.");

    shell::MainWindow& window = session.window();
    const QString title = QStringLiteral("Prepare Manuscript");
    const QString text = QStringLiteral("Applying standard body formatting…");
    const std::optional<QString> path = session.path();
    // The manuscript is read, and its protective snapshot made, on the storage worker from a
    // frozen copy while the window stays alive; the snapshot is kept only when there are targets.
    // Only its entries come back to the editor's record; the record it was made in goes on to the
    // checkpoint below.
    const model::RecordSnapshot frozen = session.snapshot();  // the captured record becomes the editor's project
    QFuture<Targets> reading = session.io().submit([frozen] {
        // One reading of the manuscript gives both the targets and the passages' own fonts.
        const Book book = parse_structure(frozen.record());
        Targets targets;
        for (Json& block : body_blocks_of(frozen.record(), book))
            targets.blocks.emplace(json_text(block, "id"), std::move(block));
        targets.special = special_fonts(book);
        return targets;
    });
    const auto made = std::make_shared<std::optional<model::ProjectRecord>>();
    using Entries = std::vector<std::pair<std::string, QByteArray>>;
    const auto entries = std::make_shared<Entries>();
    QFuture<void> protective = session.io().submit([frozen, made, entries] {
        *made = model::snapshots::create(frozen.record(), QString::fromLatin1(PREPARATION_SNAPSHOT));
        for (const auto& [entry, data] : (*made)->extra)
            if (model::is_snapshot_entry(entry)) entries->emplace_back(entry, data);
    });
    const Targets targets = shell::wait_busy(window, title, text, reading);
    if (targets.blocks.empty()) {
        protective.cancel();  // a snapshot already being made is dropped when it ends
        return 0;
    }

    // The recovery checkpoint of the manuscript as it was, with its snapshot, follows on the same
    // one-thread worker, ahead of any checkpoint of the changed text; a close drains the worker
    // first, so nothing waits for it here.
    const QFuture<void> checkpoint = session.io().submit([&session, made, path] {
        if (*made) session.checkpoint(std::move(**made), path);
    });

    // A few paragraphs a step, each batch an edit of its own joined to the first, so the toolkit
    // lays out one batch at a time while the whole stays one undo step. Input is held meanwhile.
    QTextDocument& document = *editor->core().document();
    const int steps_before = document.availableUndoSteps();
    std::exception_ptr failure;
    QTextCursor cursor(&document);
    QTextBlock block = document.begin();
    int done = 0, batch = 16;
    try {
        shell::run_busy(window, title, text, [&](shell::BusyLine& line) {
            QElapsedTimer clock;
            clock.start();
            // Until the first change is on the undo stack there is nothing of ours to join.
            if (document.availableUndoSteps() > steps_before) cursor.joinPreviousEditBlock();
            else cursor.beginEditBlock();
            int formatted = 0;
            try {
                for (; block.isValid() && formatted < batch; block = block.next()) {
                    const auto target = targets.blocks.find(block.blockFormat().property(model::slot::BLOCK_ID).toString());
                    if (target == targets.blocks.end()) continue;
                    format_paragraph(cursor, block, target->second, targets.special);
                    ++formatted;
                }
            } catch (...) {
                cursor.endEditBlock();
                throw;
            }
            cursor.endEditBlock();
            done += formatted;
            // The next batch is sized from this one's pace, growing at most twofold: paragraphs
            // in tables or beside pictures cost several times what plain ones do.
            const double per_paragraph = std::max(0.01, double(clock.nsecsElapsed()) / 1e6 / std::max(1, formatted));
            batch = std::clamp(int(STEP_MS / per_paragraph), 1, std::min(2 * batch, 4000));
            line.set_progress(done, int(targets.blocks.size()));
            return !block.isValid();
        }, {300, 0});
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        shell::wait_busy(window, title, text, protective);
    } catch (...) {
        // Without its protective snapshot the change is not kept.
        if (document.availableUndoSteps() > steps_before) {
            editor->core().undo();
            document.clearUndoRedoStacks(QTextDocument::RedoStack);
        }
        throw;
    }
    // The page layout reads the editing core's record, so both now carry the snapshot into every save.
    model::ProjectRecord& record = editor->core().project();
    for (auto& [entry, data] : *entries) record.extra.set(entry, std::move(data));
    report_checkpoint_failure(session, checkpoint);

    // The changed text is checkpointed as every edit is, by the autosave a quiet moment later
    // (queued behind the checkpoint above); reading a whole book's changed paragraphs for it here
    // would hold the window as long again.
    session.on_change();
    if (failure) std::rethrow_exception(failure);
    return int(targets.blocks.size());
}

void open_formatter(shell::MainWindow& window) { format_workspace::open_formatter(window); }

}  // namespace evrelle::publishing
