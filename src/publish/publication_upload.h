#pragma once
// Turning a finished wizard into a live publication: the readiness check, the prepared operation
// and its stored edition beside the draft, and the upload behind a dialog that stays open until
// the service has answered.
#include "common/json.h"
#include "publish/client/publishing_client.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QPushButton;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

inline constexpr const char* CHECKS_OUT_OF_DATE =
    "The manuscript checks are missing or out of date. Re-run Content Check and Quality Check.";
inline constexpr const char* CONFIRMATIONS_MISSING = "Complete the cover and rights confirmations before publishing.";
inline constexpr const char* DETAILS_MISSING = "Complete the author, title, and description before publishing.";
inline constexpr const char* DRAFT_NOT_SYNCED = "Save the publishing draft to your account before publishing.";
inline constexpr const char* EDITION_CHANGED = "The prepared edition changed. Prepare it again before publishing.";
inline constexpr const char* CANCEL_REQUESTED = "Cancellation requested. Waiting for the server receipt…";

// The manuscript fingerprint of the open manuscript when the wizard's sections allow publishing;
// else throws Error with the first refusal (checks, then confirmations, then details).
QString check_ready(shell::MainWindow& window);
// The same rules over the sections, the cover's bytes and the manuscript's current fingerprint.
QString check_ready(const Json& sections, const std::optional<QByteArray>& cover_bytes, const QString& fingerprint);

// The publish sequence for a prepared edition; refuses with DRAFT_NOT_SYNCED unless a draft is
// given and the operation id and the revision are not empty. Blocking: run it on a worker.
Json upload_package(accounts::EvrelleAccountClient& client, const QString& account_id, const QByteArray& package,
                    const Json& manifest, const std::optional<Json>& draft, const QString& operation_id,
                    const Json& revision, const Json& base_version, qint64 base_number = 0,
                    const StageFunction& stage = {}, const CancelledFunction& cancelled = {});

// The progress dialog of one upload. While it works, Escape, its close button and any close
// request leave it open; `set_working(false)` lets it close.
class UploadDialog : public QDialog {
public:
    explicit UploadDialog(QWidget* parent = nullptr);
    void set_working(bool working) { working_ = working; }
    bool working() const { return working_; }
    void set_status(const QString& text);
    QLabel* status() const { return status_; }
    QPushButton* cancel_button() const { return cancel_; }
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool working_ = true;
};

// Publishes the window's manuscript as a private reading edition for the wizard's `account`
// record, over `parent` (the Final Check screen). True once the service confirmed it; every
// refusal and failure has been told to the author.
bool publish_private(shell::MainWindow& window, const Json& account, QWidget* parent);

}  // namespace evrelle::publish
