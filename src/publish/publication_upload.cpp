/*
 * Publishes the open title while a modal dialog shows progress. publish_private settles the
 * account, the saved manuscript, the checks and the stored draft, then runs the dialog with a
 * Publication behind it. That object builds the edition on a worker, compares the manuscript's
 * fingerprint again, records an operation id beside the edition's bytes and uploads them on the
 * same pool. A timer on the interface thread collects stage texts and finished results, so widgets
 * and the draft file are not touched from the worker. The recorded operation is what lets a retry
 * repeat the same upload.
 */
#include "publish/publication_upload.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/account_ready.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/paths.h"
#include "common/reading_edition.h"
#include "common/registry.h"
#include "common/workers.h"
#include "publish/client/failure_reason.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/publish_hooks.h"
#include "publish/reading_package.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "shell/prompts.h"
#include "shell/saved_manuscript_gate.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace evrelle::publish {

namespace {

const QString NOT_COMPLETED = QStringLiteral("Publication not completed");

// What the worker and the interface thread share: progress texts one way, the cancel flag the other.
struct UploadChannel {
    std::mutex mutex;
    std::deque<QString> stages;
    std::atomic<bool> cancelled{false};

    void push(const QString& text) {
        const std::lock_guard lock(mutex);
        stages.push_back(text);
    }
    // Swaps the queue for an empty one under the lock; the caller then updates the dialog without
    // holding up the worker.
    std::deque<QString> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(stages, {});
    }
};

// A missing or non-object section becomes an empty object, so later lookups in it find nothing and
// the check that needed them fails.
Json ready_section(const Json& sections, const char* key) {
    const Json& value = json_member(sections, key, null_json());
    return value.is_object() ? value : Json::object();
}

// True for the JSON value true alone: a missing key, null, 1 or the text "true" all count as not
// set.
bool flag_set(const Json& object, const char* key) { return json_member(object, key, null_json()) == Json(true); }

bool filled_text(const Json& object, const char* key) { return !json_text(object, key).trimmed().isEmpty(); }

