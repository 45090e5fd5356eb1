// The session's lifetime: construction, accepted changes, snapshots, autosave checkpoints,
// installing a project, the unsaved-writing question and shut-down.
#include "shell/document_session.h"
#include "shell/settings_hooks.h"

#include "common/clock.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/rest_of_book.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/document.h"
#include "model/mapping/document_format.h"
#include "model/storage/package.h"
#include "model/record/word_pattern.h"
#include "model/storage/recovery_store.h"
#include "model/storage/revision_history.h"
#include "shell/busy_work.h"
#include "shell/command_registry.h"
#include "shell/crutch_highlighter.h"
#include "shell/main_window.h"
#include "shell/session_analysis.h"
#include "shell/session_editor_host.h"
#include "shell/session_first_part.h"
#include "shell/session_pending.h"
#include "shell/spell_hooks.h"
#include "shell/window_hooks.h"
#include "editor/core/text_box_commands.h"
#include "editor/text_box_view.h"
#include "editor/overlay_view.h"
#include "shell/workspace_preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <limits>
#include <utility>

namespace evrelle::shell {

namespace {

// A step of reading an installed book for the capture tracker stays well inside the time the window
// may stand still.
constexpr double PRIMING_STEP_MS = 20;
// The same for the first word count of an installed book.
constexpr double COUNTING_STEP_MS = 20;
// Above this many paragraphs a book is read and counted only from the next turn of the event loop.
constexpr int LONG_BOOK_BLOCKS = 1000;
// The rest of a book shown with its first part is appended in steps of this many milliseconds.
constexpr double REST_STEP_MS = 30;

int clamp_offset(const Json& value, const QTextBlock& block) {
    const double offset = json_number(value).value_or(0);
    const int last = std::max(0, block.length() - 1);
    return std::clamp(int(offset), 0, last);
}

}  // namespace

QString block_id(const QTextBlock& block) {
    return block.blockFormat().property(model::slot::BLOCK_ID).toString();
}

QHash<QString, QTextBlock> blocks_by_id(const QTextDocument& document, const std::optional<QSet<QString>>& wanted) {
    QHash<QString, QTextBlock> blocks;
    if (wanted && wanted->isEmpty()) return blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString id = block_id(block);
        if (id.isEmpty() || blocks.contains(id) || (wanted && !wanted->contains(id))) continue;
        blocks.insert(id, block);
        if (wanted && blocks.size() == wanted->size()) break;
    }
    return blocks;
}

std::optional<QTextCursor> anchor_cursor(QTextDocument& document, const QHash<QString, QTextBlock>& blocks,
                                         const Json& anchor) {
    const auto start_block = blocks.find(json_text(anchor, "blockId"));
    if (start_block == blocks.end()) return std::nullopt;
    const int start = start_block->position() + clamp_offset(json_member(anchor, "offset", null_json()), *start_block);
    QTextCursor cursor(&document);
    cursor.setPosition(start);
    const bool selection = json_text(anchor, "affinity") == QLatin1String("selection") ||
                           (anchor.contains("endBlockId") && anchor.contains("endOffset"));
    const auto end_block = blocks.find(json_text(anchor, "endBlockId"));
    if (selection && end_block != blocks.end()) {
        const int end = end_block->position() + clamp_offset(json_member(anchor, "endOffset", null_json()), *end_block);
        if (end > start) {
            cursor.setPosition(end);
            cursor.setPosition(start, QTextCursor::KeepAnchor);
        }
    }
    return cursor;
}

void SessionStatus::setText(const QString& message) {
    text_ = message;
    session_.report(Change::status);
}

