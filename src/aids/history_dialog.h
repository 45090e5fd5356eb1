#pragma once

#include "aids/engine/revision_compare.h"
#include "aids/history_browser.h"
#include "common/workers.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/history_store.h"

#include <QDateTime>
#include <QDialog>
#include <QFuture>
#include <QTimer>
#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextDocument;
class QWidget;

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}

namespace evrelle::aids {

// What the dialog asks the author; tests answer instead of a person.
struct HistoryDialogOptions {
    // The local time the timeline's "Today" and "Yesterday" are counted from.
    std::function<QDateTime()> now;
    // A Yes/No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
    // A line (or, with `multiline`, a text) the author enters; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QString& text, bool multiline)>
        ask_text;
    // Runs the "Stored History" dialog; tests drive it instead of the author. Empty: modal.
    std::function<void(QDialog& dialog)> storage_shown;
    // Shows a restore failure.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> report;
};

// Opens the revision history of the window's active manuscript, modal; warns instead when the
// manuscript has no history store.
void open_history(shell::MainWindow& window, HistoryDialogOptions options = {});

// "Revision History": the timeline of stored versions with the current writing on top, a
// read-only preview with its notes, inline and side-by-side comparisons with navigation by change
// and by section, milestones, deleting, restoring and the stored history of every manuscript.
// Store access and comparisons run on one "pagora-comparison" worker, a restore's reading and
// writing on the session's storage worker; both are collected by a 60 ms poll.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* WORKER_NAME = "pagora-comparison";

    explicit HistoryDialog(shell::MainWindow& window, HistoryDialogOptions options = {});
    ~HistoryDialog() override;

    // ---- the controls ----
    void compare_current();
    void compare_previous();
    void select_comparison();
    void name_version();
    void restore();
    void delete_version();
    void manage_storage();
    void switch_mode(int mode);
    void navigate(int step);
    void jump_section(int index);
    void jump_note(QListWidgetItem* item);
    void preview_version(int row);
    void refresh();
    void done(int result) override;

    // ---- what the dialog shows ----
    QLabel* message() const { return message_; }
    QListWidget* timeline() const { return timeline_; }
    QListWidget* notes() const { return notes_; }
    QTextBrowser* preview() const { return preview_; }
    QTextBrowser* earlier_browser() const { return earlier_; }
    QTextBrowser* later_browser() const { return later_; }
    QWidget* side_panel() const { return side_; }
    QComboBox* mode_choice() const { return mode_; }
    QComboBox* section_choice() const { return sections_; }
    QLabel* position() const { return position_; }
    QPushButton* compare_previous_button() const { return compare_previous_; }
    const std::vector<model::HistoryVersion>& records() const { return records_; }
    const std::optional<Comparison>& result() const { return result_; }
    // Whether every submitted job has been collected.
    bool idle() const { return jobs_.empty() && !recorded_; }
    // How many comparisons the worker computed rather than took from its cache.
    int computed_comparisons() const { return comparisons_->computed.load(); }

private:
    using Completion = std::function<void(std::any)>;
    struct Job {
        QFuture<std::any> future;
        Completion done;
    };

    void build();
    void submit(std::function<std::any()> work, Completion done);
    void poll();
    void fill_timeline();
    void show_records(std::vector<model::HistoryVersion> records);
    // The list read again once the workers recorded what they had: the chosen version stays chosen.
    void update_records(std::vector<model::HistoryVersion> records);
    // The documents shown arrive made on the worker; these take them over.
    void show_preview(QTextDocument* document, Json notes, std::vector<Json> block_ids);
    using CacheKey = std::pair<QString, QString>;  // the older version's id, the newer's or CURRENT
    void begin_compare(const model::HistoryVersion& older, const std::optional<model::HistoryVersion>& newer);
    void show_comparison(const CacheKey& key, Comparison result, QTextDocument* page);
    // Has the worker make the comparison's earlier and later pages for the side-by-side browsers,
    // unless they hold them already.
    void show_sides();
    std::optional<model::HistoryVersion> chosen() const;
    QString warning_suffix() const;
    void set_mode_quietly(int mode);
    // Enables the buttons that can act on the row chosen; the others say why they cannot.
    void update_buttons();

    shell::MainWindow& window_;
    shell::DocumentSession& session_;
    HistoryDialogOptions options_;
    model::HistoryStore* store_;
    QString ident_;
    // The writing open now, frozen as the dialog opened. Its plain record costs the whole book, so
    // the worker makes it when a job first needs it; only the worker touches it.
    struct Current {
        model::RecordSnapshot snapshot;
        std::optional<model::ProjectRecord> record;
        const model::ProjectRecord& get();
    };
    std::shared_ptr<Current> current_;
    std::vector<model::HistoryVersion> records_;
    std::optional<model::HistoryVersion> selected_for_compare_;
    std::optional<Comparison> result_;
    std::optional<CacheKey> compared_;  // what `result_` compares
    // The comparison whose earlier and later pages the side-by-side browsers hold or await.
    std::optional<CacheKey> sides_;
    QString summary_;  // the comparison's summary, shown again once the side pages are made
    // The row of each change, in order.
    std::vector<int> change_rows_;
    int change_ = -1;
    // What a note of the previewed version needs to find its paragraph: the notes and the blocks'
    // ids in order (not the whole record, which would stay in memory while the dialog is open).
    Json preview_notes_;
    std::vector<Json> preview_block_ids_;

    // The last few comparisons and what they are made from; touched only on the worker (the count
    // aside).
    static constexpr const char* CURRENT = "current";
    struct Comparisons {
        model::HistoryStore* store = nullptr;
        QString ident;
        std::shared_ptr<Current> current;
        std::map<CacheKey, Comparison> cache;
        std::atomic<int> computed{0};  // computed rather than taken from the cache
        // The comparison of `key`, from the cache or read and computed.
        const Comparison& get(const CacheKey& key);
    };
    std::shared_ptr<Comparisons> comparisons_ = std::make_shared<Comparisons>();
    // Cleared when the dialog closes: jobs not yet started then do nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::deque<Job> jobs_;
    // While a restore is prepared on the session's storage worker: a second one waits for it.
    bool restoring_ = false;
    // The list read again once the storage and history workers recorded what they had.
    std::optional<QFuture<std::vector<model::HistoryVersion>>> recorded_;
    QTimer timer_;

    QLabel* message_ = nullptr;
    QListWidget* timeline_ = nullptr;
    HistoryBrowser* preview_ = nullptr;
    QWidget* side_ = nullptr;
    HistoryBrowser* earlier_ = nullptr;
    HistoryBrowser* later_ = nullptr;
    QListWidget* notes_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* sections_ = nullptr;
    QLabel* position_ = nullptr;
    QPushButton* compare_current_ = nullptr;
    QPushButton* compare_previous_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* delete_ = nullptr;

    WorkerPool pool_{QString::fromLatin1(WORKER_NAME), 1};  // last: stops before the rest goes
};

// The two lines of a version's timeline row, joined by a line feed. `older_words` is the word
// count of the next older version, absent for the oldest.
QString timeline_text(const model::HistoryVersion& version, bool oldest, std::optional<qint64> older_words,
                      const QDate& today);

}  // namespace evrelle::aids
