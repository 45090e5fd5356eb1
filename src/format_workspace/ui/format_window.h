#pragma once
// The Format window: one modeless window per document session in which the author turns the
// manuscript into print and ebook editions in six steps, without changing its text. It holds the
// working Format record (`data`), writes it into the manuscript only through `persist`, collects
// worker results and steps the page generators from one 20 ms poll, and follows every change of
// the manuscript. The steps' own screens hang off it.
#include "common/json.h"
#include "format_workspace/ui/edition_host.h"

#include <QMainWindow>
#include <QString>
#include <exception>
#include <memory>
#include <set>

class QAction;
class QBoxLayout;
class QEvent;
class QLabel;
class QSplitter;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace evrelle::format_workspace {

class FormatChrome;
class FormatFooterNavigation;
class FormatStepIndicator;
class ReviewStatusLabel;
class ReviewStep;

class FormatterWindow : public QMainWindow, public EditionHost {
    Q_OBJECT
public:
    // The page generators' share of the interface thread: 8 ms of every 13, the same share as
    // the toolkit's 12 of 20, in shorter slices, so a keystroke that lands as one starts waits
    // less for it.
    static constexpr int POLL_MS = 13;
    static constexpr int SLICE_MS = 8;
    static constexpr int LIVE_DEBOUNCE_MS = 180;
    static constexpr int CATALOG_DEBOUNCE_MS = 250;
    // Step numbers are page numbers; this is the order they are shown and walked in.
    static constexpr int SHOWN_ORDER[6] = {1, 2, 3, 4, 6, 5};

    // Builds the window over the session's manuscript; throws Error when the stored Format record
    // cannot be used (the record stays as it is).
    explicit FormatterWindow(shell::DocumentSession& session);
    ~FormatterWindow() override;

    // ---- the step flow ----
    // Adds a scrolling page titled `title` as the next step page and gives its layout.
    QVBoxLayout* page(const QString& title) override;
    bool available(int step) const;
    void update_workflow() override;
    void navigate_step(int step) override;
    void workflow_back();
    void workflow_forward() override;
    int current_step() const;
    // The step to show after the first check: the stored `currentStep` when it is 1 to 6.
    int resume_step() const { return resume_step_; }

    // ---- the record, the header and the catalog ----
    void persist() override;
    void refresh_header_state();
    void register_format_project();
    // Marks the book's record in the hub formatted once an edition is built.
    void show_built_in_hub();

    // ---- work in progress ----
    void poll();
    void start_poll() override;
    void source_changed();
    void error(const QString& text) override;
    void error(const std::exception& failure);
    // Stops every job, forgets the window on its session, closes it and schedules its deletion.
    // Invokable by name, so the hub's account purge retires a session's window without naming it.
    Q_INVOKABLE void retire();

    // The edition the edition list has selected; empty for none.
    const QString& selected_edition() const override { return selected_edition_; }
    void select_edition(const QString& id) override;

    // ---- what the Review step and the other steps share ----
    shell::DocumentSession& session() override { return session_; }
    Json& data() override { return data_; }
    std::optional<publishing::Book>& book() override;
    model::ExtraEntries& resources() override;
    int source_generation() const override { return source_generation_; }
    bool retired() const override { return retired_; }
    std::set<int>& completed_steps() override { return completed_steps_; }
    bool edition_building() const override;
    bool edition_selected() const override { return !selected_edition_.isEmpty(); }
    void set_status(const QString& text) override;
    shell::Prompts& prompts() override;
    QWidget* widget() override { return this; }
    QTabWidget* tabs() override { return tabs_; }
    FormatChrome& chrome() override { return *chrome_; }
    // The chrome as the author sees it now: inside the Review page while it is current, else in
    // the window's frame.
    QWidget* header() const;
    FormatStepIndicator* steps() const;
    ReviewStatusLabel* status() const;
    FormatFooterNavigation* footer() const;
    QSplitter* workspace() const { return workspace_; }
    QTimer* timer() const { return timer_; }
    QLabel* cover_label() const;
    QLabel* title_label() const;
    void leave_for_manuscript() override;

    // ---- the steps' seams: each does nothing until its step is built ----
    // Selects the first edition or makes "First Edition"; false when there is none to select.
    bool ensure_initial_edition();
    void review_book();
    // Builds the selected edition's preview; `open_export` opens the Export page when done.
    void build_preview() override;
    void build_preview(bool open_export);
    void finish_preview();
    void schedule_live_preview() override;
    // The Export page's PDF button follows whether its preview shows an edition.
    void sync_pdf_button();
    // A manuscript edit: the live canvas, the Export preview and the Book Review canvases go
    // blank; `at_once` is the part the keystroke itself needs (the live canvas and the PDF button).
    void clear_previews(bool at_once);
    void refresh_editions() override;
    void refresh_matter() override;
    void edit_section(const QString& section_id, std::function<void()> saved) override;
    void commit_matter() override;
    void prepare_manuscript() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // `available` with the readiness of the review already known: the step flow asks it of every
    // step at once.
    bool available(int step, bool ready) const;
    struct Jobs;

    // The live preview's debounce ran out: its build starts.
    void start_live_preview();
    // The live build ended; an empty `failure` for success.
    void finish_live_preview(const QString& failure);

    void build_pages();
    void preflight_screen();
    void build_step_screens();
    void connect_signals();
    void step_changed(int index);
    // What a change of the manuscript needs beyond the guards: on the turn after the window's pass.
    void finish_source_change();
    void settle_edits() override;
    void after_refresh();
    void show_cover();
    // What the edition steps ask of the window beyond the Review step's questions.
    bool preflight_pending() const override;
    bool review_ready() const override;
    bool loading() const override { return loading_; }
    Json& loaded_book_choices() override { return loaded_book_choices_; }
    EditionJobs& edition_jobs() override;
    void run_preflight() override;
    void save_design_forms() override;
    void fill_design_forms() override;
    void set_design_save_enabled(bool enabled) override;
    void build_live_edition(const Json& edition) override;

    shell::DocumentSession& session_;
    Json data_;
    Json loaded_book_choices_ = Json::object();
    int resume_step_ = 1;
    std::unique_ptr<Jobs> jobs_;
    int source_generation_ = 0;
    std::set<int> completed_steps_;
    bool retired_ = false;
    bool loading_ = true;
    bool source_stale_ = false;
    QString selected_edition_;
    QString shown_cover_;
    bool cover_shown_ = false;

    QAction* save_action_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* live_timer_ = nullptr;
    QTimer* catalog_timer_ = nullptr;
    QTimer* settle_timer_ = nullptr;
    QTimer* registration_timer_ = nullptr;
    QBoxLayout* format_outer_ = nullptr;
    std::unique_ptr<FormatChrome> chrome_;
    // Set once the frame stands: the step flow has nothing to show before.
    bool framed_ = false;
    QSplitter* workspace_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace evrelle::format_workspace