DocumentSession::DocumentSession(MainWindow& owner, const QString& location, const SessionTimings& timings)
    : QObject(&owner),
      window_(owner),
      io_(std::make_unique<WorkerPool>(QString::fromLatin1(STORAGE_WORKER), 1)),
      recovery_(std::make_unique<model::RecoveryStore>(QDir(location).filePath(QStringLiteral("recovery")))),
      history_(std::make_unique<model::RevisionHistory>(QDir(location).filePath(QStringLiteral("history")))) {
    editor_ = new editor::PagedEditor(&window_, window_.registry());
    // F1 while writing opens the article on writing and formatting text.
    editor_->setProperty(HELP_CONTEXT, QStringLiteral("formatting_guide"));
    editor_host_ = std::make_unique<SessionEditorHost>(*this, location);
    editor_->set_host(editor_host_.get());
    const CrutchHooks& crutch = window_.registry().get<CrutchHooks>();
    crutch_ = crutch.make ? crutch.make(*editor_) : std::make_unique<CrutchHighlighter>(*editor_);
    if (const auto& make = window_.registry().get<AnalysisHooks>().make) analysis_ = make(*editor_);
    if (const auto& make = window_.registry().get<SpellHooks>().make) {
        try {
            make(*editor_, location);
        } catch (const std::exception& error) {
            save_status_.setText(QStringLiteral("Spellcheck unavailable: ") + error_text(error));
        }
    }
    preferences_ = std::make_shared<WorkspacePreferences>(location);
    if (const auto& make = window_.registry().get<AppearanceHooks>().workspace_background) {
        workspace_background_ = make(*this, preferences_);
        editor_->set_workspace_background(workspace_background_);
    }
    capture_ = std::make_unique<model::CaptureTracker>(*editor_->core().document());
    // A long book is poured into the editor between events; the window says so after a moment.
    editor_->core().set_population_runner([this](const std::function<bool()>& step) {
        run_busy(window_, QStringLiteral("Opening manuscript"), QStringLiteral("Preparing the pages\u2026"),
                 [&step](BusyLine&) { return step(); }, {80, 0});
    });

    timers_.idle.setSingleShot(true);
    timers_.idle.setInterval(timings.idle_ms);
    // The timers of a session run inside the error guard like any command.
    connect(&timers_.idle, &QTimer::timeout, this,
            guarded(QStringLiteral("Recovery copy"), [this] { autosave_when_read(); }));
    timers_.maximum.setInterval(timings.maximum_ms);
    history_ms_ = timings.history_ms;
    connect(&timers_.maximum, &QTimer::timeout, this,
            guarded(QStringLiteral("Recovery copy"), [this] { keep_recovery_current(); }));
    timers_.maximum.start();
    timers_.poll.setInterval(timings.poll_ms);
    connect(&timers_.poll, &QTimer::timeout, this, guarded(QStringLiteral("Storage"), [this] { poll_storage(); }));
    timers_.poll.start();
    timers_.count.setSingleShot(true);
    timers_.count.setInterval(timings.count_ms);
    connect(&timers_.count, &QTimer::timeout, this, guarded(QStringLiteral("Word count"), [this] {
                // The first count of a book just installed goes on in its steps, which start
                // again from the text as it is after an edit; counting the rest at once held the window.
                if (!timers_.counting.isActive()) count_words();
            }));
    timers_.counting.setInterval(0);
    connect(&timers_.counting, &QTimer::timeout, this,
            guarded(QStringLiteral("Word count"), [this] { count_step(); }));
    timers_.priming.setInterval(0);
    connect(&timers_.priming, &QTimer::timeout, this,
            guarded(QStringLiteral("Opening"), [this] { prime_step(PRIMING_STEP_MS); }));

    connect(editor_, &editor::PagedEditor::changed, this, guarded(QStringLiteral("Editing"), [this] { on_change(); }));
    connect(editor_, &editor::PagedEditor::positionChanged, this,
            guarded(QStringLiteral("Editing"), [this] { report(Change::caret | Change::selection | Change::format); }));
    connect(editor_, &editor::PagedEditor::visibleChanged, this,
            guarded(QStringLiteral("Editing"), [this] { report(Change::view); }));
    connect(editor_, &editor::PagedEditor::pagesCounted, this,
            guarded(QStringLiteral("Editing"), [this] { report(Change::status); }));
}

