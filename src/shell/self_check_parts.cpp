/*
 * Holds two longer parts of the self-check: one drives the split view of the built window, the
 * other tests clipboard, recovery and picture wrapping on an editor of its own. They report
 * failure differently. The split part mostly gathers true or false flags and goes on, throwing
 * only when it has nothing left to test; the release part throws at the first broken expectation,
 * so its flags are true whenever it returns. Both work through real files in the given folder and
 * compare what was read back. The order of steps matters, since each one starts from the
 * documents, panes and slots the one before it left.
 */
#include "shell/self_check_parts.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "editor/core/editing_core.h"
#include "editor/core/formatting_commands.h"
#include "editor/core/typing_commands.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "layout/image_flow.h"
#include "layout/pdf_export.h"
#include "model/mapping/block_steps.h"
#include "model/mapping/document_format.h"
#include "model/mapping/document.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/package.h"
#include "model/storage/recovery_store.h"
#include "model/storage/revision_history.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/split_view.h"
#include "shell/window_hooks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextImageFormat>
#include <QUrl>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

namespace evrelle::shell {

namespace {

// Builds a complete paragraph block by hand, with fresh ids, one shared time stamp and a single
// run, so that a record can be filled without an editor.
Json text_paragraph(const QString& text) {
    const QString stamp = now();
    return Json{{"id", to_std(uid())},       {"type", "paragraph"},         {"created", to_std(stamp)},
                {"modified", to_std(stamp)}, {"revisionId", to_std(uid())}, {"paragraph", Json::object()},
                {"runs", Json::array({Json{{"text", to_std(text)}}})}};
}

// The paragraphs' run texts, one line per paragraph.
QString plain_text(const model::ProjectRecord& project) {
    QStringList lines;
    for (const Json& block : project.blocks) {
        QString line;
        // A block without runs still adds an empty line, keeping lines and blocks in step.
        if (const auto runs = block.find("runs"); runs != block.end() && runs->is_array())
            for (const Json& run : *runs) line += json_text(run, "text");
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

void select_all(editor::PagedEditor& editor) {
    QTextCursor all(editor.core().document());
    all.select(QTextCursor::Document);
    // The selection has to become the editor's own cursor; commands would not see one that lives
    // only in the local QTextCursor.
    editor.core().set_cursor(all);
}

void require(bool condition, const QString& what) {
    // Throwing skips everything after the failed condition, including the line that would set the
    // flag.
    if (!condition) throw Error(QStringLiteral("Release check failed: ") + what);
}

// One paragraph beside a floating 110 × 120 px picture: the lines beside it are narrower and no
// other line is; the wrap survives saving and reopening and reaches the picture and the PDF.
void wrap_check(editor::PagedEditor& editor, const QDir& dir) {
    QTextDocument& document = *editor.core().document();
    QTextCursor editing(&document);
    editing.select(QTextCursor::Document);
    // Replaces whatever the editor held. Thirty sentences make one paragraph long enough to run
    // above, beside and below the picture.
    editing.insertText(QStringLiteral("Maggie took a deep breath and looked over the ocean. ").repeated(30));
    // Without indent and margins an unobstructed line is as wide as the page body, which the width
    // test below relies on.
    QTextBlockFormat flat;
    flat.setTextIndent(0);
    flat.setLeftMargin(0);
    flat.setRightMargin(0);
    editing.mergeBlockFormat(flat);

    QImage art(110, 120, QImage::Format_RGB32);
    art.fill(QColor(QStringLiteral("#247b6a")));
    const QString art_path = dir.filePath(QStringLiteral("artwork.png"));
    require(art.save(art_path), QStringLiteral("artwork.png could not be written."));
    QFile art_file(art_path);
    require(art_file.open(QIODevice::ReadOnly), QStringLiteral("artwork.png could not be read."));
    const QString ident = uid();
    // The picture is registered twice under one id: its file bytes in the project, which saving
    // takes along, and the decoded image in the document, which drawing uses. The ids must agree.
    editor.core().project().extra.set(std::string(model::steps::IMAGE_EXTRA_PREFIX) + to_std(ident), art_file.readAll());
    const QString name = QStringLiteral("evrelle-image://") + ident;
    document.addResource(QTextDocument::ImageResource, QUrl(name), art);
    const Json& settings = editor.core().project().settings;
    // Settings are divided by 15 to get pixels: the fallback of 1440 gives 96 px.
    const double inside = json_number(settings.value("inside", Json(1440))).value_or(1440) / 15;
    const double top = json_number(settings.value("top", Json(1440))).value_or(1440) / 15;
    QTextImageFormat picture;
    picture.setName(name);
    // The inline image is only an anchor and takes almost no room in the line; the visible size is
    // in the float properties.
    picture.setWidth(0.1);
    picture.setHeight(0.1);
    picture.setProperty(model::slot::IMAGE_LAYOUT, QStringLiteral("square"));
    // Positions are measured from the page edge, hence the added margins. With the 96 px fallback
    // the picture stands at x = 111 and y = 186, which is 90 px below the top of the text area.
    picture.setProperty(model::slot::IMAGE_FLOAT_X, inside + 15);
    picture.setProperty(model::slot::IMAGE_FLOAT_Y, top + 90);
    picture.setProperty(model::slot::IMAGE_FLOAT_WIDTH, 110.0);
    picture.setProperty(model::slot::IMAGE_FLOAT_HEIGHT, 120.0);
    editor.core().cursor().insertImage(picture);
    // The flow exists only after pagination, so this must come before wrapped() is asked.
    editor.core().repaginate();

    const layout::ImageFlow* flow = editor.core().page_layout().wrapped();
    require(flow != nullptr, QStringLiteral("the text does not wrap around the picture."));
    const QTextBlock first = document.firstBlock();
    const std::vector<layout::ImageFlow::Metric>* metrics = flow->metrics(first.position());
    require(metrics != nullptr, QStringLiteral("the first paragraph has no wrapped lines."));
    const double width = document.pageSize().width();
    const double block_top = flow->blockBoundingRect(first).top();
    int above = 0, beside = 0, below = 0;
    for (const layout::ImageFlow::Metric& line : *metrics) {
        const double y = block_top + line.y;
        // In text coordinates the picture covers 90 to 210 px; 12 px of clearance on both sides
        // gives 78 and 222. A 20 px line at y = 58 ends exactly at 78 and is above; one at y = 60
        // ends at 80 and is beside.
        const bool overlaps = y + line.height > 78 && y < 222;
        // Tests both directions at once: a line beside the picture must be narrower, and any other
        // must have the full width. Half a pixel is allowed for rounding.
        require(overlaps == (line.width < width - 0.5), QStringLiteral("a line at %1 px has the wrong width.").arg(y));
        (overlaps ? beside : y < 78 ? above : below) += 1;
    }
    // Each group must have a line, or the width test could pass without the picture ever being
    // met.
    require(above > 0 && beside > 0 && below > 0, QStringLiteral("the lines do not pass the picture."));

    const QString saved = dir.filePath(QStringLiteral("wrapping.pmq"));
    model::safe_save(saved, model::capture(document, editor.core().project()));
    // From here the editor holds what came back from the file, so the page image and the PDF show
    // the reopened manuscript and not the one built above.
    editor.set_project(model::load(saved));
    editor.core().repaginate();
    require(editor.core().page_layout().page_map() == layout::PageMapKind::wrap,
            QStringLiteral("the reopened manuscript does not wrap."));
    // Fetched again after the reload instead of reusing the flow and metrics from before it.
    layout::BookLayout& pages = editor.core().page_layout();
    QImage page(int(pages.width()), int(pages.height()), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    pages.draw_page(painter, 0);
    // The painter must let go of the image before it is saved.
    painter.end();
    require(page.save(dir.filePath(QStringLiteral("wrapping.png"))), QStringLiteral("wrapping.png could not be written."));
    // The PDF is only written here; its contents are not compared with anything.
    layout::write_pdf(pages, dir.filePath(QStringLiteral("wrapping.pdf")), QStringLiteral("Wrapping"));
}

// The position as a share of the scroll range, so that documents of different length can be
// compared. A bar that cannot scroll gives 0 rather than a division by zero.
double relative(const QScrollBar& bar) { return double(bar.value()) / std::max(1, bar.maximum()); }

}  // namespace

SelfCheckValues split_view_check(MainWindow& window, const QString& folder) {
    const QDir dir(folder);
    SplitView& split = *window.split_view();
    DocumentSession& first = *window.active_session();
    SelfCheckValues flags;

    // Installs the current text under a new path, so the saves below leave packaged.pmq alone.
    first.install_project(window.snapshot().record(), dir.filePath(QStringLiteral("split-current.pmq")));
    // The record came from the window and not from split-current.pmq, so nothing counts as saved
    // there until the next call writes it.
    first.set_saved_revision(std::nullopt);
    first.save();

    model::ProjectRecord reference = model::new_project();
    reference.manifest["title"] = "Split reference";
    // A hundred paragraphs give the second pane enough length to scroll.
    for (int i = 0; i < 100; ++i)
        reference.blocks.push_back(text_paragraph(QStringLiteral("Reference paragraph %1.").arg(i)));
    const QString reference_path = dir.filePath(QStringLiteral("split-reference.pmq"));
    model::safe_save(reference_path, reference);

    DocumentSession* second = split.open_document(reference_path);
    if (!second) throw Error(QStringLiteral("The split-view check could not open ") + reference_path);
    second->editor()->core().typing().insert_typing_text(QStringLiteral("Independent edit. "));
    second->save();
    QApplication::processEvents();
    // Both files are read back from disk: the edit must be in the second and must not have leaked
    // into the first.
    flags["splitIndependentSaves"] =
        plain_text(model::load(*second->path())).contains(QStringLiteral("Independent edit.")) &&
        !plain_text(model::load(*first.path())).contains(QStringLiteral("Independent edit."));

    QAction* bold = window.commands().find(QStringLiteral("Bold"));
    QAction* strike = window.commands().find(QStringLiteral("Strikethrough"));
    // If either command is missing the routing key stays out of the result.
    if (bold && strike) {
        // The same toolbar actions serve both panes, and the active pane decides where they land.
        // Bold goes to the first and strikethrough to the second.
        split.activate(&first);
        select_all(*first.editor());
        bold->trigger();
        split.activate(second);
        select_all(*second->editor());
        strike->trigger();
        // Read only after both actions have run, so a strikethrough that went to the wrong pane is
        // noticed.
        const QTextCharFormat routed = first.editor()->core().cursor().charFormat();
        flags["splitToolbarRouting"] = routed.fontWeight() >= QFont::Bold && !routed.fontStrikeOut() &&
                                       second->editor()->core().cursor().charFormat().fontStrikeOut();
    }

    split.set_linked(true);
    QScrollBar& second_bar = *second->editor()->verticalScrollBar();
    second_bar.setValue(second_bar.maximum() / 2);
    // With the second bar at 0.5 of its range, the first must lie between 0.48 and 0.52. The
    // scrolling flag must be down again once the linked move is over.
    flags["splitLinkedScroll"] =
        std::abs(relative(*first.editor()->verticalScrollBar()) - relative(second_bar)) < 0.02 && !split.scrolling;
    // Unlinked again so that the later steps start from independent panes.
    split.set_linked(false);

    const ChromeHooks& chrome = window.registry().get<ChromeHooks>();
    if (chrome.toggle_focus_mode && chrome.leave_focus_mode) {
        chrome.toggle_focus_mode(window);
        QApplication::processEvents();
        // Handle 1 lies between the first two panes; Qt keeps handle 0 hidden. The count is tested
        // first because handle(1) is null with a single pane.
        flags["splitFocus"] = first.editor()->isVisible() && second->editor()->isVisible() &&
                              split.splitter->count() > 1 && split.splitter->handle(1)->isVisible();
        chrome.leave_focus_mode(window);
        QApplication::processEvents();
    }

    // The strikethrough came after the save, so the flag is cleared to keep the close from having
    // anything to ask about. The pointer is not used again after the pane closes.
    second->set_dirty(false);
    split.close_pane(second);

    // Finishes pending history work before the store is read directly.
    first.history().flush();
    const QString ident = json_text(first.project().manifest, "projectId");
    const model::HistoryStore* store = first.history().store();
    if (!store) throw Error(QStringLiteral("The split-view check found no revision history."));
    const std::vector<model::HistoryVersion> versions = store->listing(ident);
    if (versions.empty()) throw Error(QStringLiteral("The split-view check found no stored revision."));
    // Kept as the reference for whether the stored revision is still the same after the editing
    // attempts.
    const model::ProjectRecord stored = store->read(ident, versions.front().id);
    DocumentSession* pane =
        split.show_history(stored, HistoricalVersion{versions.front().id, ident, version_label(versions.front())});
    if (!pane) throw Error(QStringLiteral("The split-view check could not show a stored revision."));

    editor::PagedEditor& old = *pane->editor();
    const QString shown = old.core().document()->toPlainText();
    // Tries to change the historical pane by cutting, pasting and formatting. Equal text alone
    // proves little, since a cut followed by a paste restores it and italics do not show in plain
    // text; the dirty flag and the stored blocks cover those cases.
    select_all(old);
    old.commands().cut();
    old.commands().paste();
    old.core().formatting().format_text(QStringLiteral("italic"));
    flags["splitHistoricalProtection"] = pane->read_only() && old.core().document()->toPlainText() == shown &&
                                         !pane->dirty() &&
                                         store->read(ident, versions.front().id).blocks == stored.blocks;

    split.editable_copy(pane);
    // The pane itself turns into the copy. It needs a new projectId and no path, so that saving it
    // cannot land on the original's file or be taken for it.
    flags["splitEditableCopy"] = !pane->read_only() && !pane->path() && pane->dirty() &&
                                 json_text(pane->project().manifest, "projectId") != ident;

    pane->set_dirty(false);
    // Remembered by address: after the close the window must show the very same document object,
    // not an equal one loaded anew.
    QTextDocument* remembered = first.editor()->core().document();
    split.close_pane(pane);
    flags["splitSurvivorPreserved"] = window.editor()->core().document() == remembered && window.sessions().size() == 1;
    // Bolding left the first session changed; it is handed back as having nothing unsaved.
    first.set_dirty(false);
    return flags;
}

SelfCheckValues release_check(const QString& folder, const Registry& registry) {
    QDir().mkpath(folder);
    const QDir dir(folder);
    SelfCheckValues flags;
    editor::PagedEditor editor(nullptr, registry);
    // Declared after the editor and therefore destroyed before it, also when a require throws, so
    // the timers are stopped while the editor still exists.
    struct Close {
        editor::PagedEditor& editor;
        ~Close() { editor.core().stop_timers(); }
    } close{editor};

    const QString clip = QStringLiteral("Beta clipboard writing");
    editor.core().typing().insert_typing_text(clip);
    editor.commands().select_all();
    editor.commands().copy();
    // The clipboard is compared before the cut, since the cut would put the same text there and
    // hide a copy that did nothing.
    require(QApplication::clipboard()->text() == clip, QStringLiteral("the copied text differs."));
    editor.commands().cut();
    require(editor.core().document()->toPlainText().isEmpty(), QStringLiteral("cutting left text behind."));
    editor.commands().paste();
    require(editor.core().document()->toPlainText() == clip, QStringLiteral("the pasted text differs."));
    flags["clipboardCopyCutPaste"] = true;

    const model::ProjectRecord project = model::capture(*editor.core().document(), editor.core().project());
    const QString saved = dir.filePath(QStringLiteral("recovery-check.pmq"));
    model::safe_save(saved, project);
    model::RecoveryStore store(dir.filePath(QStringLiteral("recovery")));
    // The checkpoint equals the file just saved, so there is nothing to recover and no candidate
    // may appear.
    store.checkpoint(project, saved);
    require(store.candidates().empty(), QStringLiteral("a saved manuscript left a recovery candidate."));
    model::ProjectRecord changed = project;
    changed.blocks[0]["runs"][0]["text"] = "Unsaved beta writing";
    // The projectId stays the same, so this goes to the same slot, but with a text and revision
    // that the saved file does not have.
    changed.manifest["revisionId"] = to_std(uid());
    store.checkpoint(changed, saved);
    const std::vector<model::RecoveryCandidate> candidates = store.candidates();
    require(candidates.size() == 1 && candidates[0].project && candidates[0].project->blocks == changed.blocks,
            QStringLiteral("the unsaved revision is not the one recovery candidate."));
    const QString ident = json_text(changed.manifest, "projectId");
    const std::optional<model::ProjectRecord> slot = store.unresolved(ident);
    // The slot must give the unsaved text by project id as well, not only through the candidate
    // list.
    require(slot && slot->blocks == changed.blocks, QStringLiteral("the unresolved slot differs."));
    store.clear(ident);
    require(store.candidates().empty(), QStringLiteral("a cleared slot is still offered."));
    const QString database = store.path(ident);
    // Windows refuses to rename a file that is still open without delete sharing, so renaming it
    // away and back shows that the store has let go of it. The file must still exist after the
    // slot is cleared.
    require(QFile::rename(database, database + QStringLiteral(".closed")) &&
                QFile::rename(database + QStringLiteral(".closed"), database),
            QStringLiteral("the recovery slot is still held open."));
    flags["recoveryAndHandleCleanup"] = true;

    // Comes last on this editor because it replaces the text and then the whole project.
    wrap_check(editor, dir);
    flags["imageWrapSaveReopenAndOutput"] = true;
    return flags;
}

}  // namespace evrelle::shell
