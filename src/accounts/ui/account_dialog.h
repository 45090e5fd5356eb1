#pragma once
// The account dialog: sign in, create an account, get the e-mail verified, ask for a password
// reset and sign out. Requests run one at a time on a one-thread worker and the dialog polls for
// their result, so the interface never waits on the network.

#include "common/json.h"

#include <QDialog>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace evrelle {
class WorkerPool;
}

namespace evrelle::accounts {

class EvrelleAccountClient;

// The consent to the terms in the settings store.
inline constexpr const char* CONSENT_ORGANIZATION = "Evrelle";
inline constexpr const char* CONSENT_APPLICATION = "AccountConsent";
inline constexpr const char* CONSENT_KEY = "terms/evrelle-terms-v1";

inline constexpr const char* SIGNED_IN = "Signed in.";
inline constexpr const char* RETRY_MESSAGE = "Could not complete the account request. Please retry.";
inline constexpr const char* LOCAL_ACCOUNT_MESSAGE =
    "Account created and verified on this computer. No email was sent.";

class AccountDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* WORKER = "evrelle-account";
    static constexpr int POLL_MS = 100;

    AccountDialog(std::shared_ptr<EvrelleAccountClient> client, bool return_authenticated, QWidget* parent = nullptr);
    ~AccountDialog() override;

    // Starts a request unless one is pending; `message` is shown when it succeeds.
    enum class Kind { PROFILE, SIGN_IN, CREATE, ACCEPT_TERMS, SEND_VERIFICATION, RESET_PASSWORD };
    void start(Kind kind, const QString& message);
    // Stops the poll and drops the worker without waiting: a request still running ends on its
    // own and its result is never applied.
    void finish();

    // The last profile with accepted terms, or none.
    const std::optional<Json>& current() const { return current_; }
    bool pending() const { return pending_.has_value(); }
    bool create_mode() const { return create_mode_; }

    // The dialog's parts, for the author's own checks and for tests.
    QLabel* status = nullptr;
    QFrame* card = nullptr;
    QLineEdit* email = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* confirm = nullptr;
    QLabel* confirm_label = nullptr;
    QLabel* requirements = nullptr;
    QCheckBox* show_password = nullptr;
    QPushButton* sign_in_button = nullptr;
    QPushButton* create_button = nullptr;
    QPushButton* forgot_button = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* sign_out_button = nullptr;
    QPushButton* done_button = nullptr;
    QPushButton* continue_button = nullptr;
    // Shown while the service cannot be reached and the login stands: asks for the account again.
    QPushButton* try_again_button = nullptr;

private:
    struct Pending {
        Kind kind;
        QString message;
        QFuture<Json> future;
    };

    void build();
    void poll();
    void succeeded(const Pending& done, const Json& answer);
    void failed(const QString& message, bool withdraw);
    void signed_in(const Json& profile, const QString& message);
    // The login stands but the service did not answer: the signed-in view with `message`.
    void unreachable(const QString& message);
    void ask_verification(const QString& address);
    void set_busy(bool busy);
    void set_status(const QString& text);
    void fit_status();
    void set_create_mode(bool on);
    void restyle(QPushButton* button, bool primary);
    void broadcast();

    void sign_in_clicked();
    void create_clicked();
    void forgot_clicked();
    void sign_out_clicked();
    // Runs a slot's work; what it throws becomes the retry sentence in the status.
    void guard(const std::function<void()>& step);

    std::shared_ptr<EvrelleAccountClient> client_;
    std::unique_ptr<WorkerPool> pool_;
    QTimer* timer_ = nullptr;
    std::optional<Pending> pending_;
    std::optional<Json> current_;
    bool return_authenticated_ = false;
    bool create_mode_ = false;
    bool signed_in_shown_ = false;
};

// Opens the account dialog over `window` (File › "Evrelle account…", Author Tools, the hub):
// the terms review first unless a login is stored and the terms were agreed to here. Gives the
// profile only when `return_authenticated` is asked for, the dialog ended accepted and the account
// is ready. A missing terms article throws AccountError for the command's own error guard.
std::optional<Json> show_account(QWidget& window, const QString& root, bool return_authenticated = false,
                                 bool require_write_link = false);

}  // namespace evrelle::accounts
