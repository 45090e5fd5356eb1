/*
 * Opens the Publish wizard for a window's manuscript: settles which draft to start from, stores
 * it, and resumes the wizard at the step that draft names. The local draft is read once before the
 * account id enters the wizard state and again after it, so a draft kept before the account was
 * known can still be carried over. With a verified account, the account's copy, its server version
 * and its cover are then brought in. A failure in that account part is reported, and the local
 * draft goes on.
 */
#include "accounts/account_client.h"
#include "common/error.h"
#include "publish/client/failure_reason.h"
#include "publish/client/publishing_client.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/manuscript_checks.h"
#include "publish/run_dialog.h"
#include "common/registry.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/saved_manuscript_gate.h"

#include <QFile>

namespace evrelle::publish {

namespace {

// An unreadable file and an empty one both give an empty array, which the caller takes as no cover
// to carry over.
QByteArray read_cover(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

void show_publish_start(shell::MainWindow& window, const Json& account) {
    if (!shell::require_saved_manuscript(window, QStringLiteral("Publishing"))) return;
    prepare_publish_fingerprint(window);
    WizardState& state = wizard_state(window);

    // Filled only while the account is still unknown to this wizard state; a later opening skips
    // the block and leaves both values empty.
    Json legacy = Json::object();
    std::optional<QByteArray> legacy_cover;
    if (!state.account_known) {
        legacy = _publication_draft(window);
        if (!legacy.empty()) {
            try {
                // The bytes are taken now because the same path call can name another folder once
                // the account id is set.
                const QByteArray bytes = read_cover(_publish_cover_path(window));
                if (!bytes.isEmpty()) legacy_cover = bytes;
            } catch (const std::exception&) {
                // No cover path without a project identity; the first save reports that.
            }
        }
    }
    state.account_known = true;
    // The id is kept only when `emailVerified` is exactly true and the id has text; otherwise it
    // is cleared, which skips the whole account part below.
    if (json_member(account, "emailVerified", null_json()) == Json(true) && !json_text(account, "accountId").isEmpty()) {
        state._publish_account_id = json_text(account, "accountId");
    } else {
        state._publish_account_id.reset();
    }

    // A draft found under the present account state wins; the earlier one stands in only when this
    // is empty.
    Json start = _publication_draft(window);
    if (start.empty()) start = legacy;
    if (legacy_cover) {
        try {
            const QString cover = _publish_cover_path(window);
            // A cover already in place is never overwritten by the carried-over one.
            if (!QFile::exists(cover)) write_draft_bytes(cover, *legacy_cover);
        } catch (const std::exception&) {
            // The cover stays in the unscoped folder; the draft still starts.
        }
    }
    // Both are cleared first so that the outcome of an earlier opening cannot linger.
    state._publish_remote_ready = false;
    state._publish_sync_error.reset();

    if (state._publish_account_id) {
        try {
            const QString publication = publication_id(_publish_project_id(window));
            // The work captures the id by value and makes its own client, so it touches neither
            // the window nor the wizard state.
            const Json answer = run_dialog(&window, QStringLiteral("Loading publishing draft"), [publication] {
                accounts::EvrelleAccountClient client = accounts::account_client();
                return load_draft(client, publication);
            });
            const Json& copy = json_member(answer, "draft", null_json());
            if (copy.is_object()) {
                // The throw lands in the catch below, so a copy owned by another account is never
                // merged.
                if (json_text(copy, "ownerUserId") != *state._publish_account_id) throw Error("Account changed");
                // No merged result means the two copies conflict and the author must choose; any
                // answer but Yes keeps `start` as it is.
                if (std::optional<Json> merged = merged_start_draft(start, copy)) {
                    start = std::move(*merged);
                } else {
                    shell::Message question;
                    question.icon = QMessageBox::Question;
                    question.title = QStringLiteral("Publishing draft changed");
                    question.text = QStringLiteral(
                        "The account draft changed in another session. Load the account copy? Choose No to keep this "
                        "device copy for review; publishing will require resolving the conflict.");
                    question.buttons = QMessageBox::Yes | QMessageBox::No;
                    question.default_button = QMessageBox::No;
                    if (window.prompts().message(&window, question) == QMessageBox::Yes) start = adopted_account_copy(copy);
                }
            }
            // Set after the choice above because `start` may just have been replaced, and set
            // whether or not the account held a draft.
            set_server_version(start, json_member(answer, "publication", null_json()));
            const Json& storage = json_member(json_member(start, "cover", null_json()), "storage", null_json());
            const QString checksum = json_text(storage, "checksum");
            const QString cover_path = _publish_cover_path(window);
            // The download happens only when the draft records a checksum and no local cover file
            // exists.
            if (!checksum.isEmpty() && !QFile::exists(cover_path)) {
                const QByteArray bytes = run_dialog(&window, QStringLiteral("Loading saved cover"), [publication, checksum] {
                    accounts::EvrelleAccountClient client = accounts::account_client();
                    return load_cover(client, publication, checksum);
                });
                write_draft_bytes(cover_path, bytes);
            }
            // Comes last, so a failed cover download also leaves the remote state not ready.
            state._publish_remote_ready = true;
        } catch (const std::exception& error) {
            const auto* own = dynamic_cast<const Error*>(&error);
            state._publish_sync_error = own ? own->message() : QString::fromUtf8(error.what());
            shell::Message message;
            message.title = QStringLiteral("Publishing offline");
            // `start` keeps what it held at the failure: if only the cover download failed, an
            // already merged draft is still used below.
            message.text = publishing_failure_reason(error, QStringLiteral("load your account’s publishing state"),
                                                     !start.empty()) +
                           QStringLiteral("\n\nYou can keep editing. Reconnect and reopen Publish before publishing.");
            window.prompts().message(&window, message);
        }
    }

    _apply_draft_to_window(window, start);
    const QString step = json_text(start, "currentStep", QString::fromLatin1(FIRST_STEP));
    // The wizard opens only once the draft is stored; on failure neither the hub refresh nor the
    // step runs.
    if (!_persist_publication_draft(window, step, nullptr, false, start)) return;
    if (const auto& refresh_hub = window.registry().get<shell::AuthorHubHooks>().refresh_hub) refresh_hub(window);
    _resume_publication(window, account, step);
}

}  // namespace evrelle::publish
