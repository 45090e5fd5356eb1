// Saved versions: named snapshots inside the manuscript's own package, made and restored on the
// active session, and the dialog that lists them.
#include "aids/author_texts.h"
#include "aids/author_tools.h"
#include "common/error.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/mapping/record_snapshot.h"
#include "model/storage/snapshots.h"
#include "shell/command_registry.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "theme/author_theme.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace evrelle::aids {

namespace {

constexpr int ID_ROLE = Qt::UserRole;
constexpr int NAME_ROLE = Qt::UserRole + 1;
constexpr int TIMESTAMP_ROLE = Qt::UserRole + 2;

constexpr const char* PROTECTIVE_NAME = "Before snapshot restore";

// The primary button is named again in the disabled rule because an id selector outweighs plain
// QPushButton:disabled. Without it a disabled primary button would keep its active colours.
constexpr const char* VERSIONS_STYLE = R"(
QDialog { background: #f8f5f1; }
QLabel#versionsHeading { font-size: 22px; font-weight: bold; color: #252525; }
QLabel#versionsHint { font-size: 12px; color: #6f6963; }
QListWidget { background: white; border: 1px solid #d7d1cb; border-radius: 8px; }
QListWidget::item:selected { background: #f4e7dc; color: #252525; }
QLineEdit { min-height: 32px; border: 1px solid #cfc9c3; border-radius: 6px; }
QPushButton { background: white; border: 1px solid #d3cdc7; border-radius: 6px; min-height: 34px; padding: 0 14px; }
QPushButton:hover { background: #efebe7; }
QPushButton#versionsPrimary { background: #e66f28; border: 1px solid #d85f18; color: white; font-weight: bold; }
QPushButton:disabled, QPushButton#versionsPrimary:disabled { background: #f1eeeb; border-color: #e3ded9; color: #aaa39c; }
)";

// Waits for a recovery checkpoint of `record` on the session's storage worker, after the work
// queued before it. Throws the checkpoint's Error.
void checkpoint_now(shell::DocumentSession& session, const model::ProjectRecord& record) {
    // The path is read on the calling thread and copied into the job. `session` and `record` go in
    // by reference, which works because this function does not return before the job has finished.
    const std::optional<QString> path = session.path();
    future_result(session.io().submit([&session, record, path] { session.checkpoint(record, path); }));
}

}  // namespace

// Builds the new record beside the session's own and writes the checkpoint before the session
// takes it over. If creating or writing throws, the open project is unchanged. Returns nullopt
// without an editable manuscript.
std::optional<model::ProjectRecord> AuthorTools::create_snapshot(const QString& name, const QString& description) {
    if (!editable()) return std::nullopt;
    shell::DocumentSession& session = *window_.active_session();
    const model::ProjectRecord current = session.snapshot().record();
    model::ProjectRecord created = model::snapshots::create(current, name, description);
    checkpoint_now(session, created);
    // Later captures start from this record, so they carry the new version.
    session.editor()->core().project() = created;
    // Reported after the new record is in place, so whatever reacts to the change sees the added
    // version.
    session.on_change();
    return created;
}

// Prepares everything on copies, writes the checkpoint, and only then replaces the open project.
// An exception in the earlier steps leaves the writing in the editor as it is. False means there
// was nothing editable; failures are thrown.
bool AuthorTools::restore_snapshot(const QString& ident) {
    if (!editable()) return false;
    shell::DocumentSession& session = *window_.active_session();
    const Registry& registry = window_.registry();
    const model::ProjectRecord current = session.snapshot().record();
    // A missing, foreign or unreadable version fails before anything is stored.
    (void)model::snapshots::restore(current, ident, registry);
    const model::ProjectRecord protected_record =
        model::snapshots::create(current, QString::fromUtf8(PROTECTIVE_NAME), QString());
    // Restores a second time, now from the record that already holds the protective version. Using
    // the result of the first call would leave that version out of the input.
    const model::ProjectRecord restored = model::snapshots::restore(protected_record, ident, registry);
    // The current writing is on disk before the restored text replaces it.
    checkpoint_now(session, protected_record);
    // Read before install_project and set again after it, so the session keeps the saved revision
    // it had. The restored text must count as unsaved until the author saves.
    const std::optional<QString> marker = session.saved_revision();
    session.install_project(restored, session.path(), true);
    session.set_saved_revision(marker);
    session.on_change();
    return true;
}

namespace {

// The Saved Versions dialog over the window's Author Tools.
class SavedVersionsDialog : public QDialog {
public:
    // Widgets are made without a parent and get one when their layout is attached to the dialog.
    // The object names are the selectors used in VERSIONS_STYLE, so the two must change together.
    SavedVersionsDialog(AuthorTools& tools, const Json& versions) : QDialog(&tools.window()), tools_(tools) {
        setObjectName(QStringLiteral("savedVersions"));
        setWindowTitle(QStringLiteral("Saved Versions (legacy)"));
        setMinimumSize(560, 430);
        resize(640, 520);
        setStyleSheet(QString::fromLatin1(VERSIONS_STYLE));
        auto* layout = new QVBoxLayout(this);
        auto* heading = new QLabel(QStringLiteral("Saved Versions"));
        heading->setObjectName(QStringLiteral("versionsHeading"));
        layout->addWidget(heading);
        auto* hint = new QLabel(QStringLiteral("Manual versions travel with your Evrelle Document after saving. "
                                               "Restoring preserves the current state first; your saved file "
                                               "changes only when you Save."));
        hint->setObjectName(QStringLiteral("versionsHint"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
        list_ = new QListWidget;
        layout->addWidget(list_, 1);
        auto* form = new QFormLayout;
        name_ = new QLineEdit;
        name_->setPlaceholderText(QStringLiteral("Optional version name"));
        description_ = new QLineEdit;
        description_->setPlaceholderText(QStringLiteral("Optional description"));
        form->addRow(QStringLiteral("Version name"), name_);
        form->addRow(QStringLiteral("Description"), description_);
        layout->addLayout(form);
        auto* actions = new QHBoxLayout;
        save_ = new QPushButton(QStringLiteral("Save Named Version"));
        save_->setObjectName(QStringLiteral("versionsPrimary"));
        restore_ = new QPushButton(QStringLiteral("Restore selected version…"));
        actions->addWidget(save_);
        actions->addWidget(restore_);
        actions->addStretch(1);
        layout->addLayout(actions);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        auto* close = new QPushButton(QStringLiteral("Close"));
        bottom->addWidget(close);
        layout->addLayout(bottom);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        // save_version and restore_version catch standard exceptions themselves to give them a
        // fitting title; the guard takes what escapes them, such as an error while the result is
        // being reported.
        connect(save_, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Saved Versions"), this, &SavedVersionsDialog::save_version));
        connect(restore_, &QPushButton::clicked, this,
                shell::guarded(QStringLiteral("Saved Versions"), this, &SavedVersionsDialog::restore_version));
        // Must follow the creation of `list_` and `restore_`, since it fills the one and enables
        // or disables the other.
        show_versions(versions);
        workspace::author_theme::apply_workflow_theme(this);
    }

private:
    // Newest first; each row keeps its record.
    void show_versions(const Json& versions) {
        list_->clear();
        // Walks the listing backwards, which relies on it running from oldest to newest: versions
        // A, B, C become the rows C, B, A.
        for (auto at = versions.rbegin(); at != versions.rend(); ++at) {
            // Giving the list to the constructor appends the item and makes the list its owner, so
            // clear() deletes it.
            auto* item = new QListWidgetItem(version_row(*at), list_);
            item->setData(ID_ROLE, json_text(*at, "id"));
            item->setData(NAME_ROLE, json_text(*at, "name"));
            item->setData(TIMESTAMP_ROLE, json_text(*at, "timestamp"));
        }
        restore_->setEnabled(list_->count() > 0);
    }

    // The listing is read before show_versions clears anything, so after a failure the old rows
    // stay visible under the message.
    void list_again() {
        try {
            show_versions(model::snapshots::listing(tools_.window().project()));
        } catch (const std::exception& error) {
            report(QStringLiteral("Cannot read saved versions"), error);
        }
    }

    void report(const QString& title, const std::exception& error) {
        tools_.window().prompts().message(this, {QMessageBox::Critical, title, error_text(error)});
    }

    // The name and description go on as typed, empty ones too. The list is read again after a
    // failure as well, so it shows what the project really holds.
    void save_version() {
        try {
            tools_.create_snapshot(name_->text(), description_->text());
        } catch (const std::exception& error) {
            report(QStringLiteral("Version could not be saved"), error);
        }
        list_again();
    }

    void restore_version() {
        const QListWidgetItem* item = list_->currentItem();
        // The button is enabled as soon as there are rows, but a row need not be current.
        if (!item) return;
        // The id is copied out of the item, so the restore does not depend on the row once the
        // question has been answered.
        const QString ident = item->data(ID_ROLE).toString();
        // Cancel is the default button, so pressing Enter without reading does not replace the
        // writing.
        const QMessageBox::StandardButton answer = tools_.window().prompts().message(
            this, {QMessageBox::Question, QStringLiteral("Restore version?"),
                   QStringLiteral("Restore '") + item->data(NAME_ROLE).toString() + QStringLiteral("' from ") +
                       item->data(TIMESTAMP_ROLE).toString() +
                       QStringLiteral("?\nA version of your current writing will be preserved first. The restored "
                                      "version will remain unsaved until you Save."),
                   {}, {}, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel});
        if (answer != QMessageBox::Yes) return;
        try {
            tools_.restore_snapshot(ident);
        } catch (const std::exception& error) {
            report(QStringLiteral("Restore failed — writing retained"), error);
        }
        // A successful restore has also added the protective version, so the rows shown before it
        // are out of date.
        list_again();
    }

    AuthorTools& tools_;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* restore_ = nullptr;
};

}  // namespace

// Reads the versions before building the dialog: if they cannot be read, the author gets a message
// and no dialog opens. The dialog is a local object and ends with this function.
void AuthorTools::snapshot_dialog() {
    if (!editable()) return;
    Json versions;
    try {
        versions = model::snapshots::listing(window_.project());
    } catch (const std::exception& error) {
        window_.prompts().message(&window_, {QMessageBox::Critical, QStringLiteral("Cannot read saved versions"),
                                             error_text(error)});
        return;
    }
    SavedVersionsDialog dialog(*this, versions);
    window_.prompts().run(dialog);
}

}  // namespace evrelle::aids
