#pragma once

#include "model/record/project.h"
#include "shell/session_timings.h"
#include "shell/window_refresh.h"
#include "shell/word_counts.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMainWindow;

namespace evrelle {
class WorkerPool;
}

namespace evrelle::editor {
class PagedEditor;
class WorkspaceBackground;
}

namespace evrelle::model {
struct BookIdentity;
class CaptureTracker;
class RecordSnapshot;
class RecoveryStore;
class RevisionHistory;
}

namespace evrelle::shell {

class DocumentSession;
class MainWindow;
class CrutchHighlighter;
class SessionAnalysis;
class SessionEditorHost;
class WorkspacePreferences;

// The status text of a session. Setting it makes the session report a change, so code that
// reports into a label can report into a session the same way.
class SessionStatus {
public:
    explicit SessionStatus(DocumentSession& session) : session_(session) {}
    void setText(const QString& message);
    const QString& text() const { return text_; }

private:
    DocumentSession& session_;
    QString text_ = QStringLiteral("Ready");
};

// The stored revision a read-only pane shows: the version's id, the `projectId` it belongs to and
// the name the pane header gives it.
struct HistoricalVersion {
    QString id;
    QString document;
    QString label;
};

// A Publish step parked while the author reviews its findings in the manuscript: deep copies of
// the account and of the wizard's section states by key, whether the author hub was showing, and
// the step to reopen ("content_declaration" or "quality_check").
struct PausedPublishing {
    Json account;
    Json sections = Json::object();
    bool hub = false;
    QString step;
};

// The publishing-check findings a Publish review shows beside the pages: note-shaped rows, the
// passage of each by id, the document revision they were placed at, whether the notes panel holds
// them back for now, and the paused workflow. They live only as long as the session.
struct PublishingFindings {
    Json notes = Json::array();
    std::map<QString, QTextCursor> cursors;
    std::optional<int> revision;
    bool deferred = false;
    std::optional<PausedPublishing> review;
};

// The whole editing and persistence lifetime of one open manuscript: its editor, its recovery
// store and revision history, a one-thread storage worker and four timers. It decides when a
// recovery checkpoint is written, saves, asks about unsaved writing, installs projects and opens
// files. Everything runs on the UI thread; the storage worker gets deep copies only.
// The session's timers: autosave after an idle pause or at the latest after `maximum`, the poll of
// the storage worker's results, and the word count.
struct SessionTimers {
    QTimer idle;
    QTimer maximum;
    QTimer poll;
    QTimer count;
    // The steps in which an opened book is read for the capture tracker.
    QTimer priming;
    // The steps of the first word count of an installed book.
    QTimer counting;
};

class DocumentSession : public QObject {
    Q_OBJECT
public:
    static constexpr const char* STORAGE_WORKER = "pagora-storage";

    // `location` is the application data folder; the recovery slots live in its "recovery"
    // folder and the revision history in its "history" folder. Throws Error when the recovery
    // folder cannot be made.
    DocumentSession(MainWindow& window, const QString& location, const SessionTimings& timings = {});
    ~DocumentSession() override;

    // Defined in shell/session_pending.h, so that only its readers parse QFuture.
    struct Pending;