DocumentSession::~DocumentSession() {
    // Queued jobs reach the stores; they must end before the members they use go away.
    io_->shutdown();
    history_->close();
}

const model::ProjectRecord& DocumentSession::project() const { return editor_->core().project(); }

model::ProjectRecord& DocumentSession::notes_record() {
    notes_written();
    return editor_->core().project();
}

void DocumentSession::notes_written() {
    ++notes_revision_;
    // The notes column reads the rows again in the window's next pass, whatever wrote them (a
    // save's capture that orphans a note, an import, a restore); it re-places cards only when a
    // row or an anchor differs.
    window_.session_changed(this, Change::notes);
}

bool DocumentSession::read_only() const { return editor_->core().read_only(); }

QString DocumentSession::title() const {
    if (path_) return QFileInfo(*path_).fileName();
    return json_text(project().manifest, "title");
}

void DocumentSession::update_status() { report(Change::status); }

void DocumentSession::report(Changes what) {
    window_.session_changed(this, what);
    emit changed();
}

bool DocumentSession::on_change() {
    if (read_only() || closed_) return false;
    // Findings describe the text they were placed on; a settings-only change keeps the revision.
    if (!publishing_.notes.empty() && publishing_.revision != editor_->core().document()->revision()) {
        // A keystroke may drop a thousand findings at once: freeing their records takes
        // milliseconds, so the storage worker does it, off the keystroke's way to the screen.
        Json dropped = std::exchange(publishing_.notes, Json::array());
        clear_findings(*this);
        free_on(*io_, std::move(dropped));
    }
    dirty_ = true;
    ++generation_;
    timers_.idle.start();
    // Not restarted: a burst of typing is counted once, soon after its first change.
    if (!timers_.count.isActive()) timers_.count.start();
    report(Change::document);
    return true;
}

void DocumentSession::count_words() {
    timers_.counting.stop();
    counted(word_counts_.document(*editor_->core().document()));
}

void DocumentSession::count_step() {
    const std::optional<qsizetype> total = word_counts_.document_step(*editor_->core().document(), COUNTING_STEP_MS);
    if (!total) {
        if (!timers_.counting.isActive()) timers_.counting.start();
        return;
    }
    timers_.counting.stop();
    counted(*total);
}

void DocumentSession::counted(qsizetype total) {
    word_count_ = total;
    if (std::exchange(counting_start_, false)) session_start_ = word_count_;
    update_status();
    update_workspace_goal();
}

void DocumentSession::update_workspace_goal() {
    if (!workspace_background_) return;
    const Json& goals = json_member(project().settings, "writingGoals", null_json());
    const Json goal = goals.is_object() ? json_member(goals, "manuscript", null_json()) : null_json();
    workspace_background_->set_goal(json_text(project().manifest, "projectId"), Json(word_count_), goal);
}

void DocumentSession::fold_open_text_box(model::ProjectRecord& record) {
    // Unsaved typing in a box still open on the page reaches autosave and Save without closing it.
    const std::optional<Json> state = editor_->text_box_view().text_box_edit_state();
    const editor::TextBoxFragment box = editor_->core().text_boxes().selected_text_box();
    if (!state || !box.valid()) return;
    const Json& id = json_member(box.record, "id", null_json());
    bool folded = false;
    for (Json& block : record.blocks) {
        if (!block.is_object() || !block.contains("runs") || !block["runs"].is_array()) continue;
        bool changed = false;
        for (Json& run : block["runs"]) {
            if (!run.is_object() || !run.contains("textBox") || !run["textBox"].is_object()) continue;
            Json& record_box = run["textBox"];
            if (json_member(record_box, "id", null_json()) != id) continue;
            for (const char* key : {"text", "html", "paragraphStyles", "styles"}) {
                if (json_member(record_box, key, null_json()) == (*state)[key]) continue;
                record_box[key] = (*state)[key];
                changed = true;
            }
        }
        if (!changed) continue;
        block["modified"] = to_std(now());
        block["revisionId"] = to_std(uid());
        folded = true;
    }
    // The record now differs from the document's paragraphs: the next capture reads them all.
    if (folded) capture_->invalidate();
}

