/*
 * Previews a spacing cleanup of one session's manuscript and applies it on request. The scope is
 * taken when the dialog is built; after that, each checkbox toggle or editor change runs
 * refresh(), which computes changes_ anew and derives the summary, the preview and the Apply
 * button's state from that one list. apply() hands a copy of the same list to the editor, so what
 * is applied is what was last previewed.
 */
#include "panels/cleanup_dialog.h"

#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/split_view.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace evrelle::panels {

CleanupDialog::CleanupDialog(shell::MainWindow& window, shell::DocumentSession& session)
    : QDialog(&window), window_(window), session_(session), scope_(session.editor()->core().cursor()) {
    // scope_ is the dialog's own copy of the cursor, so widening it to the whole document leaves
    // the user's caret alone.
    if (!scope_.hasSelection()) scope_.select(QTextCursor::Document);
    // Asked of the editor's cursor again: scope_ may have been widened by now and would report a
    // selection for a whole manuscript too.
    const bool selected = session.editor()->core().cursor().hasSelection();
    setWindowTitle(QStringLiteral("Clean Up Spacing"));
    resize(580, 480);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(selected ? QStringLiteral("Scope: selected text") : QStringLiteral("Scope: whole manuscript")));
    spaces_ = new QCheckBox(QStringLiteral("Remove extra spaces between words and at paragraph ends"));
    spaces_->setChecked(true);
    layout->addWidget(spaces_);
    blanks_ = new QCheckBox(QStringLiteral("Remove empty paragraphs"));
    layout->addWidget(blanks_);
    auto* notice = new QLabel(QStringLiteral("Empty paragraphs may be intentional scene spacing. Review the preview "
                                             "before applying. Ctrl+Z undoes the cleanup."));
    notice->setWordWrap(true);
    layout->addWidget(notice);
    summary_ = new QLabel;
    layout->addWidget(summary_);
    preview_ = new QPlainTextEdit;
    preview_->setReadOnly(true);
    layout->addWidget(preview_, 1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
    layout->addWidget(buttons_);

    connect(spaces_, &QCheckBox::toggled, this,
            shell::guarded(QStringLiteral("Clean Up"), this, &CleanupDialog::refresh));
    connect(blanks_, &QCheckBox::toggled, this,
            shell::guarded(QStringLiteral("Clean Up"), this, &CleanupDialog::refresh));
    // Children of the dialog's own connections: they end when the dialog goes.
    connect(session.editor(), &editor::PagedEditor::changed, this,
            shell::guarded(QStringLiteral("Clean Up"), this, &CleanupDialog::refresh));
    // session_ is a plain reference and scope_ points into the session's document, so the dialog
    // must not stay open past either event.
    connect(&session, &shell::DocumentSession::ending, this, &QDialog::reject);
    connect(&session, &shell::DocumentSession::replacing, this, &QDialog::reject);
    connect(apply_button(), &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Clean Up"), this, &CleanupDialog::apply));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Stop following the editor once closed, so a later edit does not recompute for nobody.
    connect(this, &QDialog::finished, this, [this] { disconnect(session_.editor(), nullptr, this, nullptr); });
    // The setChecked() above ran before the connections were made, so the first computation has to
    // be started here.
    refresh();
}

QPushButton* CleanupDialog::apply_button() const { return buttons_->button(QDialogButtonBox::Apply); }

void CleanupDialog::refresh() {
    // The preview below is built from scope_ and changes_ together, so both must describe the same
    // state of the document.
    changes_ = editor::cleanup_changes(*session_.editor()->core().document(), scope_, spaces_->isChecked(),
                                       blanks_->isChecked());
    // No singular form: "1 changes" as well.
    summary_->setText(QString::number(changes_.size()) + QStringLiteral(" changes · Preview of resulting text"));
    preview_->setPlainText(editor::cleanup_preview(scope_, changes_));
    // With an empty list there is nothing to apply, and the button cannot start apply().
    apply_button()->setEnabled(!changes_.empty());
}

void CleanupDialog::apply() {
    window_.split_view()->activate(&session_);
    // A copy: applying reports a change, which would recompute the list being applied.
    const std::vector<editor::SpacingChange> changes = changes_;
    session_.editor()->core().cleanup().apply_changes(changes);
    accept();
}

void show_cleanup(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    // The constructor follows the session and its editor without checking them, so both are
    // checked here.
    if (!session || !session->editor() || session->editor()->core().read_only()) return;
    CleanupDialog dialog(window, *session);
    window.prompts().run(dialog);
}

}  // namespace evrelle::panels

#include "moc_cleanup_dialog.cpp"
