// PDF and Word export, print preview and printing of the active manuscript.
#include "shell/export_print.h"

#include "common/error.h"
#include "common/json.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "layout/book_layout.h"
#include "layout/pdf_export.h"
#include "model/mapping/record_snapshot.h"
#include "shell/busy_work.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/print_preview.h"
#include "editor/text_box_view.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace evrelle::shell {

namespace {

// The export's target: `extension` appended unless the name already ends with it in any case. The
// file dialog asked only about the name that was typed, so a file that already exists under the
// appended name is asked about here; nullopt when the author keeps it.
std::optional<QString> export_target(MainWindow& window, const QString& chosen, const QString& extension) {
    if (chosen.endsWith(extension, Qt::CaseInsensitive)) return chosen;
    const QString target = chosen + extension;
    if (QFileInfo::exists(target)) {
        const auto answer = window.prompts().message(
            &window, {QMessageBox::Question, QStringLiteral("Replace File?"),
                      QFileInfo(target).fileName() + QStringLiteral(" already exists. Replace it?"), {}, {},
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
        if (answer != QMessageBox::Yes) return std::nullopt;
    }
    return target;
}

// What the Word writer cannot carry over, judged on the manuscript as exported; the last
// applicable text wins, so suppression outranks master layouts.
QString word_export_status(const model::ProjectRecord& project, const QString& filename) {
    QString status = QStringLiteral("Word document exported · ") + QFileInfo(filename).fileName();
    const Json& definitions = json_member(json_member(project.settings, "masterPages", null_json()), "definitions",
                                          null_json());
    if (definitions.is_object() && !definitions.empty())
        status = QStringLiteral("Word exported · master layouts may reflow; page overrides require PDF");
    const bool suppressed = project.blocks.is_array() &&
                            std::any_of(project.blocks.begin(), project.blocks.end(), [](const Json& block) {
                                const Json& paragraph = json_member(block, "paragraph", null_json());
                                return json_member(paragraph, "suppressHeader", null_json()) == Json(true) ||
                                       json_member(paragraph, "suppressFooter", null_json()) == Json(true);
                            });
    if (suppressed)
        status = QStringLiteral("Word exported · page-specific header/footer suppression is not supported");
    return status;
}

QString manuscript_title(const model::ProjectRecord& project) { return json_text(project.manifest, "title"); }

// The name an export suggests: the book's title (its Format design's, else the manuscript's),
// else `fallback`.
QString export_name(const model::ProjectRecord& project, const QString& suffix, const QString& fallback) {
    const Json& setup = json_member(json_member(project.settings, "publishing", null_json()), "setup", null_json());
    for (const QString& title : {json_text(setup, "title"), manuscript_title(project)}) {
        if (const QString name = file_name_for_title(title); !name.isEmpty()) return name + suffix;
    }
    return fallback;
}

// The pages the author prints from the preview, in steps while the window stays alive.
void paint_print_request(MainWindow& window, DocumentSession& session, QPrinter& printer) {
    try {
        printer.setFullPage(true);
        // The printer counts pages from 1 and gives 0 for "to the end"; output stops before `last`.
        layout::OutputSteps steps(session.editor()->core().page_layout(), printer, std::max(0, printer.fromPage() - 1),
                                  printer.toPage(), true);
        constexpr double STEP_MS = 40;
        run_busy(window, QStringLiteral("Print"), QStringLiteral("Printing…"),
                 [&steps](BusyLine& line) {
                     const bool done = steps.step(STEP_MS);
                     line.set_text(QStringLiteral("Printing page %1 of %2…")
                                       .arg(std::min(steps.painted() + 1, steps.count()))
                                       .arg(steps.count()));
                     line.set_progress(steps.painted(), steps.count());
                     return done;
                 },
                 {300, 0});
    } catch (const std::exception& error) {
        window.prompts().message(&window, {QMessageBox::Critical, QStringLiteral("Print preview failed"),
                                           error_text(error), {}, {}, QMessageBox::Ok, QMessageBox::Ok});
    }
}

}  // namespace

QString write_pdf(MainWindow& window, const QString& filename) {
    editor::PagedEditor& editor = *window.editor();
    editor.text_box_view().finish_text_box_edit();
    layout::PdfSteps steps(editor.core().page_layout(), filename, manuscript_title(editor.core().project()));
    // A step lays out or writes pages for this long, then lets the window paint.
    constexpr double STEP_MS = 40;
    run_busy(window, QStringLiteral("Export PDF"), QStringLiteral("Preparing the pages\u2026"),
             [&steps](BusyLine& line) {
                 const bool done = steps.step(STEP_MS);
                 if (steps.writing()) {
                     line.set_text(QStringLiteral("Writing page %1 of %2\u2026")
                                       .arg(std::min(steps.pages_written() + 1, steps.pages()))
                                       .arg(steps.pages()));
                     line.set_progress(steps.pages_written(), steps.pages());
                 } else {
                     line.set_text(QStringLiteral("Laying out the book: %1 pages so far\u2026").arg(steps.pages()));
                 }
                 return done;
             },
             {300, 0});
    return layout::links_notice(steps.links());
}

void export_pdf(MainWindow& window) {
    const bool book = json_text(window.project().manifest, "documentType") == QLatin1String("book");
    // A bare name, so the dialog's current folder applies.
    const std::optional<QString> chosen =
        window.prompts().save_file_name(&window, QStringLiteral("Export PDF"),
                                        export_name(window.project(), QStringLiteral(".pdf"),
                                                    book ? QStringLiteral("Book.pdf") : QStringLiteral("Document.pdf")),
                                        QStringLiteral("PDF (*.pdf)"));
    if (!chosen || chosen->isEmpty()) return;
    const std::optional<QString> target = export_target(window, *chosen, QStringLiteral(".pdf"));
    if (!target) return;
    QString notice;
    try {
        notice = write_pdf(window, *target);
    } catch (const std::exception& error) {
        export_error(window, QStringLiteral("PDF"), *target, error_text(error));
        return;
    }
    window.save_status()->setText(QStringLiteral("PDF exported · ") + QFileInfo(*target).fileName() +
                                  (notice.isEmpty() ? QString() : QStringLiteral(" · ") + notice));
    open_export(window, *target, QStringLiteral("PDF"));
}

void export_docx(MainWindow& window) {
    const auto& write_docx = window.hooks().write_docx;
    if (!write_docx) return;
    const std::optional<QString> chosen =
        window.prompts().save_file_name(&window, QStringLiteral("Export Microsoft Word"),
                                        export_name(window.project(), QStringLiteral(".docx"), QStringLiteral("Manuscript.docx")),
                                        QStringLiteral("Microsoft Word (*.docx)"));
    if (!chosen || chosen->isEmpty()) return;
    const std::optional<QString> target = export_target(window, *chosen, QStringLiteral(".docx"));
    if (!target) return;
    try {
        window.editor()->text_box_view().finish_text_box_edit();
        const model::RecordSnapshot copy = window.snapshot();
        // The frozen copy is written on the storage worker, after any save queued before it.
        wait_busy(window, QStringLiteral("Export Microsoft Word"),
                  QStringLiteral("Writing %1\u2026").arg(QFileInfo(*target).fileName()),
                  window.active_session()->io().submit(
                      [write_docx, copy, file = *target] { write_docx(copy.record(), file); }));
    } catch (const std::exception& error) {
        export_error(window, QStringLiteral("Word"), *target, error_text(error));
        return;
    }
    window.save_status()->setText(word_export_status(window.project(), *target));
    open_export(window, *target, QStringLiteral("Word"));
}

void create_editing_copy(MainWindow& window) {
    if (window.hooks().create_copy) window.hooks().create_copy(window);
}

void print_preview(MainWindow& window) {
    DocumentSession& session = *window.active_session();
    editor::PagedEditor& editor = *session.editor();
    editor.text_box_view().finish_text_box_edit();
    layout::BookLayout& book = editor.core().page_layout();

    // The rest of the book is laid out in steps first, with the window alive; the preview then
    // draws the pages as they come into view.
    run_busy(window, QStringLiteral("Print preview"), QStringLiteral("Laying out the book\u2026"),
             [&book](BusyLine& line) {
                 book.refresh();
                 const bool done = book.extend(40);
                 line.set_text(QStringLiteral("Laying out the book: %1 pages so far\u2026").arg(book.pages()));
                 return done;
             },
             {300, 0});
    QPrinter printer(QPrinter::HighResolution);
    book.refresh();
    book.configure_device(printer);
    printer.setFullPage(true);
    printer.setDocName(manuscript_title(editor.core().project()));

    PrintPreviewDialog dialog(printer, book, &window);
    dialog.setWindowTitle(QStringLiteral("Evrelle — Print preview"));
    dialog.resize(1000, 750);
    QObject::connect(&dialog, &PrintPreviewDialog::paintRequested, &dialog,
                     guarded(QStringLiteral("Print Preview"),
                             [&window, &session](QPrinter* device) { paint_print_request(window, session, *device); }));
    // The preview shows this manuscript only while it is installed.
    QObject::connect(&session, &DocumentSession::replacing, &dialog, &QDialog::reject);
    QObject::connect(&session, &DocumentSession::ending, &dialog, &QDialog::reject);
    window.prompts().run(dialog);
}

void print_document(MainWindow& window) { print_preview(window); }

void export_error(MainWindow& window, const QString& kind, const QString& filename, const QString& error) {
    window.prompts().message(
        &window,
        {QMessageBox::Critical, kind + QStringLiteral(" export failed"),
         QStringLiteral("The export could not be completed. Your writing is still open in Evrelle."),
         QStringLiteral("Try exporting again with a different filename or folder. Check that you have space "
                        "available and permission to save there."),
         QStringLiteral("Destination: ") + filename + QStringLiteral("\n\n") + error, QMessageBox::Ok,
         QMessageBox::Ok});
}

QString file_name_for_title(const QString& title) {
    QString name = title;
    name.remove(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")));
    name = name.simplified();
    // A name of dots alone is no file name; trailing dots and spaces are dropped by some systems.
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name.trimmed();
}

void open_export(MainWindow& window, const QString& filename, const QString& kind) {
    if (!window.opener().opens_exports()) {
        // Where the desktop has no single way to show a file, the author is told where it went.
        window.prompts().message(&window, {QMessageBox::Information, kind + QStringLiteral(" exported"),
                                           QStringLiteral("Your exported file was saved to ") +
                                               QDir::toNativeSeparators(filename) + QLatin1Char('.')});
        return;
    }
    const std::optional<QString> failure = window.opener().open(filename);
    if (!failure) return;
    window.prompts().message(
        &window, {QMessageBox::Warning, kind + QStringLiteral(" exported — viewer could not open"),
                  QStringLiteral("Your exported file was saved, but its viewer could not be opened."),
                  QStringLiteral("Open the file from this location using a compatible app:\n") + filename,
                  *failure, QMessageBox::Ok, QMessageBox::Ok});
}

}  // namespace evrelle::shell