    // ---- state ----
    MainWindow& window() const { return window_; }
    // The workspace preferences file of the application data folder, one object per session,
    // shared with the session's workspace background.
    WorkspacePreferences& preferences() const { return *preferences_; }
    // The writing-workspace background behind the editor's pages; null when none is installed.
    editor::WorkspaceBackground* workspace_background() const { return workspace_background_; }
    // The native file last opened or saved.
    const std::optional<QString>& path() const { return path_; }
    // That file's manifest revisionId, when known.
    const std::optional<QString>& saved_revision() const { return saved_revision_; }
    // Puts back a marker remembered before an install, so the file on disk still counts as the
    // last saved state.
    void set_saved_revision(const std::optional<QString>& revision) { saved_revision_ = revision; }
    bool dirty() const { return dirty_; }
    // Marks the manuscript changed or unchanged without an edit (the window's forwarder writes it).
    void set_dirty(bool dirty) { dirty_ = dirty; }
    // Raised on every accepted change and every install.
    long long generation() const { return generation_; }
    // The generation the last completed checkpoint holds.
    long long checkpoint_generation() const { return checkpoint_generation_; }
    // Raised by every write to what the notes column shows of this manuscript: the record's notes
    // and its review of reader comments (written through `notes_record()`), the notes' anchors and
    // the publishing findings (each write access below raises it), and every install or capture.
    // The column compares it on each keystroke instead of the rows themselves.
    long long notes_revision() const { return notes_revision_; }
    // The record, for a write to its notes or to the review of reader comments.
    model::ProjectRecord& notes_record();
    // Where each note of the record is anchored in the live document, by note id.
    const std::map<QString, QTextCursor>& note_cursors() const { return note_cursors_; }
    // The editor replaces the cursors of the notes a moved selection carries.
    std::map<QString, QTextCursor>& note_cursors() {
        notes_written();
        return note_cursors_;
    }
    // Filled by the publishing review; empty until it runs. A text edit clears the findings, a
    // settings-only change keeps them; installing a manuscript also drops the paused workflow.
    PublishingFindings& publishing() {
        notes_written();
        return publishing_;
    }
    const PublishingFindings& publishing() const { return publishing_; }
    // The beta review this manuscript was opened for from the author hub, while it lasts.
    std::optional<Json>& beta_review() { return beta_review_; }
    // The autosave checkpoint in flight; null when there is none.
    const Pending* pending() const { return pending_.get(); }
    bool closed() const { return closed_; }
    // The word count at install, and the current one.
    long long session_start() const { return session_start_; }
    // A new starting point of the writing session's goal.
    void set_session_start(long long count) { session_start_ = count; }
    long long word_count() const { return word_count_; }
    // The manuscript's word counts by paragraph, kept between counts.
    WordCounts& word_counts() { return word_counts_; }
    SessionStatus& save_status() { return save_status_; }
    const SessionStatus& save_status() const { return save_status_; }
    // Set while the session shows a stored revision read-only; every install clears it.
    std::optional<HistoricalVersion>& historical() { return historical_; }

    WorkerPool& io() { return *io_; }
    model::RecoveryStore& recovery() { return *recovery_; }
    model::RevisionHistory& history() { return *history_; }
    editor::PagedEditor* editor() const { return editor_; }
    // The crutch-word highlighter, made after the editor.
    CrutchHighlighter& crutch() const { return *crutch_; }
    // The writing-analysis overlays, made after the highlighter; null without the writing aids.
    SessionAnalysis* analysis() const { return analysis_; }
    // Follows the editor's document so that a snapshot reads only what changed.
    model::CaptureTracker& capture_tracker() const { return *capture_; }
    // The autosave's idle and maximum timers, the storage poll and the word count's timer.
    SessionTimers& timers() { return timers_; }

    // ---- the Format window ----
    // The session's Format window while it lives, and the one the author left for the manuscript
    // from a Review finding, to be shown again on the next entry to the author workspace. The
    // shell never names the window's class.
    QPointer<QMainWindow> formatter_window;
    QPointer<QMainWindow> formatter_review;

    // ---- find state ----
    // What the session last searched for, kept after its dialog closed for the next "Find Next";
    // cleared whenever a manuscript is installed. The scope is a live cursor on the document whose
    // selection bounds the search ("Selected text only"), absent for the whole manuscript.
    QString search_text;
    bool search_case = false;
    bool search_whole = false;
    std::optional<QTextCursor> search_scope;

    // ---- derived ----
    const model::ProjectRecord& project() const;
    bool read_only() const;
    // The file name of the path, else the manifest title.
    QString title() const;

