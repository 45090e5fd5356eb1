// The steps after Review stand in here as empty pages, and what the frame asks of them does
// nothing yet, so the steps that need an edition stay closed. Each step replaces its part of this
// file when it is built.
#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/format_window.h"
#include "format_workspace/ui/format_window_jobs.h"

#include <QBoxLayout>
#include <QLabel>

namespace evrelle::format_workspace {

void FormatterWindow::build_step_screens() {
    const char* const titles[] = {"Design", "Front & Back Matter", "Ebook", "Export", "Book Review"};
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

void FormatterWindow::schedule_live_preview() {}

void FormatterWindow::start_live_preview() {}

void FormatterWindow::finish_live_preview(const QString& failure) { (void)failure; }

void FormatterWindow::sync_pdf_button() {}

void FormatterWindow::clear_previews(bool at_once) { (void)at_once; }

void FormatterWindow::refresh_editions() {}

void FormatterWindow::refresh_matter() {}

void FormatterWindow::prepare_manuscript() {}

}  // namespace evrelle::format_workspace