// Null and empty text are missing. A revision of 0 is a value and passes.
bool missing_value(const Json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// The program's own errors already carry a sentence for the author; other exceptions are put into
// words by publishing_failure_reason.
QString failure_text(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->message();
    return publishing_failure_reason(error);
}

void warn_author(shell::MainWindow& window, QWidget* parent, const QString& title, const QString& text) {
    shell::Message message;
    message.icon = QMessageBox::Warning;
    message.title = title;
    message.text = text;
    window.prompts().message(parent ? parent : &window, message);
}

// One publication from the open upload dialog to its end: the preparation, the upload on the
// publication's own worker and the 100 ms poll that reads its progress.
class Publication : public QObject {
public:
    Publication(shell::MainWindow& window, UploadDialog& dialog, const Json& account, const QString& fingerprint)
        : window_(window), dialog_(dialog), account_(account), fingerprint_(fingerprint),
          pool_(std::make_unique<WorkerPool>(QStringLiteral("evrelle-publication"))) {
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        // Cancelling sets a flag and leaves the dialog open. The build does not look at the flag;
        // it is passed to the upload, whose end then closes the dialog through poll.
        connect(dialog.cancel_button(), &QPushButton::clicked, this, [this] {
            channel_->cancelled = true;
            dialog_.cancel_button()->setEnabled(false);
            dialog_.set_status(QString::fromUtf8(CANCEL_REQUESTED));
        });
    }

    bool succeeded() const { return succeeded_; }

    // Must run while the dialog is running, since a failure here ends in fail, which rejects the
    // dialog. The fingerprint is taken again because the draft was saved and the dialog opened
    // after the first check.
    void start() {
        try {
            if (check_ready(window_) != fingerprint_) throw Error("The manuscript changed. Re-run the checks.");
            show_stage(QStringLiteral("Building publication…"));
            draft_ = _draft_payload(window_, QStringLiteral("final_check"));
            // The live document is copied here; the edition itself is built on the worker.
            const PackageSource source = package_source(window_);
            build_ = pool_->submit([source, draft = draft_, fingerprint = fingerprint_] {
                return build_package(source, draft, fingerprint);
            });
            // Started after the build is submitted; the same timer later watches the upload.
            timer_.start();
        } catch (const std::exception& error) {
            fail(error);
        }
    }

    // The dialog has ended: the worker may still be finishing; nobody waits for it.
    void release() {
        timer_.stop();
        pool_->abandon();
        pool_.reset();
    }

private:
    // The status line, unless the author asked to cancel: then the cancellation stays in view.
    void show_stage(const QString& text) {
        if (!channel_->cancelled) dialog_.set_status(text);
    }

    void poll() {
        // Looked at before the queue is read, so an ended upload's last stages are never missed.
        const bool uploaded = upload_ && upload_->isFinished();
        for (const QString& text : channel_->take()) {
            // From the activating stage on, the upload can no longer be cancelled from the dialog.
            if (text.startsWith(QLatin1String("Activating"))) dialog_.cancel_button()->setEnabled(false);
            show_stage(text);
        }
        if (build_ && build_->isFinished()) {
            const QFuture<BuiltPackage> build = *build_;
            // Cleared before the result is used, so a finished build is handled once. The timer
            // keeps running, because prepared normally leaves an upload to watch.
            build_.reset();
            try {
                prepared(future_result(build));
            } catch (const std::exception& error) {
                fail(error);
            }
            return;
        }
        if (uploaded) {
            timer_.stop();
            const QFuture<Json> upload = *upload_;
            upload_.reset();
            try {
                // The returned value is not needed; the call is made so that an exception from the
                // upload reaches the catch.
                future_result(upload);
            } catch (const std::exception& error) {
                fail(error);
                return;
            }
            dialog_.set_status(QStringLiteral("Finalizing…"));
            succeeded_ = true;
            // Must come before accept, because done ignores requests while the dialog is working.
            dialog_.set_working(false);
            dialog_.accept();
        }
    }

    // One file per publication id, so a new edition replaces the stored one.
    QString edition_path() const {
        return QDir(_publish_state_directory(window_)).filePath(publication_id(_publish_project_id(window_)) + QStringLiteral(".pmr"));
    }

    // Runs on the interface thread between build and upload. It decides whether this is a retry or
    // a new operation, and what it throws is reported by poll through fail.
    void prepared(const BuiltPackage& built) {
        if (check_ready(window_) != fingerprint_) throw Error("The manuscript changed while preparing the edition.");
        const QString path = _publish_state_path(window_);
        // Read from disk again instead of using draft_, since the stored draft holds the server
        // revision and the last operation.
        const Json draft = read_publication_draft(path, _publish_project_id(window_));
        const Json revision = json_member(draft, "serverRevision", null_json());
        if (missing_value(revision)) {
            throw Error("Your draft is saved locally. Connect and reopen Publish to sync it before publishing.");
        }
        const Json& version = built.manifest["version"];
        const Json& operation = json_member(draft, "publishingOperation", null_json());
        const QString stored_path = edition_path();
        QByteArray package;
        Json manifest;
        QString operation_id;
        // Version and revision must both match. If the stored operation has revision 7 and the
        // draft still has 7, the same version is sent again under the old id; if the draft has
        // moved on to 8, a new id is made and the stored edition is replaced.
        if (operation.is_object() && json_member(operation, "version", null_json()) == version &&
            json_member(operation, "revision", null_json()) == revision && !json_text(operation, "id").isEmpty() &&
            QFile::exists(stored_path)) {
            // A retry: the same operation id with the very bytes sent before; the new build is dropped.
            QFile file(stored_path);
            if (!file.open(QIODevice::ReadOnly)) throw Error(EDITION_CHANGED);
            package = file.readAll();
            try {
                // The stored bytes are validated and their version compared before they go out
                // under the old id; bytes that fail either test stop the publication instead of
                // being replaced by the new build.
                manifest = reading_edition::validate_package(package);
            } catch (const std::exception&) {
                throw Error(EDITION_CHANGED);
            }
            if (json_member(manifest, "version", null_json()) != version) throw Error(EDITION_CHANGED);
            operation_id = json_text(operation, "id");
        } else {
            operation_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // The edition first: an operation in the draft always has its bytes beside it.
            write_draft_bytes(stored_path, built.archive);
            Json updated = draft;
            updated["publishingOperation"] = Json{{"id", to_std(operation_id)}, {"version", version}, {"revision", revision}};
            // Written before the upload is submitted, so an upload that breaks off leaves its id
            // behind for the next try.
            write_draft_bytes(path, encoded(updated));
            package = built.archive;
            manifest = built.manifest;
        }

        const Json& number = json_member(draft, "serverVersionNumber", null_json());
        // An absent or non-integer version number counts as 0.
        const qint64 base_number = number.is_number_integer() ? number.get<qint64>() : 0;
        const Json base_version = json_member(draft, "serverVersion", null_json());
        const QString account_id = json_text(account_, "accountId");
        show_stage(QString::fromUtf8(UPLOAD_STAGE));
        // Everything is captured by value, so the upload does not depend on this object. The draft
        // passed is the one read above, without an operation recorded just now. The account client
        // is created inside the task and stays on the worker's thread.
        upload_ = pool_->submit([channel = channel_, account_id, package, manifest, draft, operation_id, revision,
                                 base_version, base_number] {
            accounts::EvrelleAccountClient client = accounts::account_client();
            return upload_package(
                client, account_id, package, manifest, draft, operation_id, revision, base_version, base_number,
                [channel](const QString& text) { channel->push(text); }, [channel] { return channel->cancelled.load(); });
        });
    }

    // The common end of a failure in start, the build, prepared or the upload: tidy the stored
    // operation, warn the author, close the dialog.
    void fail(const std::exception& error) {
        const auto* account_error = dynamic_cast<const accounts::AccountError*>(&error);
        const std::optional<QString> state = account_error ? account_error->operation_state : std::nullopt;
        // For other failures, such as a lost connection, the operation stays in the draft, so the
        // next attempt can repeat it with the same id and bytes.
        if (state && (*state == QLatin1String("failed") || *state == QLatin1String("validation_failed") ||
                      *state == QLatin1String("cancelled"))) {
            // That operation is over on the service; the next Publish prepares a new one.
            try {
                const QString path = _publish_state_path(window_);
                Json draft = read_publication_draft(path, _publish_project_id(window_));
                if (draft.contains("publishingOperation")) {
                    draft.erase("publishingOperation");
                    write_draft_bytes(path, encoded(draft));
                }
            } catch (const std::exception&) {
                // A stale operation only costs a retry the service refuses; the failure below is the news.
            }
        }
        // Lifts the block in done; otherwise the reject below would be ignored.
        dialog_.set_working(false);
        // Stopped before the warning so that no poll can run while it is open.
        timer_.stop();
        warn_author(window_, &dialog_, NOT_COMPLETED,
             failure_text(error) + QStringLiteral("\n\nYour publishing draft is saved. You can retry."));
        dialog_.reject();
    }

    shell::MainWindow& window_;
    UploadDialog& dialog_;
    Json account_;
    QString fingerprint_;
    Json draft_;
    std::unique_ptr<WorkerPool> pool_;
    // Shared ownership, because an abandoned upload may still push stages or read the flag after
    // this object is gone.
    std::shared_ptr<UploadChannel> channel_ = std::make_shared<UploadChannel>();
    QTimer timer_;
    // Empty before a build is submitted and again once its result has been taken; `upload_`
    // follows the same rule.
    std::optional<QFuture<BuiltPackage>> build_;
    std::optional<QFuture<Json>> upload_;
    bool succeeded_ = false;
};

}  // namespace