    // ---- operations ----
    void update_status();
    // Tells the window what changed (the next refresh pass follows it) and emits `changed`.
    void report(Changes what);
    // Runs once: stops the timers, drains the storage worker, closes the history and the editor.
    void shutdown();
    // An accepted edit; false when ignored (read-only or closed).
    bool on_change();
    void count_words();
    // Hands the manuscript's id, word count and manuscript goal to the workspace background.
    void update_workspace_goal();
    // A fresh record captured from the live document, which also becomes the editor's record,
    // frozen so that it can go to a worker as it is. Only the paragraphs changed since the last
    // snapshot are read. Throws Error.
    model::RecordSnapshot snapshot();
    // Submits a recovery checkpoint when unsaved changes are not yet held by one, or the revision
    // history lacks them; false when nothing was submitted.
    bool autosave();
    // The storage worker's job: the recovery slot, then the revision history, which keeps the
    // record (pass an rvalue to hand it over without a copy). Throws Error.
    void checkpoint(model::ProjectRecord project, const std::optional<QString>& path);
    void poll_storage();
    // Save, or Save As; true when the file was written.
    bool save(bool save_as = false);
    // Asks about unsaved writing; true when the caller may replace or close the manuscript. After
    // Discard the recovery slot stays until the manuscript is replaced or the session shuts down,
    // so a caller that then stops (a cancelled dialog, a file that fails to open, a refusal) leaves
    // the unsaved text protected as before.
    bool confirm_changes();
    void install_project(model::ProjectRecord project, const std::optional<QString>& path,
                         bool recovered = false);
    // A book made here and never saved (a Word import, a merged book) put in place as unsaved
    // writing: no file, no saved revision, the change notified, and its first Revision History
    // version recorded once the capture tracker has read it.
    void install_unsaved(model::ProjectRecord project);
    // An earlier state of the open manuscript (a history version, a saved version) put in its
    // place as unsaved writing: installed at the same path as a recovered version with the
    // saved-revision marker kept, the change notified, and its recovery copy submitted to the
    // storage worker. The caller keeps the writing it replaces first. Throws Error; a failing
    // install leaves the editor as it was.
    void install_earlier_state(model::ProjectRecord project);
    // Puts `project`, whose blocks are the ones the last snapshot captured (a workflow changed only
    // its notes or settings), behind the live document: the document, its undo history and the
    // capture's shared blocks stay as they are. Each note without a live cursor gets the one
    // `cursor` gives it, if any (`cursor` may mark the note in the record).
    void adopt_record(model::ProjectRecord project, const std::function<std::optional<QTextCursor>(Json& note)>& cursor);
    // The book and edition identity of the open manuscript, agreed with its saved file and
    // committed to it on the storage worker (after the saves queued before it), then put into the
    // open manifest. Throws Error; the open manifest then stays as it was.
    model::BookIdentity ensure_identity();
    // Opens a manuscript (asking for a file without a name): true when one was installed, false
    // when it was refused, nullopt when nothing happened (cancelled, or reported as unreadable).
    // `dialog` names the file dialog asked: Open…, or Import Document… (Word documents first).
    enum class OpenDialog { open, import_word };
    std::optional<bool> open_file(const std::optional<QString>& filename = std::nullopt,
                                  const std::optional<model::ProjectRecord>& project = std::nullopt,
                                  OpenDialog dialog = OpenDialog::open);

signals:
    void changed();
    void replacing();
    void ending();

private:
    // Queues the current record as a version in Revision History, handed over frozen: the plain
    // record is made on the history's worker. Right after an install, once the capture tracker has
    // read the book, so that the frozen copy shares its blocks instead of copying them here.
    void record_version();
    void prime_step(double budget_ms);
    // Counts the installed book's words in steps; its count becomes the writing session's start.
    void count_step();
    void counted(qsizetype total);
    // Writes a recovery copy now, or once the capture tracker has read a book just installed.
    void autosave_when_read();
    // `install_project`; `saved` is the saved file's revisionId when the caller knows it, so that
    // the file is not read again for it.
    void install(model::ProjectRecord project, const std::optional<QString>& path, bool recovered,
                 const std::optional<std::optional<QString>>& saved);
    // Shows how the recovery copy stands, after the note of why the manuscript must be saved.
    void show_recovery_status(const QString& text);
    // Every write access to what the notes column shows: raises `notes_revision` and records a
    // notes change for the window's refresh.
    void notes_written();
    // Takes the state of a text box open on the page into its run of the captured record.
    void fold_open_text_box(model::ProjectRecord& record);

