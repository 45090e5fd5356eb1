/*
 * Holds the publishing wizard's state on a main window and moves it between memory, the draft and
 * cover files, and the account copy. Saving builds the payload over the draft on file, writes it
 * locally, adds the book's identity, and only then syncs and writes the answer's revision back.
 * Applying a draft goes the other way, replacing the window's sections and loading the cover bytes
 * from their own file. The file paths depend on _publish_account_id, so changing it switches to
 * another folder and another draft.
 */
#include "publish/draft_store.h"

#include "accounts/account_client.h"
#include "common/error.h"
#include "common/ids.h"
#include "common/json_writer.h"
#include "editor/core/editing_core.h"
#include "editor/paged_editor.h"
#include "model/record/project.h"
#include "model/storage/identity.h"
#include "publish/book_details.h"
#include "publish/client/failure_reason.h"
#include "publish/client/publishing_client.h"
#include "publish/draft_rules.h"
#include "publish/publication_cover.h"
#include "publish/run_dialog.h"
#include "shell/document_session.h"
#include "shell/error_log.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QFile>
#include <QUuid>

namespace evrelle::publish {

namespace {

const QString DRAFT_SAVED_LOCALLY = QStringLiteral("Draft saved locally");
const QString UNABLE_TO_SAVE = QStringLiteral("Unable to save publishing progress");

void show(shell::MainWindow& window, QWidget* parent, QMessageBox::Icon icon, const QString& title,
          const QString& text) {
    shell::Message message;
    message.icon = icon;
    message.title = title;
    message.text = text;
    window.prompts().message(parent ? parent : &window, message);
}

}  // namespace

WizardState& wizard_state(shell::MainWindow& window) {
    static const QString name = QStringLiteral("PublishWizardState");
    // WizardState has no Q_OBJECT macro, so the type filter here is QObject's own and the name
    // alone picks the child. No other direct child of the window may use this name.
    if (auto* state = window.findChild<WizardState*>(name, Qt::FindDirectChildrenOnly)) return *state;
    // The window owns the state as its parent, so returned references stay valid until the window
    // is destroyed.
    auto* state = new WizardState(&window);
    state->setObjectName(name);
    return *state;
}

Json object_member(const Json& object, const char* key) {
    const Json& value = json_member(object, key, null_json());
    return value.is_object() ? value : Json::object();
}

QString _publish_project_id(shell::MainWindow& window) {
    // Without an active manuscript the id is empty, which draft_stem turns into the
    // NO_PROJECT_IDENTITY error in the path functions below.
    if (!window.active_session()) return {};
    return json_text(window.project().manifest, "projectId").trimmed();
}

QString _publish_state_directory(shell::MainWindow& window) {
    return publish_state_directory(window.location(), wizard_state(window)._publish_account_id);
}

QString _publish_state_path(shell::MainWindow& window) {
    const QString project_id = _publish_project_id(window);
    // Called only for its exception: an unusable id has to stop here, before the next line creates
    // the drafts folder.
    draft_stem(project_id);
    return draft_file_path(_publish_state_directory(window), project_id);
}

QString _publish_cover_path(shell::MainWindow& window) {
    const QString project_id = _publish_project_id(window);
    draft_stem(project_id);
    return draft_cover_path(_publish_state_directory(window), project_id);
}

Json _publication_draft(shell::MainWindow& window) {
    try {
        return read_publication_draft(_publish_state_path(window), _publish_project_id(window));
    } catch (const std::exception&) {
        // A manuscript without an identity and a folder that cannot be created both read as having
        // no draft.
        return Json::object();
    }
}

Json _draft_payload(shell::MainWindow& window, const QString& current_step, const std::optional<Json>& base) {
    const WizardState& state = wizard_state(window);
    DraftSource source;
    source.project_id = _publish_project_id(window);
    // Checked here because _publication_draft swallows the same error and would give an empty
    // base, letting a payload without an identity through.
    draft_stem(source.project_id);
    const shell::DocumentSession* session = window.active_session();
    source.manuscript_path = session && session->path() ? *session->path() : QString();
    source.title = json_text(window.project().manifest, "title");
    source.sections = state.sections;
    Json payload = draft_payload(base ? *base : _publication_draft(window), current_step, source);
    // The copyright page lives in the manuscript's Format record; the draft keeps a copy to put
    // back when it is reopened.
    const Json& details = json_member(state.sections, "bookDetails", null_json());
    if (details.is_object() && !details.empty()) payload["formatterCopyright"] = book_details::copyright_entry(window);
    return payload;
}

// The local writes come before the sync, so a network failure leaves the draft on disk. Local
// failures reach the outer handler, which uses `stage` to say what was under way and returns
// false; sync failures are caught by the inner handler and need not stop the wizard.
bool _persist_publication_draft(shell::MainWindow& window, const QString& current_step, QWidget* parent,
                                bool retry_sync, const std::optional<Json>& base) {
    WizardState& state = wizard_state(window);
    QString stage = QStringLiteral("collect the publishing settings");
    bool saved_locally = false;
    try {
        Json payload = _draft_payload(window, current_step, base);
        // Until the author has moved past the first step nothing is written, and the wizard goes
        // on as if saved.
        if (payload["firstStepComplete"] != Json(true)) return true;
        stage = QStringLiteral("save publishing progress on this device");
        const QString path = _publish_state_path(window);
        // Written before the identity is requested, so the author's progress survives if that
        // later step throws.
        write_draft_bytes(path, encoded(payload));
        saved_locally = true;
        // With no bytes in memory the cover file is left as it is, not deleted.
        if (state.cover_bytes && !state.cover_bytes->isEmpty()) {
            stage = QStringLiteral("save the publication cover on this device");
            write_draft_bytes(_publish_cover_path(window), *state.cover_bytes);
        }
        stage = QStringLiteral("confirm the saved manuscript for publishing");
        // The identity is requested only once the work details have a title; the ids then go into
        // the payload and the file is written a second time.
        if (!json_text(json_member(payload, "workDetails", null_json()), "title").isEmpty()) {
            if (!window.active_session()) throw Error(NO_PROJECT_IDENTITY);
            const model::BookIdentity identity = window.active_session()->ensure_identity();
            payload["book_id"] = to_std(identity.book_id);
            payload["edition_id"] = to_std(identity.edition_id);
            write_draft_bytes(path, encoded(payload));
        }
        const bool has_account = state._publish_account_id.has_value();
        // An ordinary save whose fingerprint equals the one stored by the last successful sync
        // ends here without contacting the account.
        if (!sync_needed(payload, state._publish_remote_ready, retry_sync, has_account, draft_fingerprint(payload))) {
            return true;
        }
        try {
            const QString account_id = state._publish_account_id.value_or(QString());
            const QString publication = publication_id(json_text(payload, "projectId"));
            // The first sync of a connection loads the account copy and compares it before
            // anything is sent; later saves skip this while the flag holds.
            if (!state._publish_remote_ready) {
                // The work captures copies and makes its own client, so it does not touch the
                // window or the wizard's state.
                const Json answer = run_dialog(parent, QStringLiteral("Reconnecting publishing draft"), [publication] {
                    accounts::EvrelleAccountClient client = accounts::account_client();
                    return load_draft(client, publication);
                });
                if (const std::optional<QString> refusal = reconnect_refusal(payload, answer, account_id)) {
                    // Thrown so that the refusal takes the same path as a failed sync: it is shown
                    // as a warning and the local draft stays.
                    throw Error(*refusal);
                }
                state._publish_remote_ready = true;
            }
            // The upload cover is the reading edition's prepared cover, kept by its source's digest.
            std::optional<QByteArray> upload_cover;
            // The cover is prepared before the save is sent, so an unusable picture stops the
            // whole sync. A refusal carries its own message, and any other outcome but prepared is
            // reported as a missing cover.
            if (state.cover_bytes && !state.cover_bytes->isEmpty()) {
                const CoverPreparation prepared = prepare_cover(*state.cover_bytes);
                if (prepared.outcome == CoverPreparation::Outcome::refused) throw Error(prepared.message);
                if (prepared.outcome != CoverPreparation::Outcome::prepared) throw Error(COVER_MISSING);
                upload_cover = prepared.png;
            }
            const Json revision = json_member(payload, "serverRevision", null_json());
            const Json version = json_member(payload, "serverVersion", null_json());
            const Json answer = run_dialog(parent, QStringLiteral("Saving publishing draft"),
                                           [publication, payload, revision, version, account_id, upload_cover] {
                                               accounts::EvrelleAccountClient client = accounts::account_client();
                                               return save_draft(client, publication, payload, revision, version,
                                                                 upload_cover, account_id);
                                           });
            state._publish_sync_error.reset();
            payload["serverRevision"] = json_member(answer, "revision", null_json());
            const Json& sent_cover = json_member(answer, "cover", null_json());
            if (sent_cover.is_object()) payload["cover"] = sent_cover;
            // Computed after the revision and the returned cover are in the payload, so the
            // fingerprint describes the draft in the form written below.
            payload["serverDraftFingerprint"] = to_std(draft_fingerprint(payload));
            // The window's section must learn the storage value too. The next save puts the
            // window's cover section over the one in the file, which would otherwise drop it.
            if (sent_cover.is_object() && sent_cover.contains("storage") && state.sections.contains("cover")) {
                state.sections["cover"]["storage"] = sent_cover["storage"];
            }
            write_draft_bytes(path, encoded(payload));
        } catch (const std::exception& error) {
            // Any failure in the sync ends the connection, so the next attempt loads the account
            // copy and checks for a refusal again.
            state._publish_remote_ready = false;
            const auto* own = dynamic_cast<const Error*>(&error);
            state._publish_sync_error = own ? own->message() : QString::fromUtf8(error.what());
            show(window, parent, QMessageBox::Warning, DRAFT_SAVED_LOCALLY,
                 publishing_failure_reason(error, QStringLiteral("sync the publishing draft to your account"), true) +
                     QStringLiteral("\n\nResolve the reason above, then retry Publish. If another session changed the "
                                    "draft, reopen Publish to review its account copy."));
            // An ordinary save lets the wizard go on because the draft is already on disk; a retry
            // was asked for the sync itself, so it reports failure.
            return !retry_sync;
        }
        return true;
    } catch (const std::exception& error) {
        // The program's error log, as the other failures an author may report; client errors carry no token.
        shell::append_log_record(QStringLiteral("application-error.log"),
                                 shell::log_record(QStringLiteral("Publication preparation failed"), {},
                                                   shell::error_kind(error), QString::fromUtf8(error.what())));
        // `saved_locally` turns true after the first draft write, so a later failure, such as
        // writing the cover, can be told apart from one where nothing was stored.
        show(window, parent, QMessageBox::Critical, UNABLE_TO_SAVE, publishing_failure_reason(error, stage, saved_locally));
        return false;
    }
}

// Clears only the sections and the cover bytes; the account id, the connection flag and the last
// sync error stay.
void _reset_publication_state(shell::MainWindow& window) {
    WizardState& state = wizard_state(window);
    state.sections = Json::object();
    state.cover_bytes.reset();
}

void _apply_draft_to_window(shell::MainWindow& window, const Json& draft) {
    // Reset first, so that a draft without a cover does not keep the previous one's bytes. If an
    // identifier below is invalid, the exception leaves the state in this empty form.
    _reset_publication_state(window);
    WizardState& state = wizard_state(window);
    if (window.active_session()) {
        // The session hands out its record for writes only through this accessor.
        Json& manifest = window.active_session()->notes_record().manifest;
        for (const char* key : {"book_id", "edition_id"}) {
            const QString value = json_text(draft, key);
            // An identifier already in the manuscript wins; the draft only fills a missing one, in
            // canonical UUID form.
            if (value.isEmpty() || !json_text(manifest, key).isEmpty()) continue;
            const std::optional<QString> uuid = normalized_uuid(value);
            if (!uuid) throw Error(QStringLiteral("The publishing draft's %1 is not a valid identifier.").arg(QLatin1String(key)));
            manifest[key] = to_std(*uuid);
        }
    }
    state.sections = draft_sections(draft);
    const Json& details = json_member(draft, "bookDetails", null_json());
    const Json& copyright = json_member(draft, "formatterCopyright", null_json());
    if (copyright.is_object() && details.is_object() && !details.empty() && window.active_session() &&
        window.active_session()->editor()) {
        // Must follow the assignment of state.sections, which this call is handed along with the
        // project. It needs an open editor and is skipped when the draft has no book details.
        book_details::restore_copyright(window.active_session()->editor()->core().project(), state.sections, copyright);
    }
    // The cover file is read only when the draft has a cover section, so a leftover file is not
    // attached to a draft without one.
    if (state.sections.contains("cover")) {
        try {
            QFile file(_publish_cover_path(window));
            if (file.exists() && file.open(QIODevice::ReadOnly)) state.cover_bytes = file.readAll();
        } catch (const std::exception&) {
            // A cover that cannot be read is left out; the section keeps its other fields.
        }
    }
}

void _clear_publication_draft(shell::MainWindow& window) {
    if (shell::DocumentSession* session = window.active_session()) {
        // The session's findings and review go even when the files cannot be reached, because the
        // path functions below are the part that may throw.
        shell::clear_findings(*session);
        session->publishing().review.reset();
        window.refresh_notes();
    }
    try {
        // Removing a file that does not exist just returns false, so a draft without a cover needs
        // no check.
        QFile::remove(_publish_state_path(window));
        QFile::remove(_publish_cover_path(window));
    } catch (const std::exception&) {
        // Nothing to clear without a project identity or a drafts folder.
    }
}

}  // namespace evrelle::publish
