// The Author Tools' two reports: the dialog, reading the manuscript a slice at a time on the
// interface thread, the statistics on the report worker, and Next occurrence.
#include "aids/author_texts.h"
#include "aids/author_tools.h"
#include "aids/paragraph_data.h"
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/split_view.h"
#include "theme/author_theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::aids {

namespace {

// The names after # are the object names given in report(). Only the Next occurrence button is
// named reportPrimary, so the dialogue report has no button in that colour.
constexpr const char* REPORT_STYLE = R"(
QDialog { background: #f8f5f1; }
QLabel#reportHeading { font-size: 22px; font-weight: bold; color: #252525; }
QLabel#reportSubtitle, QLabel#reportHint { font-size: 12px; color: #6f6963; }
QLabel#reportSummary { background: white; border: 1px solid #ddd7d1; border-radius: 10px; padding: 12px; }
QListWidget { background: white; border: 1px solid #d7d1cb; border-radius: 8px; }
QListWidget::item:selected { background: #f4e7dc; color: #252525; }
QPushButton { background: white; border: 1px solid #d3cdc7; border-radius: 6px; min-height: 34px; padding: 0 14px; }
QPushButton:hover { background: #efebe7; }
QPushButton#reportPrimary { background: #e66f28; border: 1px solid #d85f18; color: white; font-weight: bold; }
QPushButton#reportPrimary:hover { background: #d96520; }
QPushButton:disabled, QPushButton#reportPrimary:disabled { background: #f1eeeb; border-color: #e3ded9; color: #aaa39c; }
)";

// Plain text matters because the summary label later shows error messages and report texts; a
// QLabel left to decide for itself could read something like <b> in them as markup. The label has
// no parent until a layout takes it.
QLabel* named_label(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Opens a report window, lists its job in reports_ and prepares the reading, which poll_reports
// then carries out. The returned job belongs to reports_ and is gone once its dialog is found
// closed. Null means that the tools are closed or that there is no open session.
ReportJob* AuthorTools::report(bool dialogue) {
    shell::DocumentSession* session = window_.active_session();
    if (closed_ || !session || session->closed()) return nullptr;
    auto job = std::make_unique<ReportJob>();
    job->session = session;
    job->dialogue = dialogue;

    const QString title = dialogue ? QStringLiteral("Dialogue Tag Review") : QStringLiteral("Writing Statistics");
    auto* dialog = new QDialog(&window_);
    // Closing deletes the dialog and with it the job's labels, list and buttons, so poll_reports
    // tests the dialog before it touches any of them.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setMinimumSize(560, 500);
    dialog->resize(620, 620);
    dialog->setStyleSheet(QString::fromLatin1(REPORT_STYLE));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(named_label(title, "reportHeading"));
    layout->addWidget(named_label(
        dialogue ? QStringLiteral("Review dialogue-tag patterns across the manuscript without treating frequency as "
                                  "an error.")
                 : QStringLiteral("A manuscript-level view of length, sentence patterns, paragraphs, pages, and "
                                  "frequently used words."),
        "reportSubtitle"));
    job->summary = named_label(QStringLiteral("Reading manuscript… You can keep writing."), "reportSummary");
    layout->addWidget(job->summary);
    layout->addWidget(named_label(
        dialogue ? QStringLiteral("Candidate tag words across the manuscript. Uses outside dialogue may be included; "
                                  "frequency is not an error.")
                 : QStringLiteral("Word frequency · common function words excluded. Select a word, then choose Next "
                                  "occurrence."),
        "reportHint"));
    job->list = new QListWidget;
    layout->addWidget(job->list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The dialogue report has no such button, which is why other code tests job.next before using
    // it.
    if (!dialogue) {
        job->next = new QPushButton(QStringLiteral("Next occurrence"));
        job->next->setObjectName(QStringLiteral("reportPrimary"));
        job->next->setEnabled(false);
        buttons->addWidget(job->next);
    }
    job->refresh = new QPushButton(QStringLiteral("Refresh analysis"));
    buttons->addWidget(job->refresh);
    auto* close_button = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    workspace::author_theme::apply_workflow_theme(dialog);
    job->dialog = dialog;

    // The list holds the jobs by pointer, so this address stays valid for the button handlers when
    // reports_ grows or other jobs are removed.
    ReportJob* raw = job.get();
    connect(close_button, &QPushButton::clicked, dialog, &QDialog::close);
    connect(job->refresh, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Author Tools"), [this, raw] { start_report(*raw); }));
    if (job->next)
        connect(job->next, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Author Tools"), [this, raw] { next_occurrence(*raw); }));
    // A report reads one manuscript: it goes when that one ends or is replaced.
    connect(session, &shell::DocumentSession::ending, dialog, &QDialog::close);
    connect(session, &shell::DocumentSession::replacing, dialog, &QDialog::close);
    reports_.push_back(std::move(job));
    // The dialog has to be visible before the next poll, which drops jobs whose dialog is not.
    dialog->show();
    start_report(*raw);
    return raw;
}

// Only resets the job and its labels; the blocks are read later by poll_reports. A call during
// reading or calculation does nothing, so a job never has two computations at once.
void AuthorTools::start_report(ReportJob& job) {
    if (job.collecting || job.future || !job.session || job.session->closed()) return;
    // Taken together with the first block, so that any later change of the text shows up as a
    // different generation.
    job.generation = job.session->generation();
    job.block = job.session->editor()->core().document()->firstBlock();
    job.paragraphs.clear();
    // Without a result next_occurrence does nothing, so the old positions cannot be used during
    // the new reading.
    job.result.reset();
    job.collecting = true;
    job.stale = false;
    if (job.next) job.next->setEnabled(false);
    job.refresh->setEnabled(false);
    job.summary->setText(QStringLiteral("Reading manuscript…"));
}

// Moves each report on by one step: removes it if closed, marks it stale if its text changed,
// reads another slice of blocks, or takes in a finished result. Reading in slices keeps the
// interface responsive during a long manuscript.
void AuthorTools::poll_reports() {
    // Jobs may go while others are read, so the list is walked by index.
    for (std::size_t index = 0; index < reports_.size();) {
        ReportJob& job = *reports_[index];
        // The dialog is hidden at once but deleted only later, so the visibility test below
        // already catches it in this pass.
        if ((!job.session || job.session->closed()) && job.dialog) job.dialog->close();
        if (!job.dialog || !job.dialog->isVisible()) {
            // The next job moves into this place, so the index stays as it is.
            reports_.erase(reports_.begin() + std::ptrdiff_t(index));
            continue;
        }
        // Raised before the work below, so that leaving it early still goes on to the next job.
        ++index;
        shell::DocumentSession& session = *job.session;
        // Has to come before the reading: the stored block belongs to the old state of the text.
        // The stale mark lets this run once per change, until Refresh clears it.
        if (!job.stale && session.generation() != job.generation) {
            // Two versions of the text never mix: the reading stops until Refresh.
            job.stale = true;
            job.collecting = false;
            job.paragraphs.clear();
            job.result.reset();
            if (job.next) job.next->setEnabled(false);
            // While a calculation still runs, Refresh stays disabled; it is enabled when that
            // calculation has been taken in.
            job.refresh->setEnabled(!job.future);
            job.summary->setText(
                QStringLiteral("The manuscript changed. Refresh for current statistics and word locations."));
        }
        if (job.collecting) {
            // A manuscript of two and a half times BLOCKS_PER_TICK blocks is read in three calls,
            // and the third one also submits it.
            for (int read = 0; read < BLOCKS_PER_TICK && job.block.isValid(); ++read) {
                job.paragraphs.push_back(paragraph_data(job.block));
                job.block = job.block.next();
            }
            if (!job.block.isValid()) {
                job.collecting = false;
                job.summary->setText(QStringLiteral("Calculating…"));
                try {
                    // The samples are moved into the task, so the worker shares no data with the
                    // document being edited. If the pool refuses the task, Refresh is enabled
                    // again for another try.
                    job.future = pool_.submit([samples = std::move(job.paragraphs)] { return statistics(samples); });
                } catch (const std::exception& error) {
                    job.summary->setText(QStringLiteral("Analysis unavailable: ") + error_text(error));
                    job.refresh->setEnabled(true);
                }
                job.paragraphs.clear();
            }
        }
        // A finished result also waits for a pending reflow, since showing the statistics asks the
        // layout for its page count.
        if (job.future && job.future->isFinished() && !session.editor()->core().reflow_pending()) {
            const QFuture<Statistics> future = *job.future;
            // Cleared before the result is read, so that after a failed calculation start_report
            // accepts a new run.
            job.future.reset();
            job.refresh->setEnabled(true);
            try {
                Statistics result = future_result(future);
                // The text changed during the calculation. The summary already says so, and the
                // result is dropped.
                if (job.stale) continue;
                job.result = std::move(result);
                show_result(job);
            } catch (const std::exception& error) {
                job.summary->setText(QStringLiteral("Analysis unavailable: ") + error_text(error));
            }
        }
    }
}

// Needs job.result to be set. Fills the list first, then writes the summary that fits the kind of
// report.
void AuthorTools::show_result(ReportJob& job) {
    const Statistics& result = *job.result;
    job.list->clear();
    const std::vector<ReportRow> rows = job.dialogue ? dialogue_rows(result) : frequency_rows(result);
    for (const ReportRow& row : rows) {
        auto* item = new QListWidgetItem(row.text, job.list);
        // The item keeps the bare word beside its display text, because next_occurrence looks up
        // places by that word.
        item->setData(Qt::UserRole, row.word);
    }
    if (job.dialogue) {
        job.summary->setText(dialogue_summary(result));
        return;
    }
    // The page count of a book still being laid out after opening is counted to the end first.
    layout::BookLayout& pages = job.session->editor()->core().page_layout();
    pages.finish();
    job.summary->setText(statistics_summary(result, pages.pages()));
    job.next->setEnabled(!rows.empty());
    // Selecting the first row lets Next occurrence work without a click in the list.
    if (!rows.empty()) job.list->setCurrentRow(0);
}

// Selects the next place of the chosen word in the manuscript. The generation is compared here as
// well, because a click may come after an edit but before poll_reports has marked the job stale.
void AuthorTools::next_occurrence(ReportJob& job) {
    if (!job.session || job.session->closed() || job.stale || job.session->generation() != job.generation ||
        !job.result || !job.list->currentItem())
        return;
    const QString word = job.list->currentItem()->data(Qt::UserRole).toString();
    const auto& occurrences = job.result->occurrences;
    const auto found = std::find_if(occurrences.begin(), occurrences.end(),
                                    [&word](const auto& entry) { return entry.first == word; });
    if (found == occurrences.end() || found->second.empty()) return;
    window_.split_view()->activate(job.session);
    editor::PagedEditor& editor = *job.session->editor();
    // Searching from the end of the selection skips the occurrence selected last. With places at
    // 10, 50 and 90, each 4 long, a selection ending at 54 leads to 90, and one ending at 94 leads
    // back to 10. This relies on the places being in ascending order.
    const int after = editor.core().cursor().selectionEnd();
    const auto& places = found->second;
    const auto next = std::find_if(places.begin(), places.end(), [after](const auto& place) { return place.first >= after; });
    // Past the last occurrence it starts again from the first. A place is its start and length.
    const auto& [start, length] = next == places.end() ? places.front() : *next;
    QTextCursor selection(editor.core().document());
    selection.setPosition(start);
    // Keeping the anchor at the start selects the whole word, so the next click searches from
    // behind it.
    selection.setPosition(start + length, QTextCursor::KeepAnchor);
    editor.core().set_cursor(selection);
    editor.core().cursor_updated();
}

// Stopping the timer ends the polling, so no result is shown after this, and report() returns null
// from now on. A second call does nothing.
void AuthorTools::close() {
    if (closed_) return;
    closed_ = true;
    timer_.stop();
    // A running computation holds only its own copies; nobody waits for it.
    pool_.abandon();
}

}  // namespace evrelle::aids
