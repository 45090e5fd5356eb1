#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_window_jobs.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTabWidget>

namespace evrelle::format_workspace {

// The Review page until the Review step is wired in: its title and nothing the author can act on.
void FormatterWindow::Jobs::build_review(FormatterWindow& window) {
    QVBoxLayout* layout = window.page(QStringLiteral("Review"));
    layout->addWidget(text(QStringLiteral("Review"), QStringLiteral("screenTitle")));
    layout->addStretch();
    review_page = window.tabs()->widget(1);
}

void FormatterWindow::Jobs::run_preflight(FormatterWindow&) {}

bool FormatterWindow::Jobs::preflight_pending() const { return false; }

void FormatterWindow::Jobs::poll_preflight(FormatterWindow&) {}

void FormatterWindow::Jobs::cancel_preflight() {}

// A current book with nothing blocking and nothing the author still has to look at.
bool FormatterWindow::Jobs::review_ready(const FormatterWindow&) const {
    if (!book || publishing::blocked(*book)) return false;
    for (const publishing::Issue& issue : book->issues)
        if (issue.severity != QLatin1String("INFO") && publishing::finding_category(issue) != QLatin1String("auto_fixable"))
            return false;
    return true;
}

void FormatterWindow::Jobs::sync_review_layout(FormatterWindow&, bool) {}

void FormatterWindow::Jobs::source_changed(FormatterWindow&) {}

}  // namespace evrelle::format_workspace