model::RecordSnapshot DocumentSession::snapshot() {
    QTextDocument& document = *editor_->core().document();
    // Brought up to date in place: the editor's record becomes the new one. The capture marks the
    // notes that lost their passage, and every note's anchor is written back.
    model::ProjectRecord& record = notes_record();
    // A book still being read since it was installed is read to its end first, so that this
    // capture reads only what changed (and a version waiting for that reading is of the book as
    // installed).
    if (capture_->priming()) prime_step(std::numeric_limits<double>::infinity());
    {
        // The capture's identity repairs are not edits of the author's.
        const QSignalBlocker blocker(&document);
        capture_->capture(record);
    }
    fold_open_text_box(record);

    for (Json& note : record.notes) {
        if (!note.is_object()) continue;
        const auto found = note_cursors_.find(json_text(note, "id"));
        if (found == note_cursors_.end() || json_member(note, "orphaned", null_json()) == Json(true)) continue;
        const QTextCursor& cursor = found->second;
        const Json& old_anchor = json_member(note, "anchor", null_json());
        if (json_text(note, "source") == QLatin1String("editor_import") &&
            json_text(old_anchor, "affinity") == QLatin1String("selection") && !cursor.hasSelection()) {
            // The commented passage is gone; the note stays, marked as having lost its place.
            note["orphaned"] = true;
            continue;
        }
        const int start = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
        const int end = cursor.hasSelection() ? cursor.selectionEnd() : start;
        const QTextBlock start_block = document.findBlock(start);
        if (!start_block.isValid()) continue;
        if (!note.contains("anchor") || !note["anchor"].is_object()) note["anchor"] = Json::object();
        Json& anchor = note["anchor"];
        anchor["blockId"] = json_string(block_id(start_block));
        anchor["offset"] = std::max(0, start - start_block.position());
        const QTextBlock end_block = document.findBlock(end);
        if (cursor.hasSelection() && end > start && end_block.isValid()) {
            anchor["endBlockId"] = json_string(block_id(end_block));
            anchor["endOffset"] = std::max(0, end - end_block.position());
            anchor["affinity"] = "selection";
        } else {
            anchor.erase("endBlockId");
            anchor.erase("endOffset");
            anchor["affinity"] = "after";
        }
    }

    return capture_->freeze(record);
}

bool DocumentSession::autosave() {
    if (read_only() || closed_ || installing_) return false;
    if (!dirty_ || (checkpoint_generation_ == generation_ && !history_behind_) || pending_) return false;
    return write_recovery_copy(true);
}

void DocumentSession::keep_recovery_current() {
    if (read_only() || closed_ || installing_ || !dirty_ || checkpoint_generation_ == generation_) return;
    if (pending_) {
        copy_behind_ = true;
        return;
    }
    // Its capture would otherwise read the rest of a book just installed at once.
    if (capture_->priming()) {
        autosave_after_priming_ = true;
        return;
    }
    write_recovery_copy(!history_clock_.isValid() || history_clock_.elapsed() >= history_ms_);
}

bool DocumentSession::write_recovery_copy(bool with_history) {
    try {
        const model::RecordSnapshot copy = snapshot();
        const std::optional<QString> manual_path = path_;
        // The plain record is made on the worker: copying a whole book would stall typing.
        QFuture<void> future = io_->submit([this, copy, manual_path, with_history] {
            if (with_history)
                checkpoint(copy.record(), manual_path);
            else
                recovery_->checkpoint(copy.record(), manual_path);
        });
        pending_ = std::make_unique<Pending>(Pending{future, generation_, with_history});
        if (with_history) history_clock_.start();
        show_recovery_status(QStringLiteral("Saving recovery copy…"));
        return true;
    } catch (const std::exception& error) {
        pending_.reset();
        show_recovery_status(QStringLiteral("Recovery failed: ") + error_text(error));
        return false;
    }
}

