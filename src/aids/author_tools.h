#pragma once

#include "aids/engine/analysis.h"
#include "common/registry.h"
#include "common/workers.h"
#include "model/record/project.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

namespace evrelle::editor {
class PagedEditor;
}

namespace evrelle::shell {
class DocumentSession;
class MainWindow;
}

namespace evrelle::aids {

class AnalysisOverlays;
class PersistentCheckMenu;

// One open report and its reading of the manuscript it was opened on.
struct ReportJob {
    QPointer<QDialog> dialog;
    QLabel* summary = nullptr;
    QListWidget* list = nullptr;
    QPushButton* next = nullptr;  // null in the Dialogue Tag Review
    QPushButton* refresh = nullptr;
    QPointer<shell::DocumentSession> session;
    bool dialogue = false;
    std::optional<QFuture<Statistics>> future;
    std::optional<Statistics> result;
    long long generation = 0;
    QTextBlock block;
    std::vector<ParagraphSample> paragraphs;
    bool collecting = false;
    bool stale = false;
};

// The window's Author Tools: the "&Author Tools" menu with the analysis layers, their
// sensitivity and learning, the crutch-word switch, the context-menu section for an observation,
// the two whole-manuscript reports, the goals and saved-versions dialogs and the entry points to
// the account and the author workspace. Every command acts on the window's active session. A Qt
// child of the window, made once while the window is built.
class AuthorTools : public QObject {
    Q_OBJECT
public:
    static constexpr const char* WORKER = "pagora-reports";
    static constexpr int POLL_MS = 60;
    static constexpr int BLOCKS_PER_TICK = 80;
    static constexpr const char* ACCESS_READY_TIP = "Open the Evrelle Author workspace";
    static constexpr const char* ACCESS_MISSING_TIP =
        "Log in, verify your email, and accept the terms to access Author.";

    explicit AuthorTools(shell::MainWindow& window);
    ~AuthorTools() override;

    shell::MainWindow& window() const { return window_; }
    // The one report worker; the author hub's login restore at start uses it too.
    WorkerPool& pool() { return pool_; }
    QTimer& timer() { return timer_; }
    const std::vector<std::unique_ptr<ReportJob>>& reports() const { return reports_; }
    // The active session's overlays; null without the writing aids.
    AnalysisOverlays* analysis() const;

    // ---- the menu ----
    PersistentCheckMenu* menu = nullptr;
    QAction* login_action = nullptr;
    QAction* beta_read_action = nullptr;
    QAction* format_book_action = nullptr;
    QAction* crutch_action = nullptr;
    std::map<QString, QAction*> actions;  // by analysis layer
    QMenu* sensitivity_menu = nullptr;
    QActionGroup* sensitivity_group = nullptr;
    std::map<QString, QAction*> sensitivity_actions;

    // ---- commands ----
    void show_account();
    void open_format();
    void open_beta();
    // Enables the Author entry points and sets their tool tips for the account's readiness.
    void set_author_access(bool ready);
    void toggle(const QString& layer, bool on);
    void set_sensitivity(const QString& value);
    void reset_learning();
    void toggle_crutch(bool on);
    void sync();
    void project_changed();
    // The context-menu section for the observation at a document position of `editor`; false
    // when it added nothing.
    bool add_context_actions(QMenu& menu, editor::PagedEditor& editor, int position);

    // ---- reports ----
    ReportJob* report(bool dialogue = false);
    void start_report(ReportJob& job);
    void poll_reports();
    void next_occurrence(ReportJob& job);
    // Stops the poll and the worker without waiting for a running computation.
    void close();

    // ---- goals and saved versions (nothing on a read-only pane) ----
    void goals();
    // The new record, or none on a read-only pane. Throws Error, changing nothing.
    std::optional<model::ProjectRecord> create_snapshot(const QString& name, const QString& description);
    // False on a read-only pane. Throws Error, changing nothing in the open manuscript.
    bool restore_snapshot(const QString& ident);
    void snapshot_dialog();

private:
    void build_menu();
    bool editable() const;
    void show_result(ReportJob& job);

    shell::MainWindow& window_;
    WorkerPool pool_{QString::fromLatin1(WORKER), 1};
    std::vector<std::unique_ptr<ReportJob>> reports_;
    QTimer timer_;
    bool closed_ = false;
};

// The window's Author Tools; null before they are built or without the writing aids.
AuthorTools* author_tools(const shell::MainWindow& window);

// Fills the window's chrome hooks for the Author Tools.
void install_author_tools(Registry& registry);

}  // namespace evrelle::aids