// Gathers the window's current state for the check below. Without the hook the fingerprint is
// empty, which that check refuses.
QString check_ready(shell::MainWindow& window) {
    const auto& hook = window.registry().get<PublishHooks>()._publish_manuscript_fingerprint;
    const WizardState& state = wizard_state(window);
    return check_ready(state.sections, state.cover_bytes, hook ? hook(window) : QString());
}

// Tests in a fixed order, checks, confirmations, then details, and throws for the first group that
// fails. The returned fingerprint lets callers notice a later change to the manuscript.
QString check_ready(const Json& sections, const std::optional<QByteArray>& cover_bytes, const QString& fingerprint) {
    const Json declaration = ready_section(sections, "contentDeclaration");
    const Json content_check = ready_section(declaration, "contentCheck");
    const Json quality = ready_section(sections, "qualityCheck");
    const Json& errors = json_member(quality, "errors", null_json());
    // Without a fingerprint nothing can show the checks belong to this manuscript.
    const bool checks = !fingerprint.isEmpty() && flag_set(content_check, "ran") &&
                        json_text(content_check, "manuscriptFingerprint") == fingerprint &&
                        flag_set(declaration, "authorConfirmed") && flag_set(quality, "ran") &&
                        json_text(quality, "manuscriptFingerprint") == fingerprint &&
                        (errors.is_null() || (errors.is_array() && errors.empty())) && flag_set(quality, "authorReviewed");
    if (!checks) throw Error(CHECKS_OUT_OF_DATE);

    const Json cover = ready_section(sections, "cover");
    const Json rights = ready_section(sections, "rights");
    const bool confirmed = cover_bytes && !cover_bytes->isEmpty() && flag_set(cover, "rightsConfirmed") &&
                           flag_set(cover, "safetyConfirmed") && !json_member(cover, "aiDeclaration", null_json()).is_null() &&
                           flag_set(rights, "authorityConfirmed") && flag_set(rights, "licenseConfirmed") &&
                           flag_set(rights, "accuracyConfirmed");
    if (!confirmed) throw Error(CONFIRMATIONS_MISSING);

    const Json work = ready_section(sections, "workDetails");
    // Text made up of spaces alone counts as empty, because it is trimmed first.
    if (!filled_text(work, "title") || !filled_text(work, "blurb") || !filled_text(ready_section(sections, "authorProfile"), "name")) {
        throw Error(DETAILS_MISSING);
    }
    return fingerprint;
}

