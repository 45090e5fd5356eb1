#include "word/ui/merge_session.h"

#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/merge_commands.h"
#include "editor/paged_editor.h"
#include "editor/text_box_view.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/history_store.h"
#include "model/storage/recovery_store.h"
#include "model/storage/revision_history.h"
#include "shell/busy_work.h"
#include "shell/document_session.h"
#include "word/merge_assembly.h"

#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace evrelle::word {

namespace {

// A step of reading the added files between two turns of the event loop.
constexpr double CAPTURE_STEP_MS = 20;

// No recovery copy (nor History version with it) is taken of a manuscript the files are half-way
// into: the autosave's timers and the storage poll, which starts a copy that waited, stand still
// until the files are in and read. Each step's change restarts the idle timer, so the step stops it
// again.
class RecoveryHold {
public:
    explicit RecoveryHold(shell::DocumentSession& session) : session_(session) {
        shell::SessionTimers& timers = session.timers();
        maximum_ = timers.maximum.isActive();
        poll_ = timers.poll.isActive();
        timers.maximum.stop();
        timers.poll.stop();
        timers.idle.stop();
    }
    ~RecoveryHold() {
        if (session_.closed()) return;
        shell::SessionTimers& timers = session_.timers();
        if (maximum_) timers.maximum.start();
        if (poll_) timers.poll.start();
    }
    RecoveryHold(const RecoveryHold&) = delete;
    RecoveryHold& operator=(const RecoveryHold&) = delete;
    bool step(const std::function<bool()>& step) {
        const bool done = step();
        session_.timers().idle.stop();
        return done;
    }

private:
    shell::DocumentSession& session_;
    bool maximum_ = false;
    bool poll_ = false;
};

}  // namespace

std::vector<model::styles::OutlineEntry> sections(const editor::PagedEditor& editor) {
    std::vector<model::styles::OutlineEntry> entries =
        model::styles::outline_entries(*editor.core().document(), editor.core().project().settings);
    std::erase_if(entries, [](const model::styles::OutlineEntry& entry) { return entry.in_table; });
    return entries;
}

bool insert_project(shell::DocumentSession& session, const model::ProjectRecord& incoming, int position) {
    editor::PagedEditor& editor = *session.editor();
    if (session.read_only() || session.closed() || !editor.core().merges().insertable(position)) return false;
    // The insertion is an undo step of its own.
    editor.text_box_view().finish_text_box_edit();
    editor.core().end_typing_undo_group();

    // A book opened a moment ago may still be being read for the capture: that reading ends first,
    // in its steps between events, so the snapshot below reads only what changed.
    shell::run_busy(session.window(), QStringLiteral("Add Files to Current Manuscript"),
                    QStringLiteral("Reading your manuscript\u2026"),
                    [&session](shell::BusyLine&) { return session.closed() || !session.capture_tracker().priming(); });
    if (session.closed()) return false;
    // The snapshot "Before file merge" and the recovery checkpoint of the manuscript as it was are
    // made on the storage worker from a frozen copy while the window stays alive; only the
    // snapshot's entries come back to the editor's record, which stays the capture's own.
    const model::RecordSnapshot frozen = session.snapshot();
    const std::optional<QString> path = session.path();
    using Entries = std::vector<std::pair<std::string, QByteArray>>;
    const Entries entries = shell::wait_busy(
        session.window(), QStringLiteral("Add Files to Current Manuscript"),
        QStringLiteral("Keeping a snapshot of your manuscript\u2026"),
        session.io().submit([&recovery = session.recovery(), frozen, path] {
            const model::ProjectRecord guarded = protect_before_merge(frozen.record());
            recovery.checkpoint(guarded, path);
            Entries kept;
            for (const auto& [entry, data] : guarded.extra)
                if (model::is_snapshot_entry(entry)) kept.emplace_back(entry, data);
            return kept;
        }));
    if (session.closed()) return false;
    model::ProjectRecord& record = editor.core().project();
    for (const auto& [entry, data] : entries) record.extra.set(entry, data);
    {
        RecoveryHold hold(session);
        using Stage = editor::MergeCommands::Stage;
        editor.core().merges().insert_project(
            incoming, position, [&session, &hold](Stage stage, const std::function<bool()>& step) {
                shell::run_busy(session.window(), QStringLiteral("Add Files to Current Manuscript"),
                                stage == Stage::preparing ? QStringLiteral("Preparing the files\u2026")
                                                          : QStringLiteral("Adding the files\u2026"),
                                [&hold, &step](shell::BusyLine&) { return hold.step(step); });
            });
        // The added paragraphs are read for the version "Import N files" in steps between events;
        // read in one go by the version's capture, a long book's files held the window for seconds.
        // Its start, which finds what the files' tables and lists hold, waits for a turn of the
        // event loop of its own.
        model::CaptureTracker& tracker = session.capture_tracker();
        int turn = 0;
        shell::run_busy(session.window(), QStringLiteral("Add Files to Current Manuscript"),
                        QStringLiteral("Reading the added files\u2026"),
                        [&session, &tracker, &editor, &turn](shell::BusyLine&) {
                            if (session.closed()) return true;
                            switch (turn++) {
                            case 0: return false;
                            case 1: tracker.start_capture(editor.core().project()); return false;
                            default: return tracker.capture_step(editor.core().project(), CAPTURE_STEP_MS);
                            }
                        });
    }
    // The files are in; a manuscript closed meanwhile keeps no version of them.
    if (session.closed()) return true;
    session.on_change();
    // The view goes to the inserted files, where the caret and the status bar's page now are.
    editor.reveal_caret();

    const int files = merged_file_count(incoming);
    model::RevisionHistory& history = session.history();
    if (history.store()) {
        const model::RecordSnapshot version = session.snapshot();
        // Not waited for, and its failure is only the history's own.
        history.pool().submit([store = history.store(), version, name = import_name(files)] {
            try {
                store->append(version.record(), name, {}, true);
            } catch (...) {
            }
        });
    }
    session.save_status().setText(import_name(files) + QStringLiteral(" completed · Undo reverses this import"));
    return true;
}

}  // namespace evrelle::word
