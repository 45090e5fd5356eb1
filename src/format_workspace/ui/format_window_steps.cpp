// The window's side of its later steps. Design and Book Matter still stand in as empty pages;
// Ebook, Export and Book Review are the edition steps, reached through the seams below.
#include "format_workspace/ui/book_review_step.h"
#include "format_workspace/ui/edition_steps.h"
#include "format_workspace/ui/editions_step.h"
#include "format_workspace/ui/export_step.h"
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_window_jobs.h"

#include <QBoxLayout>
#include <QLabel>

namespace evrelle::format_workspace {

void FormatterWindow::build_step_screens() {
    const char* const titles[] = {"Design", "Front & Back Matter"};
    for (const char* title : titles) {
        QVBoxLayout* layout = page(QString::fromUtf8(title));
        layout->addWidget(text(QString::fromUtf8(title), QStringLiteral("screenTitle")));
        layout->addStretch();
    }
    jobs_->edition_steps = std::make_unique<EditionSteps>(*this);
    jobs_->edition_steps->build_screens();
}

EditionJobs& FormatterWindow::edition_jobs() { return *jobs_; }

void FormatterWindow::run_preflight() { jobs_->run_preflight(*this); }

bool FormatterWindow::preflight_pending() const { return jobs_->preflight_pending(); }

bool FormatterWindow::ensure_initial_edition() {
    return jobs_->edition_steps->editions->ensure_initial_edition() != nullptr;
}

void FormatterWindow::review_book() { jobs_->edition_steps->book_review->review_book(); }

void FormatterWindow::build_preview() { build_preview(true); }

void FormatterWindow::build_preview(bool open_export) {
    ExportStep& exports = *jobs_->edition_steps->exports;
    if (open_export) exports.preview_full();
    else if (const Json* edition = jobs_->edition_steps->editions->selected_edition())
        exports.build_preview(*edition, true, false, false);
}

void FormatterWindow::finish_preview() { jobs_->edition_steps->exports->finish_preview(); }

void FormatterWindow::schedule_live_preview() {}

void FormatterWindow::start_live_preview() {}

void FormatterWindow::finish_live_preview(const QString& failure) { (void)failure; }

void FormatterWindow::sync_pdf_button() { jobs_->edition_steps->exports->sync_pdf_button(); }

void FormatterWindow::clear_previews(bool at_once) {
    // The keystroke itself blanks every canvas: a page painted from pages of a layout about to
    // be dropped must not be shown meanwhile.
    if (at_once && jobs_->edition_steps) jobs_->edition_steps->clear_previews();
}

void FormatterWindow::refresh_editions() {
    if (jobs_->edition_steps) jobs_->edition_steps->editions->refresh_editions();
}

void FormatterWindow::refresh_matter() {}

void FormatterWindow::prepare_manuscript() { format_workspace::prepare_manuscript(*this); }

}  // namespace evrelle::format_workspace