Json upload_package(accounts::EvrelleAccountClient& client, const QString& account_id, const QByteArray& package,
                    const Json& manifest, const std::optional<Json>& draft, const QString& operation_id,
                    const Json& revision, const Json& base_version, qint64 base_number, const StageFunction& stage,
                    const CancelledFunction& cancelled) {
    // Refused before the client is used: an upload needs a draft, an operation id and a server
    // revision.
    if (!draft || draft->is_null() || operation_id.isEmpty() || missing_value(revision)) throw Error(DRAFT_NOT_SYNCED);
    return publish(client, account_id, package, manifest, *draft, operation_id, revision, base_version, base_number,
                   stage, cancelled);
}

UploadDialog::UploadDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Publish Read edition"));
    setMinimumWidth(390);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(QStringLiteral("Preparing Read Edition…"), this);
    // Plain text keeps characters such as "<" in a status message from being read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel publication"), this);
    // Keeps the Enter key from pressing Cancel, which a dialog's buttons would otherwise allow by
    // default.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
}

void UploadDialog::set_status(const QString& text) { status_->setText(text); }

void UploadDialog::done(int result) {
    // Escape, the host's close requests and reject all end here.
    if (working_) return;
    QDialog::done(result);
}

void UploadDialog::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open while work is under way.
    if (working_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Returns true after a completed upload; a refusal, a failure or a declined step returns false.
// The order matters: the manuscript must be saved and checked before the draft is stored, and
// prepared later reads that stored draft.
bool publish_private(shell::MainWindow& window, const Json& account, QWidget* parent) {
    QWidget* over = parent ? parent : &window;
    Json author = account;
    // An account without an id or a verified email address leads to the account window, and the
    // account that comes back replaces the one passed in.
    if (json_text(author, "accountId").isEmpty() || !flag_set(author, "emailVerified")) {
        const auto& show_account = window.registry().get<shell::AccountHooks>().show_account;
        const std::optional<Json> profile = show_account ? show_account(*over, resource_root(), true) : std::nullopt;
        if (!accounts::publishing_account_ready(profile)) return false;
        author = json_member(*profile, "account", null_json());
    }
    if (!shell::require_saved_manuscript(window, QStringLiteral("Publishing"))) return false;
    QString fingerprint;
    try {
        fingerprint = check_ready(window);
    } catch (const Error& refusal) {
        warn_author(window, over, QStringLiteral("Final Check"), refusal.message());
        return false;
    }
    if (!_persist_publication_draft(window, QStringLiteral("final_check"), parent, true)) return false;

    // Declared before `publication`, so it is destroyed after it and the reference held there
    // stays valid.
    UploadDialog dialog(over);
    Publication publication(window, dialog, author, fingerprint);
    // Starts once the dialog runs; dropped with `publication` if it never does.
    QMetaObject::invokeMethod(&publication, [&publication] { publication.start(); }, Qt::QueuedConnection);
    shell::exec_workflow(over, dialog);
    // Called after the dialog ends, whatever the outcome, so an unfinished worker is left behind
    // without blocking the window.
    publication.release();
    return publication.succeeded();
}

}  // namespace evrelle::publish