void DocumentSession::record_version() {
    if (capture_->priming()) {
        version_after_priming_ = true;
        return;
    }
    version_after_priming_ = false;
    history_->record_made([frozen = capture_->freeze(project())] { return frozen.record(); });
}

void DocumentSession::prime_step(double budget_ms) {
    if (!capture_->prime_step(editor_->core().project(), budget_ms)) {
        if (!timers_.priming.isActive()) timers_.priming.start();
        return;
    }
    timers_.priming.stop();
    if (version_after_priming_) record_version();
    if (std::exchange(autosave_after_priming_, false)) autosave();
}

void DocumentSession::checkpoint(model::ProjectRecord project, const std::optional<QString>& manual_path) {
    recovery_->checkpoint(project, manual_path);
    history_->record(std::move(project));
}

void DocumentSession::poll_storage() {
    if (!pending_ || !pending_->future.isFinished()) return;
    const Pending done = *pending_;
    pending_.reset();
    try {
        future_result(done.future);
        checkpoint_generation_ = done.generation;
        history_behind_ = !done.history;
        // Characters 12 to 19 of the ISO time are HH:MM:SS.
        show_recovery_status(QStringLiteral("Recovery copy saved · ") + now().mid(11, 8) + QStringLiteral(" UTC"));
    } catch (const std::exception& error) {
        show_recovery_status(QStringLiteral("Recovery failed — ") + error_text(error));
    }
    if (std::exchange(copy_behind_, false)) keep_recovery_current();
}

void DocumentSession::show_recovery_status(const QString& text) {
    save_status_.setText(keep_note_.isEmpty() ? text : keep_note_ + QStringLiteral(" · ") + text);
}

bool DocumentSession::confirm_changes() {
    if (!dirty_) return true;
    const QMessageBox::StandardButton answer = window_.prompts().message(
        &window_, {QMessageBox::Question, QStringLiteral("Unsaved writing"),
                  QStringLiteral("Save changes to ") + title() + QStringLiteral(" before continuing?"), {}, {},
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save});
    if (answer == QMessageBox::Save) return save();
    if (answer != QMessageBox::Discard) return false;
    if (window_.hooks().confirm_editorial_discard && !window_.hooks().confirm_editorial_discard(window_, project(), path_))
        return false;
    // The slot is resolved when the replacement is installed or the session closes: until then the
    // text is still on screen, and the caller may yet stop.
    discarded_generation_ = generation_;
    return true;
}

void DocumentSession::clear_discarded(const QString& ident) {
    if (discarded_generation_ != generation_) return;
    discarded_generation_.reset();
    try {
        // Queued after any checkpoint still in flight, so nothing writes the slot again.
        future_result(io_->submit([this, ident] { recovery_->clear(ident); }));
    } catch (const std::exception& error) {
        report_failure(QStringLiteral("Unable to clear recovery data"), error_text(error));
    }
}

void DocumentSession::rebuild_note_cursors() {
    notes_written();
    note_cursors_.clear();
    QTextDocument& document = *editor_->core().document();
    // Only the paragraphs the notes name are looked for: a book without notes is not walked at all.
    QSet<QString> named;
    for (const Json& note : project().notes) {
        const Json& anchor = json_member(note, "anchor", null_json());
        for (const char* key : {"blockId", "endBlockId"})
            if (const QString id = json_text(anchor, key); !id.isEmpty()) named.insert(id);
    }
    const QHash<QString, QTextBlock> blocks = blocks_by_id(document, named);
    for (const Json& note : project().notes) {
        const QString id = json_text(note, "id");
        if (id.isEmpty()) continue;
        if (std::optional<QTextCursor> cursor = anchor_cursor(document, blocks, json_member(note, "anchor", null_json())))
            note_cursors_[id] = *cursor;
    }
}

