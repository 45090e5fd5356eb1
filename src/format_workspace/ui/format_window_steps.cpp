// The steps after Review: Design with the live preview and Book Matter are built here; the steps
// that need an edition stand in as empty pages, and what the frame asks of them does nothing yet,
// so they stay closed. Each step replaces its part of this file when it is built.
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_window_jobs.h"
#include "format_workspace/ui/matter_manager.h"
#include "format_workspace/ui/section_editor.h"
#include "publishing/print/print_layout.h"
#include "shell/document_session.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

namespace evrelle::format_workspace {

void FormatterWindow::build_step_screens() {
    Jobs& jobs = *jobs_;
    jobs.links.loading = [this] { return loading_; };
    jobs.links.review_ready = [this] { return review_ready(); };
    jobs.links.refresh_matter = [this] { refresh_matter(); };
    jobs.links.refresh_overview = [this] {
        if (jobs_->review) jobs_->review->refresh_overview();
    };
    jobs.links.export_shows_edition = [this] { return !edition_id_.isEmpty(); };
    jobs.design = std::make_unique<DesignStep>(*this, jobs.links);
    jobs.design->setup_screen(page(QStringLiteral("Design")));
    jobs.live = std::make_unique<LivePreview>(*this, jobs.links, jobs.live_builder);
    jobs.live->live_screen(workspace_);
    jobs.links.rerun_preflight = [this] { jobs_->run_preflight(*this); };
    jobs.links.rendering = [this]() -> const publishing::PrintLayout* { return jobs_->live->rendering(); };
    jobs.links.review_manuscript = [this](const QString& block_id) {
        if (jobs_->review) jobs_->review->review_manuscript(block_id);
    };
    jobs.links.author_bio = [this] { return saved_author_bio(session_.window()); };
    jobs.matter = std::make_unique<MatterStep>(*this, jobs.links, jobs.live.get());
    jobs.matter->front_screen(page(QStringLiteral("Front & Back Matter")));
    jobs.matter->matter_manager->editor = [this](Json& record) {
        return edit_section_record(*this, jobs_->links, record);
    };
    jobs.design->fill_setup();
    jobs.matter->fill_front();

    const char* const titles[] = {"Ebook", "Export", "Book Review"};
    for (const char* title : titles) {
        QVBoxLayout* layout = page(QString::fromUtf8(title));
        layout->addWidget(text(QString::fromUtf8(title), QStringLiteral("screenTitle")));
        layout->addStretch();
    }
}

bool FormatterWindow::ensure_initial_edition() { return !selected_edition_.isEmpty(); }

void FormatterWindow::review_book() {}

void FormatterWindow::build_preview() { build_preview(false); }

void FormatterWindow::build_preview(bool open_export) { (void)open_export; }

void FormatterWindow::finish_preview() {}

void FormatterWindow::schedule_live_preview() {
    if (jobs_->live) jobs_->live->schedule(live_timer_);
}

void FormatterWindow::start_live_preview() {
    if (jobs_->live) jobs_->live->build();
}

void FormatterWindow::finish_live_preview(const QString& failure) {
    if (jobs_->live) jobs_->live->finish(failure);
}

void FormatterWindow::sync_pdf_button() {}

void FormatterWindow::clear_previews(bool at_once) {
    if (at_once && jobs_->live) jobs_->live->clear();
}

void FormatterWindow::refresh_editions() {}

void FormatterWindow::refresh_matter() {
    if (jobs_->matter) jobs_->matter->matter_manager->refresh();
}

void FormatterWindow::edit_section(const QString& section_id, std::function<void()> saved) {
    if (jobs_->matter && jobs_->matter->matter_manager->edit_by_id(section_id) && saved) saved();
}

void FormatterWindow::commit_matter() {
    if (jobs_->matter) jobs_->matter->matter_manager->commit();
}

void FormatterWindow::prepare_manuscript() {}

}  // namespace evrelle::format_workspace
