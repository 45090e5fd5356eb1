// The window's side of its Review page: the page is the Review step's, and so is the check it runs;
// the window only hands them its poll and its readiness questions.
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_window_jobs.h"
#include "format_workspace/ui/review_step.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTabWidget>

namespace evrelle::format_workspace {

void FormatterWindow::Jobs::build_review(FormatterWindow& window) {
    review = std::make_unique<ReviewStep>(window, &window);
    review->build_review(window.page(QStringLiteral("Review")));
}

void FormatterWindow::Jobs::run_preflight(FormatterWindow&) { review->run_preflight(); }

bool FormatterWindow::Jobs::preflight_pending() const { return review && review->pending(); }

void FormatterWindow::Jobs::poll_preflight(FormatterWindow&) {
    if (review) review->poll();
}

void FormatterWindow::Jobs::cancel_preflight() {
    if (review) review->cancel();
}

bool FormatterWindow::Jobs::review_ready(const FormatterWindow&) const { return review && review->review_ready(); }

void FormatterWindow::Jobs::sync_review_layout(FormatterWindow&, bool) {
    if (review) review->sync_review_layout();
}

void FormatterWindow::Jobs::source_changed(FormatterWindow&) {
    if (review && review->continue_button) review->continue_button->setEnabled(false);
}

}  // namespace evrelle::format_workspace