void DocumentSession::install_project(model::ProjectRecord project, const std::optional<QString>& file,
                                      bool recovered) {
    install(std::move(project), file, recovered, std::nullopt);
}

void DocumentSession::install_unsaved(model::ProjectRecord project) {
    install(std::move(project), std::nullopt, false, std::nullopt);
    saved_revision_.reset();
    editor_->core().document()->setModified(true);
    on_change();
    record_version();
}

void DocumentSession::install(model::ProjectRecord project, const std::optional<QString>& file, bool recovered,
                              const std::optional<std::optional<QString>>& saved) {
    emit replacing();
    // An in-flight checkpoint of the previous manuscript finishes first.
    future_result(io_->submit([] {}));
    timers_.idle.stop();
    timers_.count.stop();
    // Every manuscript starts with the analysis layers off and nothing ignored.
    if (analysis_) analysis_->reset();
    // Findings and a paused review belong to the manuscript being replaced.
    clear_findings(*this);
    publishing_.review.reset();

    // What the rest reads of the new record: the record itself moves into the editor.
    const QString ident = json_text(project.manifest, "projectId");
    std::optional<QString> revision;
    if (project.manifest.contains("revisionId")) revision = json_text(project.manifest, "revisionId");
    const bool book = json_text(project.manifest, "documentType") == QLatin1String("book");

    // The shown record is moved out, not copied: a whole book copied here only to be put back on
    // failure held the window.
    model::ProjectRecord previous;
    // A first part on screen stays read-only until the rest is in.
    std::unique_ptr<FirstPart> first_part = std::move(first_part_);
    const bool was_read_only = first_part ? first_part->read_only : editor_->core().read_only();
    if (!first_part) editor_->core().set_read_only(false);
    try {
        // No recovery copy is taken of the half-filled document while the book is poured in.
        const QScopedValueRollback installing(installing_, true);
        if (first_part) {
            previous = std::move(first_part->replaced);
            editor::RestOfBook rest(editor_->core(), std::move(project));
            run_busy(window_, QStringLiteral("Opening manuscript"),
                     QStringLiteral("Opening %1\u2026").arg(file ? QFileInfo(*file).fileName() : title()),
                     [&rest](BusyLine&) { return rest.step(REST_STEP_MS); }, {0, 0});
            editor_->core().set_read_only(false);
        } else {
            editor_->set_project(std::move(project), &previous);
        }
    } catch (...) {
        if (first_part) {
            // The opening puts the replaced book back once it has said why.
            first_part->replaced = std::move(previous);
            first_part_ = std::move(first_part);
            throw;
        }
        // Keep the manuscript that was shown, as protected as it was; the caller reports the failure.
        try {
            editor_->set_project(std::move(previous));
        } catch (...) {
        }
        editor_->core().set_read_only(was_read_only);
        throw;
    }
    installing_ = false;
    historical_.reset();
    // The new manuscript's first word count is a baseline, never a goal reached.
    if (workspace_background_) workspace_background_->reset_goal();
    search_text.clear();
    search_case = false;
    search_whole = false;
    search_scope.reset();
    // The discarded manuscript is gone from the screen now, so its slot goes too; a recovered copy
    // of the same manuscript keeps it until its own checkpoint replaces it.
    const QString previous_ident = json_text(previous.manifest, "projectId");
    if (recovered && previous_ident == ident)
        discarded_generation_.reset();
    else
        clear_discarded(previous_ident);
    // A beta review belongs to its project; another one ends it.
    if (previous_ident != ident) {
        beta_review_.reset();
        history_->let_go(previous_ident);
    }
    rebuild_note_cursors();
    // The whole book is read while opening, rather than by the first autosave while typing: a short
    // one at once, a long one in steps between events.
    version_after_priming_ = false;
    autosave_after_priming_ = false;
    // The replaced book's last capture is freed with its record on the storage worker.
    std::shared_ptr<void> old_capture = capture_->let_go();
    capture_->start_priming(editor_->core().project());
    timers_.priming.stop();
    // A long book's first step comes at the next turn of the event loop, after its first pages.
    const bool long_book = editor_->core().document()->blockCount() > LONG_BOOK_BLOCKS;
    if (long_book)
        timers_.priming.start();
    else
        prime_step(PRIMING_STEP_MS);

    path_ = file && !file->isEmpty() ? file : std::nullopt;
    saved_revision_ = revision;
    if (recovered && saved) {
        saved_revision_ = *saved;
    } else if (recovered && path_ && QFileInfo::exists(*path_)) {
        // A later Save compares against the file on disk, not against the recovered state.
        saved_revision_.reset();
        try {
            saved_revision_ = json_text(model::load(*path_).manifest, "revisionId");
        } catch (const std::exception&) {
        }
    }
    dirty_ = recovered;
    ++generation_;
    checkpoint_generation_ = -1;
    pending_.reset();
    discarded_generation_.reset();

    // A long book is counted between events; until then it counts as no words written yet.
    word_count_ = 0;
    session_start_ = 0;
    counting_start_ = true;
    timers_.counting.stop();
    if (long_book)
        timers_.counting.start();
    else
        count_step();
    // Crutch words are a book author's aid.
    crutch_->session_enabled = book;
    crutch_->schedule();
    if (editor::Spellchecker* checker = editor_->overlay_view().spellchecker()) {
        checker->forget_ignored();
        checker->schedule();
    }
    window_.session_installed(this);

    keep_note_ = recovered ? QStringLiteral("Recovered version · save to keep") : QString();
    if (recovered)
        save_status_.setText(keep_note_);
    else if (path_)
        save_status_.setText(QStringLiteral("Saved locally · ") + QFileInfo(*path_).fileName());
    else
        save_status_.setText(QStringLiteral("Not yet saved"));
    if (recovered) timers_.idle.start();
    // The replaced book's record is freed on the storage worker, its documents at the next turn of
    // the loop.
    free_on(*io_, std::move(previous), std::move(old_capture));
}

