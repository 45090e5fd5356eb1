// The steps after Review: Design with the live preview and Book Matter are built here; Ebook,
// Export and Book Review are the edition steps, reached through the seams below.
#include "format_workspace/ui/book_review_step.h"
#include "format_workspace/ui/edition_steps.h"
#include "format_workspace/ui/editions_step.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_window_jobs.h"
#include "format_workspace/ui/matter_manager.h"
#include "format_workspace/ui/review_step.h"
#include "format_workspace/ui/section_editor.h"
#include "publishing/print/print_layout.h"
#include "shell/document_session.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace evrelle::format_workspace {

// Each call of `page` adds the next step page, so the order of construction here decides the step
// numbers: Design, then Front & Back Matter, then whatever the edition steps add. Moving a block
// would renumber the pages that `SHOWN_ORDER` and the tab indexes rely on.
void FormatterWindow::build_step_screens() {
    Jobs& jobs = *jobs_;
    // The links look up their step when they are called, not when they are set, so a link may name
    // a step that is built later.
    jobs.links.loading = [this] { return loading_; };
    jobs.links.review_ready = [this] { return review_ready(); };
    jobs.links.refresh_matter = [this] { refresh_matter(); };
    jobs.links.refresh_overview = [this] {
        if (jobs_->review) jobs_->review->refresh_overview();
    };
    // A change of the manuscript clears `edition_id`, so this turns false until an edition is
    // shown again.
    jobs.links.export_shows_edition = [this] { return !jobs_->edition_id.isEmpty(); };
    jobs.design = std::make_unique<DesignStep>(*this, jobs.links);
    jobs.design->setup_screen(page(QStringLiteral("Design")));
    // The preview is handed the window's own `live_builder` slot, the one `poll` ticks and
    // `source_changed` and `retire` empty, so a builder in it can vanish between two calls.
    jobs.live = std::make_unique<LivePreview>(*this, jobs.links, jobs.live_builder);
    jobs.live->live_screen(workspace_);
    jobs.links.rerun_preflight = [this] { jobs_->run_preflight(*this); };
    // Unlike the review links, this one does not test its step, so it is set only once `live`
    // exists.
    jobs.links.rendering = [this]() -> const publishing::PrintLayout* { return jobs_->live->rendering(); };
    jobs.links.review_manuscript = [this](const QString& block_id) {
        if (jobs_->review) jobs_->review->review_manuscript(block_id);
    };
    jobs.links.author_bio = [this] { return saved_author_bio(session_.window()); };
    // The matter step gets a plain pointer to the live preview; `Jobs` owns both and declares
    // `matter` later, so it is destroyed first.
    jobs.matter = std::make_unique<MatterStep>(*this, jobs.links, jobs.live.get());
    jobs.matter->front_screen(page(QStringLiteral("Front & Back Matter")));
    jobs.matter->matter_manager->editor = [this](Json& record) {
        return edit_section_record(*this, jobs_->links, record);
    };
    jobs.design->fill_setup();
    jobs.matter->fill_front();

    jobs.edition_steps = std::make_unique<EditionSteps>(*this);
    jobs.edition_steps->build_screens();
    EditionsStep* editions = jobs.edition_steps->editions.get();
    connect(jobs.design->design_save, &QPushButton::clicked, this, [editions] { editions->update_selected_setup(); });
}

void FormatterWindow::save_design_forms() {
    if (jobs_->design) jobs_->design->save_setup();
    if (jobs_->matter) jobs_->matter->save_front();
}

void FormatterWindow::fill_design_forms() {
    if (jobs_->design) jobs_->design->fill_setup();
    if (jobs_->matter) jobs_->matter->fill_front();
}

void FormatterWindow::set_design_save_enabled(bool enabled) {
    if (jobs_->design && jobs_->design->design_save) jobs_->design->design_save->setEnabled(enabled);
}

void FormatterWindow::build_live_edition(const Json& edition) {
    if (jobs_->live) jobs_->live->build_edition(edition);
}

EditionJobs& FormatterWindow::edition_jobs() { return *jobs_; }

void FormatterWindow::run_preflight() { jobs_->run_preflight(*this); }

bool FormatterWindow::preflight_pending() const { return jobs_->preflight_pending(); }

// The seams without a null test, this one included, need `edition_steps` to be built already.
bool FormatterWindow::ensure_initial_edition() {
    return jobs_->edition_steps->editions->ensure_initial_edition() != nullptr;
}

void FormatterWindow::review_book() { jobs_->edition_steps->book_review->review_book(); }

void FormatterWindow::build_preview() { build_preview(true); }

// With `open_export` false and no edition selected, nothing is built and no message appears.
void FormatterWindow::build_preview(bool open_export) {
    ExportStep& exports = *jobs_->edition_steps->exports;
    if (open_export) exports.preview_full();
    else if (const Json* edition = jobs_->edition_steps->editions->selected_edition())
        exports.build_preview(*edition, true, false, false);
}

void FormatterWindow::finish_preview() { jobs_->edition_steps->exports->finish_preview(); }

// The step gets the window's debounce timer, which `source_changed` stops, so an edit also drops a
// build that is still waiting.
void FormatterWindow::schedule_live_preview() {
    if (jobs_->live) jobs_->live->schedule(live_timer_);
}

void FormatterWindow::start_live_preview() {
    if (jobs_->live) jobs_->live->build();
}

// `poll` has already emptied `live_builder` when it calls this, so the failure text comes as an
// argument.
void FormatterWindow::finish_live_preview(const QString& failure) {
    if (jobs_->live) jobs_->live->finish(failure);
}

void FormatterWindow::sync_pdf_button() { jobs_->edition_steps->exports->sync_pdf_button(); }

void FormatterWindow::clear_previews(bool at_once) {
    // The keystroke itself blanks every canvas: a page painted from pages of a layout about to
    // be dropped must not be shown meanwhile.
    if (!at_once) return;
    if (jobs_->live) jobs_->live->clear();
    if (jobs_->edition_steps) jobs_->edition_steps->clear_previews();
}

void FormatterWindow::refresh_editions() {
    if (jobs_->edition_steps) jobs_->edition_steps->editions->refresh_editions();
}

void FormatterWindow::refresh_matter() {
    if (jobs_->matter) jobs_->matter->matter_manager->refresh();
}

// `saved` runs only when the editor reports success; a missing matter step, a failed edit or an
// empty callback all end quietly.
void FormatterWindow::edit_section(const QString& section_id, std::function<void()> saved) {
    if (jobs_->matter && jobs_->matter->matter_manager->edit_by_id(section_id) && saved) saved();
}

void FormatterWindow::commit_matter() {
    if (jobs_->matter) jobs_->matter->matter_manager->commit();
}

// The qualified name reaches the free function; unqualified, it would find this member instead. An
// empty result leaves the Review page's earlier note in place.
void FormatterWindow::prepare_manuscript() {
    const QString applied = format_workspace::prepare_manuscript(*this);
    if (!applied.isEmpty() && jobs_->review) jobs_->review->applied_note = applied;
}

}  // namespace evrelle::format_workspace