    MainWindow& window_;
    std::optional<QString> path_;
    std::optional<QString> saved_revision_;
    bool dirty_ = false;
    long long generation_ = 0;
    long long notes_revision_ = 0;
    long long checkpoint_generation_ = -1;
    std::map<QString, QTextCursor> note_cursors_;
    PublishingFindings publishing_;
    std::optional<Json> beta_review_;
    std::unique_ptr<Pending> pending_;
    // The repeating recovery copy: a tick that met a copy in flight starts the next one as soon
    // as that is collected; the history takes a version every `history_ms_`, and again after the
    // last change.
    bool copy_behind_ = false;
    bool history_behind_ = false;
    int history_ms_ = 30000;
    QElapsedTimer history_clock_;
    bool closed_ = false;
    long long session_start_ = 0;
    long long word_count_ = 0;
    WordCounts word_counts_;
    SessionStatus save_status_{*this};
    // Why the manuscript on screen still has to be saved (a recovered version, a copy that became
    // a book of its own), kept in front of the recovery copy's news until the next save.
    QString keep_note_;
    std::optional<HistoricalVersion> historical_;

    // Held by pointer so that the window's sources need not parse the storage headers; declared
    // in this order, the worker outlives the stores it writes.
    std::unique_ptr<WorkerPool> io_;
    std::unique_ptr<model::RecoveryStore> recovery_;
    std::unique_ptr<model::RevisionHistory> history_;
    editor::PagedEditor* editor_ = nullptr;
    std::unique_ptr<SessionEditorHost> editor_host_;
    std::unique_ptr<CrutchHighlighter> crutch_;
    SessionAnalysis* analysis_ = nullptr;  // owned by the editor
    std::shared_ptr<WorkspacePreferences> preferences_;
    editor::WorkspaceBackground* workspace_background_ = nullptr;
    std::unique_ptr<model::CaptureTracker> capture_;
    SessionTimers timers_;
    bool version_after_priming_ = false;
    bool autosave_after_priming_ = false;
    bool installing_ = false;
    // The installed book's words are being counted: its count is the writing session's start.
    bool counting_start_ = false;

    // The repeating timer's copy, which keeps the recovery slot within seconds of the text.
    void keep_recovery_current();
    bool write_recovery_copy(bool with_history);

    std::optional<bool> open_confirmed(const QString& filename, const std::optional<model::ProjectRecord>& given);
    // The record of a package file, read on a worker of its own. A long book's first part is shown
    // meanwhile, read-only with input held, the replaced book kept aside (`first_part_`) until the
    // install that follows appends the rest. Throws Error; the replaced book may then be aside.
    model::ProjectRecord read_book(const QString& filename);
    void show_first_part(model::ProjectRecord part);
    // Shows the book a first part replaced again as it stood, when the rest could not be read or
    // the opening stopped.
    void put_back_replaced();
    // Defined in shell/session_first_part.h.
    struct FirstPart;
    std::unique_ptr<FirstPart> first_part_;
    // Offers a copy of the file's backup after a failed open; true when it answered (`result`).
    bool offer_backup(const QString& filename, const QString& failure, std::optional<bool>& result);
    void rebuild_note_cursors();
    void report_failure(const QString& title, const QString& text, const QString& details = {});

    // Resolves the recovery slot `ident` when the author chose to discard the current state, once
    // that state is being replaced or closed; a failure leaves the slot for the next start.
    void clear_discarded(const QString& ident);

    // The generation the author chose to discard; a later change makes the choice void.
    std::optional<long long> discarded_generation_;
};

// The stored id of a paragraph of the live document; empty for one without.
QString block_id(const QTextBlock& block);
// The paragraphs of `document` by stored id; of a repeated id the first one. With `wanted`, only
// those ids are looked for, and the walk ends once all are found.
QHash<QString, QTextBlock> blocks_by_id(const QTextDocument& document,
                                        const std::optional<QSet<QString>>& wanted = std::nullopt);
// Where a stored note anchor is in the live document (a selection for a passage), or none when its
// paragraph is not among `blocks`.
std::optional<QTextCursor> anchor_cursor(QTextDocument& document, const QHash<QString, QTextBlock>& blocks,
                                         const Json& anchor);

// Empties the session's publishing notes, their passages and the "publishing_check" layer; the
// paused workflow stays.
void clear_findings(DocumentSession& session);


}  // namespace evrelle::shell