void DocumentSession::shutdown() {
    if (closed_) return;
    closed_ = true;
    emit ending();
    timers_.idle.stop();
    timers_.maximum.stop();
    timers_.poll.stop();
    timers_.count.stop();
    timers_.priming.stop();
    timers_.counting.stop();
    clear_discarded(json_text(project().manifest, "projectId"));
    // Queued saves and checkpoints finish before the window goes.
    io_->shutdown();
    history_->close();
    if (workspace_background_) workspace_background_->close();
    if (analysis_) analysis_->close();
    // Nothing more of a closed manuscript is laid out.
    editor_->core().stop_timers();
    editor_->core().page_layout().close();
    editor_->hide();
}

void DocumentSession::report_failure(const QString& title, const QString& text, const QString& details) {
    window_.prompts().message(&window_, {QMessageBox::Critical, title, text, {}, details, QMessageBox::Ok,
                                       QMessageBox::Ok});
}

void clear_findings(DocumentSession& session) {
    PublishingFindings& findings = session.publishing();
    const bool shown = !findings.cursors.empty();
    findings.notes = Json::array();
    findings.cursors.clear();
    findings.revision.reset();
    findings.deferred = false;
    // Repainted here when highlights were shown: a keystroke repaints only its own paragraph, and
    // the highlights can stand anywhere on the pages.
    if (session.editor() && session.editor()->overlay_view().overlays())
        session.editor()->overlay_view().overlays()->set(QStringLiteral("publishing_check"), {}, shown);
}

}  // namespace evrelle::shell

#include "moc_document_session.cpp"
