/*
 * Offers recovery candidates in a list and records whether the user wants the autosaved state or
 * the manually saved file. List rows and `candidates_` share their order, so the current row
 * serves as the index of the candidate. `selection_changed` keeps the buttons and the explanation
 * in step with that row, and the two opening buttons store the choice before they close the
 * dialog.
 */
#include "shell/recovery_dialog.h"

#include "common/local_time.h"
#include "shell/command_registry.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::shell {

// The list text of one candidate. Without a project there is no manifest to read, so it gives the
// manual file's name and the error; otherwise it gives title, autosave time and manual path on
// three lines, each with a substitute for an empty value.
QString candidate_text(const model::RecoveryCandidate& candidate) {
    if (!candidate.project) {
        const QString name = QFileInfo(candidate.manual_path).fileName();
        // For a manual path ending in "novel.x" the first line ends in "novel.x"; an empty path
        // gives "unknown copy". The second line stays empty when the candidate carries no error.
        return QStringLiteral("Unreadable recovery data — ") +
               (name.isEmpty() ? QStringLiteral("unknown copy") : name) + u'\n' + candidate.error.value_or(QString());
    }
    const Json& manifest = candidate.project->manifest;
    const QString title = json_text(manifest, "title");
    const QString modified = json_text(manifest, "modified");
    return (title.isEmpty() ? QStringLiteral("Untitled") : title) + QStringLiteral("\nAutosaved: ") +
           (modified.isEmpty() ? QStringLiteral("Unknown time") : local_time_text(modified)) + QStringLiteral("\nManual file: ") +
           (candidate.manual_path.isEmpty() ? QStringLiteral("Never manually saved") : candidate.manual_path);
}

RecoveryDialog::RecoveryDialog(const std::vector<model::RecoveryCandidate>& candidates, QWidget* parent)
    : QDialog(parent), candidates_(candidates) {
    setWindowTitle(QStringLiteral("Recovery copies"));
    setMinimumWidth(560);
    resize(580, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* intro = new QLabel(QStringLiteral("Evrelle found recovery information from an earlier session. Choose a "
                                            "copy below, or choose Later to leave everything unchanged for now."));
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);

    list = new QListWidget;
    list->setMinimumHeight(180);
    // One item for each candidate, unreadable ones included. Skipping or sorting items would make
    // `selected` point to the wrong candidate.
    for (const model::RecoveryCandidate& candidate : candidates) list->addItem(candidate_text(candidate));
    layout->addWidget(list);

    detail = new QLabel;
    detail->setWordWrap(true);
    detail->setTextFormat(Qt::PlainText);
    layout->addWidget(detail);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    recover_button = new QPushButton(QStringLiteral("Recover selected autosave"));
    open_button = new QPushButton(QStringLiteral("Open selected manual copy"));
    later_button = new QPushButton(QStringLiteral("Later"));
    for (QPushButton* button : {recover_button, open_button, later_button}) button->setMinimumHeight(32);
    buttons->addWidget(recover_button);
    buttons->addWidget(open_button);
    buttons->addStretch();
    buttons->addWidget(later_button);
    layout->addLayout(buttons);

    // Connected after the buttons and the detail label were created, since the slot uses them all.
    connect(list, &QListWidget::currentRowChanged, this,
            guarded(QStringLiteral("Recovery"), this, &RecoveryDialog::selection_changed));
    connect(recover_button, &QPushButton::clicked, this, [this] {
        // Set before `accept`, so that the choice is in place when the dialog reports its result.
        choice_ = Choice::recover;
        accept();
    });
    connect(open_button, &QPushButton::clicked, this, [this] {
        choice_ = Choice::open_manual;
        accept();
    });
    // Later rejects the dialog and leaves `choice_` alone, so the result code has to be looked at
    // before the choice.
    connect(later_button, &QPushButton::clicked, this, &QDialog::reject);
    if (list->count() > 0) list->setCurrentRow(0);
    // An empty list has no row to select and sends no change, so this call is what turns its
    // buttons off.
    selection_changed();
}

// The index of the chosen candidate, or -1 when no row is current.
int RecoveryDialog::selected() const { return list->currentRow(); }

void RecoveryDialog::selection_changed() {
    const int row = selected();
    // Covers -1 for no current row and keeps the index below within the candidates.
    if (row < 0 || row >= int(candidates_.size())) {
        recover_button->setEnabled(false);
        open_button->setEnabled(false);
        detail->clear();
        return;
    }
    const model::RecoveryCandidate& candidate = candidates_[size_t(row)];
    const bool readable = candidate.project.has_value();
    recover_button->setEnabled(readable);
    // The manual copy is offered only for a readable candidate whose file was saved and exists
    // now. The disk is asked at each selection, so a file that has since gone leaves the button
    // off.
    open_button->setEnabled(readable && !candidate.manual_path.isEmpty() && QFileInfo::exists(candidate.manual_path));
    // The text follows readability alone, so it mentions the manual copy even when that button is
    // off.
    detail->setText(readable ? QStringLiteral("Recover opens the autosaved state. Open manual copy opens the last "
                                              "saved file instead.")
                             : QStringLiteral("This recovery copy could not be read. Evrelle has left it untouched."));
}

}  // namespace evrelle::shell

#include "moc_recovery_dialog.cpp"
