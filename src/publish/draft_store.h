#pragma once
// The wizard's state on a main window and the publish draft of its active manuscript: load, save
// with the sync to the account copy, apply, clear, and the wizard's start.
#include "common/json.h"
#include "common/reading_edition.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The wizard's state of one main window, kept as the window's child: the sections it holds (by
// draft key; absent until a step sets one) and the connection to the account copy.
class WizardState : public QObject {
public:
    using QObject::QObject;
    Json sections = Json::object();
    // The cover section's image bytes (its "_bytes"); they go to the cover file, never the JSON.
    std::optional<QByteArray> cover_bytes;
    bool account_known = false;
    std::optional<QString> _publish_account_id;
    bool _publish_remote_ready = false;
    std::optional<QString> _publish_sync_error;
};

WizardState& wizard_state(shell::MainWindow& window);

// The member `key` of `object` (a draft's sections, or one section) when it is an object, else an
// empty object: what a step or the edition build reads a section it may not have through.
Json object_member(const Json& object, const char* key);

using reading_edition::publication_id;

QString _publish_project_id(shell::MainWindow& window);
QString _publish_state_directory(shell::MainWindow& window);
QString _publish_state_path(shell::MainWindow& window);
QString _publish_cover_path(shell::MainWindow& window);
// The active manuscript's draft in the current folder, or an empty object. Never throws.
Json _publication_draft(shell::MainWindow& window);
// The draft as the next save writes it, built over `base` (else the file).
Json _draft_payload(shell::MainWindow& window, const QString& current_step, const std::optional<Json>& base = {});
// Saves the draft locally and, when connected, syncs it; true when the wizard may go on. Every
// failure is told to the author here.
bool _persist_publication_draft(shell::MainWindow& window, const QString& current_step, QWidget* parent = nullptr,
                                bool retry_sync = false, const std::optional<Json>& base = {});
// Makes a draft's sections the wizard's state. Throws Error for an identity that is not a UUID.
void _apply_draft_to_window(shell::MainWindow& window, const Json& draft);
void _reset_publication_state(shell::MainWindow& window);
// Deletes the draft and its cover after a publication, ignoring errors.
void _clear_publication_draft(shell::MainWindow& window);

}  // namespace evrelle::publish

namespace evrelle::publish {

// The wizard's entry for a signed-in author's `account` record: the saved-manuscript gate, the
// draft of the account's folder (else the old unscoped one) merged with the account copy, the
// first save, then the saved step.
void show_publish_start(shell::MainWindow& window, const Json& account);

// Opens the screen of a step key (the Author step for an unknown one).
void _resume_publication(shell::MainWindow& window, const Json& account, const QString& step);

}  // namespace evrelle::publish
