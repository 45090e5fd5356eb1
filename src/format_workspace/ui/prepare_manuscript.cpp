// "Prepare manuscript for formatting": the one place the Format window changes the manuscript
// itself, and only after the author confirms.
#include "common/error.h"
#include "format_workspace/ui/edition_host.h"
#include "format_workspace/ui/edition_steps.h"
#include "format_workspace/ui/format_widgets.h"
#include "model/mapping/record_snapshot.h"
#include "publishing/book.h"
#include "publishing/preparation/preparation.h"
#include "shell/document_session.h"
#include "shell/prompts.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace evrelle::format_workspace {

namespace {

// Given to the dialog as its object name and used to find an open one, so both places must share
// this constant.
constexpr char PREPARE_DIALOG_NAME[] = "PrepareManuscriptDialog";

// Limits the sample table alone; the count above it and the formatting itself cover all body
// paragraphs.
constexpr int PREVIEW_ROWS = 8;
constexpr int PASSAGE_CHARACTERS = 90;

// Gives the fewest digits that read back as the same number: 12.0 becomes "12" and 11.5 stays
// "11.5".
QString preparation_number(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Font and size of the first run with text (else the manuscript's), and the first-line indent.
QString current_format(const Json& block, const Json& settings) {
    QString font = json_text(settings, "font");
    std::optional<double> size = json_number(json_member(settings, "fontSize", null_json()));
    const Json& runs = json_member(block, "runs", null_json());
    if (runs.is_array())
        for (const Json& run : runs)
            if (!json_text(run, "text").isEmpty()) {
                // Font and size fall back separately: a run that names a font but no size is shown
                // with its own font and the manuscript's size.
                font = json_text(run, "font", font);
                if (const std::optional<double> own = json_number(json_member(run, "size", null_json()))) size = own;
                // Later runs are ignored even if their format differs, so a paragraph of mixed
                // fonts is described by its first visible text.
                break;
            }
    // The indent is stored in twips, 1440 to the inch: 432 is shown as 0.3 in and 720 as 0.5 in. A
    // missing indent counts as 0.
    const std::optional<double> twips =
        json_number(json_member(json_member(block, "paragraph", null_json()), "firstLine", null_json()));
    return font + QStringLiteral(" · ") + preparation_number(size.value_or(0)) + QStringLiteral(" pt · indent ") +
           preparation_number(twips.value_or(0) / 1440) + QStringLiteral(" in");
}

// Asks first, with No as the default so that pressing Enter changes nothing. Success fills done
// and accepts the dialog, which lets prepare_manuscript go on to the preflight. After a No, or
// when apply_to_manuscript throws, done stays empty and the dialog remains open.
void apply(EditionHost& host, QDialog& dialog, QString& done) {
    const QMessageBox::StandardButton answer = host.prompts().message(
        &dialog, {QMessageBox::Question, QStringLiteral("Standardize manuscript body?"),
                  QStringLiteral("Apply the previewed body formatting to the manuscript? A snapshot will preserve the "
                                 "current version. You can undo the formatting as one action."),
                  {}, {}, QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    if (answer != QMessageBox::Yes) return;
    // This runs inside a button's click handler, and Qt does not support exceptions passing
    // through its signal delivery, so they are caught and shown here.
    try {
        const int changed = publishing::apply_to_manuscript(host.session());
        done = QStringLiteral("Standardized %1 body paragraphs. The previous version is in snapshots; Undo is "
                              "available.")
                   .arg(changed);
        host.set_status(done);
        dialog.accept();
    } catch (const std::exception& failure) {
        // The exception does not tell whether the formatting had already been applied, so the
        // message covers both cases.
        host.prompts().message(&dialog, {QMessageBox::Warning, QStringLiteral("Preparation needs attention"),
                                         error_text(failure) +
                                             QStringLiteral("\n\nIf formatting was applied, it remains open and undoable. "
                                                            "Save the manuscript to retain it.")});
    }
}

}  // namespace

// Blocks until the dialog closes and returns the sentence describing the change, or an empty
// string when the manuscript was not standardized: refused, cancelled, failed, or continued with
// edition formatting alone.
QString prepare_manuscript(EditionHost& host) {
    shell::DocumentSession& session = host.session();
    if (host.retired() || session.closed() || host.preflight_pending() || host.edition_jobs().builder) return {};
    // One dialog at a time: a second request brings the open one forward.
    if (QWidget* parent = host.widget()) {
        // The dialog is a child of the host's widget, which is why the search starts there. The
        // visibility test keeps a hidden dialog from blocking a new one.
        if (auto* open = parent->findChild<QDialog*>(QString::fromLatin1(PREPARE_DIALOG_NAME)); open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return {};
        }
    }
    // Declared outside the try block because the dialog uses them after the snapshot has gone out
    // of scope. If reading fails, the error is reported and no dialog opens.
    std::vector<Json> targets;
    Json settings;
    try {
        const model::RecordSnapshot snapshot = session.snapshot();
        settings = snapshot.settings();
        targets = publishing::body_blocks(snapshot);
    } catch (const std::exception& failure) {
        host.error(error_text(failure));
        return {};
    }

    QDialog dialog(host.widget());
    dialog.setObjectName(QString::fromLatin1(PREPARE_DIALOG_NAME));
    dialog.setModal(true);
    dialog.setWindowTitle(QStringLiteral("Prepare manuscript for formatting"));
    dialog.setFont(QFont(QStringLiteral("Inter"), 10));
    dialog.setMinimumWidth(680);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text(QStringLiteral("Prepare manuscript for formatting"), QStringLiteral("screenTitle")));
    layout->addWidget(text(QStringLiteral(
        "Your book edition already uses consistent body typography from Design. Ordinary body fonts, spacing, and "
        "indentation follow the book design. Special passage fonts are preserved when enabled. Chapter headings, "
        "subheadings, emphasis, and scene breaks are preserved. Page headers and footers remain saved in your "
        "manuscript; the edition uses its own running headers.")));
    layout->addWidget(text(QString::number(targets.size()) +
                           QStringLiteral(" body paragraphs can also be standardized in the source manuscript. Preview: "
                                          "EB Garamond, 12 pt; left aligned; 0.3-inch first-line indent; 1.2 line "
                                          "spacing; no extra space before or after paragraphs.")));
    auto* table = new QTreeWidget;
    table->setObjectName(QStringLiteral("PreparationPreview"));
    table->setRootIsDecorated(false);
    table->setHeaderLabels({QStringLiteral("Passage"), QStringLiteral("Current body formatting"),
                            QStringLiteral("After standardizing")});
    table->setColumnWidth(0, 260);
    table->setColumnWidth(1, 235);
    for (size_t index = 0; index < targets.size() && index < PREVIEW_ROWS; ++index) {
        const Json& block = targets[index];
        // simplified() folds line breaks and repeated spaces, so each passage fits on one row
        // before it is cut to 90 characters. The last column and the sentence above the table are
        // fixed text, so a change to the standard format has to be made in both.
        table->addTopLevelItem(new QTreeWidgetItem(
            {publishing::block_text(block).simplified().left(PASSAGE_CHARACTERS), current_format(block, settings),
             QStringLiteral("EB Garamond · 12 pt · indent 0.3 in")}));
    }
    layout->addWidget(table);
    layout->addWidget(text(QStringLiteral(
        "Standardizing the manuscript is optional. Text, bold, italics, headings, scene breaks, headers, footers, and "
        "page settings stay intact. Tables, text boxes, and unsupported images still need the repairs shown in "
        "Review. A recovery snapshot is saved first, and Undo restores the formatting.")));
    // Written by apply through the reference captured below. It lives in this function's frame,
    // which outlasts the modal run.
    QString done;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* apply_button = new QPushButton(QStringLiteral("Apply to Manuscript…"));
    // Nothing to standardize or a read-only session leaves just Cancel and Continue usable.
    apply_button->setEnabled(!targets.empty() && !session.read_only());
    auto* proceed = new QPushButton(QStringLiteral("Continue with Edition Formatting"));
    proceed->setProperty("primary", true);
    proceed->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Continue accepts directly, and apply accepts after a successful change, so both lead to the
    // preflight; a filled done is what tells them apart.
    QObject::connect(proceed, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(apply_button, &QPushButton::clicked, &dialog, [&host, &dialog, &done] { apply(host, dialog, done); });
    for (QPushButton* each : {cancel, apply_button, proceed}) buttons->addWidget(each);
    layout->addLayout(buttons);

    // The host may have been retired while the dialog was open, so that is checked again before
    // the preflight starts. The result is returned either way, since the manuscript may already
    // have changed.
    if (host.prompts().run(dialog) == QDialog::Accepted && !host.retired()) host.run_preflight();
    return done;
}

}  // namespace evrelle::format_workspace
