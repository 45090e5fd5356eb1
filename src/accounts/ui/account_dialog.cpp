/*
 * Runs the account window: a click is checked, start() hands one request to a worker and disables
 * the controls, and a timer calls poll() until the result is there. poll() then passes it to
 * succeeded(), failed() or unreachable(), which change what is shown. One request at most is
 * pending. current_ holds the profile of the signed-in author, and broadcast() passes it to the
 * shell. show_account() is the way in: it settles the consent to the terms, runs the dialog, and
 * returns a profile only to a caller that asked for one and only when the account is ready.
 */
#include "accounts/ui/account_dialog.h"

#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "accounts/account_ready.h"
#include "accounts/ui/terms_review.h"
#include "common/error.h"
#include "common/workers.h"
#include "shell/author_hub_hooks.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::accounts {

namespace {

constexpr char TITLE[] = "Your Evrelle account";

// The dialog's own look; the shared workflow theme is appended after it and wins where both
// style the same element.
constexpr char DIALOG_STYLE[] = R"(
QDialog#AccountDialog { background: #fbf7ef; color: #2a2421; }
QLabel { color: #2a2421; }
QLabel#accountSubtitle { color: #75685f; }
QLabel#accountStatus { background: #fffdfa; border: 1px solid #d8c8b5; border-radius: 8px; padding: 8px 10px; }
QLineEdit, QPushButton { min-height: 34px; }
QPushButton { padding: 0 14px; }
QPushButton[accountPrimary="true"] { background: #e66f28; color: white; border: 1px solid #e66f28; border-radius: 8px; padding: 0 16px; }
QPushButton#accountFormButton { min-height: 34px; padding: 0 16px; }
QPushButton[accountPrimary="true"]:hover { background: #d96220; border-color: #d96220; }
QPushButton[accountQuiet="true"] { background: transparent; border: none; color: #b9501b; text-decoration: underline; padding: 0 2px; }
QPushButton#accountSignOut { background: transparent; color: #b9501b; border: 1px solid #b9501b; border-radius: 8px; }
)";

const QString& verify_title() {
    static const QString title = QStringLiteral("Verify your email");
    return title;
}

QString account_email(const Json& profile) { return json_text(json_member(profile, "account", null_json()), "email"); }

// A missing or non-boolean value counts as not verified.
bool email_verified(const Json& profile) {
    const Json& verified = json_member(json_member(profile, "account", null_json()), "emailVerified", null_json());
    return verified.is_boolean() && verified.get<bool>();
}

// Any non-empty acceptance time counts; its text is not parsed.
bool terms_accepted(const Json& profile) {
    const Json& terms = json_member(json_member(profile, "account", null_json()), "termsAcceptance", null_json());
    return !json_text(json_member(terms, "acceptedAt", null_json())).isEmpty();
}

// The property is what the accountQuiet rule in DIALOG_STYLE matches.
QPushButton* quiet_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("accountQuiet", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Sends nothing by itself; show_account() starts the first request. `return_authenticated` makes
// the dialog close on its own once the account is ready.
AccountDialog::AccountDialog(std::shared_ptr<EvrelleAccountClient> client, bool return_authenticated, QWidget* parent)
    : QDialog(parent),
      client_(std::move(client)),
      pool_(std::make_unique<WorkerPool>(QString::fromLatin1(WORKER), 1)),
      return_authenticated_(return_authenticated) {
    build();
}

// show_account() has normally called finish() already; the second call covers a dialog that goes
// away by another route, such as an exception.
AccountDialog::~AccountDialog() { finish(); }

// Makes the controls once; later states only show, hide, relabel or enable them. The signals are
// connected last, so nothing set up here triggers a handler.
void AccountDialog::build() {
    setObjectName(QStringLiteral("AccountDialog"));
    setWindowTitle(QString::fromUtf8(TITLE));
    setModal(true);
    setStyleSheet(QString::fromUtf8(DIALOG_STYLE));
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QString::fromUtf8(TITLE), this);
    title->setObjectName(QStringLiteral("accountTitle"));
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("One account for Evrelle Rudiz and Evrelle Read."), this);
    subtitle->setObjectName(QStringLiteral("accountSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("accountStatus"));
    // The service's own sentences and addresses show as written, never as markup.
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->hide();
    layout->addWidget(status);

    // The whole sign-in form sits in this frame, so signed_in() and unreachable() can put it away
    // in one step.
    card = new QFrame(this);
    card->setObjectName(QStringLiteral("accountCard"));
    workspace::author_theme::style_surface(card);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(18, 16, 18, 16);
    inside->setSpacing(10);
    auto* form = new QFormLayout;
    // Returns the caption because the confirm field's caption has to be hidden together with the
    // field.
    const auto row = [&](const QString& label, QLineEdit* field) {
        field->setAccessibleName(label);
        auto* caption = new QLabel(label, card);
        caption->setTextFormat(Qt::PlainText);
        form->addRow(caption, field);
        return caption;
    };
    email = new QLineEdit(card);
    email->setPlaceholderText(QStringLiteral("name@example.com"));
    row(QStringLiteral("Username (email)"), email);
    password = new QLineEdit(card);
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("Password"));
    row(QStringLiteral("Password"), password);
    confirm = new QLineEdit(card);
    confirm->setEchoMode(QLineEdit::Password);
    confirm->setPlaceholderText(QStringLiteral("Confirm password"));
    confirm_label = row(QStringLiteral("Confirm password"), confirm);
    inside->addLayout(form);
    requirements = new QLabel(QStringLiteral("Password requirements:\n• At least 10 characters\n• At least one uppercase letter\n"
                                             "• At least one lowercase letter\n• At least one number"),
                              card);
    requirements->setTextFormat(Qt::PlainText);
    inside->addWidget(requirements);
    show_password = new QCheckBox(QStringLiteral("Show password"), card);
    inside->addWidget(show_password);
    auto* actions = new QHBoxLayout;
    sign_in_button = new QPushButton(QStringLiteral("Sign in"), card);
    create_button = new QPushButton(QStringLiteral("Create account"), card);
    // Whichever of the two is primary, both keep one height.
    for (QPushButton* button : {sign_in_button, create_button}) button->setObjectName(QStringLiteral("accountFormButton"));
    actions->addWidget(sign_in_button, 1);
    actions->addWidget(create_button, 1);
    inside->addLayout(actions);
    forgot_button = quiet_button(QStringLiteral("Forgot password?"), card);
    inside->addWidget(forgot_button, 0, Qt::AlignLeft);
    layout->addWidget(card);
    layout->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    // The status after signing in with an unverified address asks for this refresh by name.
    refresh_button = quiet_button(QStringLiteral("Refresh account"), this);
    sign_out_button = new QPushButton(QStringLiteral("Sign out"), this);
    sign_out_button->setObjectName(QStringLiteral("accountSignOut"));
    sign_out_button->setMinimumWidth(110);
    done_button = new QPushButton(QStringLiteral("Done"), this);
    continue_button = new QPushButton(QStringLiteral("Continue working"), this);
    try_again_button = new QPushButton(QStringLiteral("Try again"), this);
    for (QPushButton* button : {try_again_button, refresh_button, sign_out_button, done_button, continue_button})
        footer->addWidget(button);
    // The dialog opens in its signed-out state, where "Continue working" is the one footer button
    // that applies.
    for (QPushButton* button : {try_again_button, refresh_button, sign_out_button, done_button}) button->hide();
    layout->addLayout(footer);
    // With auto-default on, Return in a field would also press one of these buttons, on top of the
    // returnPressed handler below.
    for (QPushButton* button : {sign_in_button, create_button, forgot_button, refresh_button, sign_out_button,
                                done_button, continue_button, try_again_button})
        button->setAutoDefault(false);

    workspace::author_theme::apply_workflow_theme(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    setMinimumWidth(380);
    resize(480, 440);
    // This call also writes the sign-in prompt into the status line, which is why the status is
    // cleared and hidden right after it.
    set_create_mode(false);
    status->clear();
    status->hide();

    timer_ = new QTimer(this);
    timer_->setInterval(POLL_MS);
    const QString title_text = windowTitle();
    // Turns a member function into a click or timer handler whose exceptions guard() shows in the
    // status line.
    const auto slot = [this, title_text](void (AccountDialog::*step)()) {
        return shell::guarded(title_text, [this, step] { guard([this, step] { (this->*step)(); }); });
    };
    connect(timer_, &QTimer::timeout, this, slot(&AccountDialog::poll));
    connect(sign_in_button, &QPushButton::clicked, this, slot(&AccountDialog::sign_in_clicked));
    connect(create_button, &QPushButton::clicked, this, slot(&AccountDialog::create_clicked));
    connect(forgot_button, &QPushButton::clicked, this, slot(&AccountDialog::forgot_clicked));
    // Return in a field of the form does what the form's primary button does: sign in, or create
    // the account while the longer form shows.
    for (QLineEdit* field : {email, password, confirm}) {
        connect(field, &QLineEdit::returnPressed, this, shell::guarded(title_text, [this] {
                    // Looked up at each press, since the mode changes while the dialog is open.
                    QPushButton* primary = create_mode_ ? create_button : sign_in_button;
                    if (!primary->isHidden() && primary->isEnabled()) primary->click();
                }));
    }
    connect(sign_out_button, &QPushButton::clicked, this, slot(&AccountDialog::sign_out_clicked));
    // Refresh and "Try again" send the same profile request and differ only in the message shown
    // on success.
    connect(refresh_button, &QPushButton::clicked, this, shell::guarded(title_text, [this] {
                guard([this] { start(Kind::PROFILE, QStringLiteral("Account refreshed.")); });
            }));
    connect(try_again_button, &QPushButton::clicked, this, shell::guarded(title_text, [this] {
                guard([this] { start(Kind::PROFILE, QStringLiteral("Account restored.")); });
            }));
    // The two ways out differ for show_account(): it hands back a profile after accept(), never
    // after reject().
    connect(done_button, &QPushButton::clicked, this, shell::guarded(title_text, [this] { accept(); }));
    connect(continue_button, &QPushButton::clicked, this, shell::guarded(title_text, [this] { reject(); }));
    connect(show_password, &QCheckBox::toggled, this, shell::guarded(title_text, [this](bool shown) {
                const QLineEdit::EchoMode mode = shown ? QLineEdit::Normal : QLineEdit::Password;
                password->setEchoMode(mode);
                confirm->setEchoMode(mode);
            }));
}

// An AccountError carries a sentence fit for the author and is shown as it is; any other exception
// is replaced by the general retry message.
void AccountDialog::guard(const std::function<void()>& step) {
    try {
        step();
    } catch (const AccountError& error) {
        set_status(error.message());
    } catch (const std::exception&) {
        set_status(QString::fromUtf8(RETRY_MESSAGE));
    }
}

// Sends one request and returns at once. `message` is kept with the request and shown only if it
// succeeds.
void AccountDialog::start(Kind kind, const QString& message) {
    // A call during a running request is dropped, not queued. This also keeps the client from
    // being used by two requests at a time.
    if (pending_ || pool_->closed()) return;
    set_busy(true);
    set_status(QStringLiteral("Connecting…"));
    // What crosses to the worker is a copy; the client is the dialog's, used by one side at a time.
    std::shared_ptr<EvrelleAccountClient> client = client_;
    // The fields are read here, on the interface thread; the worker must not touch widgets.
    const QString address = email->text().trimmed();
    const QString secret = password->text();
    std::function<Json()> work;
    // Signing in and creating share one client call and differ in its last argument. The
    // verification and reset requests return an empty Json, which succeeded() recognises by the
    // missing account.
    switch (kind) {
    case Kind::PROFILE: work = [client] { return client->profile(); }; break;
    case Kind::SIGN_IN: work = [client, address, secret] { return client->sign_in(address, secret, false); }; break;
    case Kind::CREATE: work = [client, address, secret] { return client->sign_in(address, secret, true); }; break;
    case Kind::ACCEPT_TERMS: work = [client] { return client->accept_terms(); }; break;
    case Kind::SEND_VERIFICATION: work = [client] { client->send_verification(); return Json(); }; break;
    case Kind::RESET_PASSWORD: work = [client, address] { client->reset_password(address); return Json(); }; break;
    }
    pending_ = Pending{kind, message, pool_->submit(std::move(work))};
    timer_->start();
}

// Can be called repeatedly. Stopping the timer first means a result that still arrives is no
// longer picked up by poll().
void AccountDialog::finish() {
    if (timer_) timer_->stop();
    if (pool_) pool_->abandon();
}

void AccountDialog::poll() {
    if (!pending_ || !pending_->future.isFinished()) return;
    // The request is taken out and the controls are freed before the result is handled, because
    // handling may call start() again. With pending_ still set that call would be dropped, and a
    // later set_busy(false) would enable the controls under the new request.
    const Pending done = std::move(*pending_);
    pending_.reset();
    timer_->stop();
    set_busy(false);
    Json answer;
    try {
        answer = future_result(done.future);
    } catch (const AccountError& error) {
        // Without an answer from the service (no connection, a time-out, an answer that is not
        // JSON) a login the client still holds is kept: only a refusal or a dead login withdraws.
        const bool withdraw = error.status.has_value() || !client_->signed_in();
        if (withdraw) failed(error.message(), true);
        else unreachable(error.message());
        return;
    } catch (const std::exception&) {
        // This exception has no status to judge by, so only whether the client still holds a login
        // decides.
        if (!client_->signed_in()) failed(QString::fromUtf8(RETRY_MESSAGE), true);
        else unreachable(QString::fromUtf8(RETRY_MESSAGE));
        return;
    }
    succeeded(done, answer);
}

// Any success empties the password fields; after a failure they keep their text, so the author can
// try again without retyping.
void AccountDialog::succeeded(const Pending& done, const Json& answer) {
    password->clear();
    confirm->clear();
    if (answer.is_object() && answer.contains("account")) {
        if (!terms_accepted(answer)) {
            // A service that took the acceptance and still reports none would bring us back here.
            if (done.kind == Kind::ACCEPT_TERMS) return failed(QString::fromUtf8(RETRY_MESSAGE), true);
            // Until the acceptance is recorded, the rest of the program is told that no author is
            // signed in.
            current_.reset();
            broadcast();
            // The author agreed before the dialog opened, so the service records it unasked. A
            // service on this computer verifies a new account at once and sends no mail.
            const bool local = done.kind == Kind::CREATE && email_verified(answer);
            // The message given here replaces the one of the finished request and reaches
            // signed_in() when the acceptance succeeds. With SIGNED_IN it also lets the dialog
            // close itself.
            start(Kind::ACCEPT_TERMS, QString::fromUtf8(local ? LOCAL_ACCOUNT_MESSAGE : SIGNED_IN));
            return;
        }
        signed_in(answer, done.message);
        return;
    }
    // An answer without an account leaves the profile as it is, unless the client has lost its
    // login meanwhile.
    if (!client_->signed_in()) {
        current_.reset();
        broadcast();
    }
    set_status(done.message);
    fit_status();
}

// Shows the signed-in state. The profile is stored and broadcast before anything else, since the
// steps below may open a question, start a request or close the dialog.
void AccountDialog::signed_in(const Json& profile, const QString& message) {
    current_ = profile;
    broadcast();
    card->hide();
    try_again_button->hide();
    sign_out_button->show();
    done_button->show();
    signed_in_shown_ = true;
    const QString address = account_email(profile);
    // The field is hidden now, but the address is already filled in if failed() brings the form
    // back.
    email->setText(address);
    const bool verified = email_verified(profile);
    refresh_button->setVisible(!verified);
    const QString who = QStringLiteral("Signed in as %1.").arg(address);
    set_status(message + u'\n' + who + u'\n' +
               (verified ? QStringLiteral("Email verified. Your Evrelle account is ready.")
                         : QStringLiteral("Check your inbox and verify your email, then choose Refresh account.")));
    fit_status();
    // Waits for the author's choice, which may start another request and so replace the status
    // text just set.
    if (!verified) ask_verification(address);
    // Closes by itself when the caller wants a profile or the author has just signed in, and only
    // for an account that is ready. Opening the dialog merely to look at the account leaves it
    // open.
    if ((return_authenticated_ || message == QLatin1String(SIGNED_IN)) && publishing_account_ready(current_)) accept();
}

void AccountDialog::ask_verification(const QString& address) {
    shell::Message box{QMessageBox::Information, verify_title(),
                       QStringLiteral("Check the verification link sent to %1, including Spam or Junk. Then choose Check "
                                      "verification.")
                           .arg(address)};
    // The result is the index of the label: 0 sends the mail, 1 reloads the profile, and "Later"
    // or any other value starts nothing.
    const int chosen = shell::prompts_for(this).choose(
        this, box, {QStringLiteral("Send verification email"), QStringLiteral("Check verification"), QStringLiteral("Later")});
    if (chosen == 0)
        start(Kind::SEND_VERIFICATION, QStringLiteral("Verification email sent. Reopen your account after verifying."));
    else if (chosen == 1)
        start(Kind::PROFILE, QStringLiteral("Account refreshed."));
}

// The address comes from the profile in hand, else from the client's cache, else it is left out.
// Neither current_ nor the shell is touched, so the author's access stays as it was.
void AccountDialog::unreachable(const QString& message) {
    // A service that does not answer signs nobody out: the login is shown as it stands, never the
    // sign-in form.
    QString address = current_ ? account_email(*current_) : QString();
    if (address.isEmpty()) {
        try {
            if (const std::optional<Json> cached = client_->cached_profile()) address = account_email(*cached);
        } catch (const std::exception&) {
            // An unreadable cache only leaves the address out.
        }
    }
    card->hide();
    refresh_button->hide();
    done_button->hide();
    sign_out_button->show();
    try_again_button->show();
    set_status(address.isEmpty() ? message : message + u'\n' + QStringLiteral("Signed in as %1.").arg(address));
    fit_status();
}

// With `withdraw` the profile is dropped and the shell told before the message is shown.
void AccountDialog::failed(const QString& message, bool withdraw) {
    if (withdraw) {
        current_.reset();
        broadcast();
        // A visible "Try again" means unreachable() had put the form away. isVisibleTo() asks
        // about the button's own state within the dialog, so it also holds while the dialog itself
        // is not on screen.
        if (try_again_button->isVisibleTo(this) && !client_->signed_in()) {
            // The login shown while the service was away is gone: back to the form.
            try_again_button->hide();
            sign_out_button->hide();
            card->show();
        }
    }
    set_status(message);
}

// An empty current_ tells the shell that no author is signed in.
void AccountDialog::broadcast() { shell::notify_author_access(current_); }

// "Continue working" is left out on purpose of this list: the author can leave while a request is
// still running.
void AccountDialog::set_busy(bool busy) {
    for (QWidget* control : std::initializer_list<QWidget*>{email, password, confirm, show_password, sign_in_button,
                                                            create_button, forgot_button, refresh_button,
                                                            sign_out_button, done_button, try_again_button})
        control->setEnabled(!busy);
}

void AccountDialog::set_status(const QString& text) {
    status->setText(text);
    status->show();
}

// A word-wrapped label needs more height as its text grows; the minimum keeps a message of several
// lines from being cut. Before the first layout the width may be 0, which gives no usable height.
void AccountDialog::fit_status() {
    if (status->width() > 0) status->setMinimumHeight(status->heightForWidth(status->width()));
    status->updateGeometry();
}

// Style sheet rules that match on a property are evaluated when a widget is polished, so changing
// the property alone would leave the old look.
void AccountDialog::restyle(QPushButton* button, bool primary) {
    button->setProperty("accountPrimary", primary);
    button->setProperty("primary", primary);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// Switches one form between signing in and creating an account. The two buttons keep their places
// but swap text and emphasis, and going back empties the confirm field so no old entry stays
// behind.
void AccountDialog::set_create_mode(bool on) {
    create_mode_ = on;
    confirm_label->setVisible(on);
    confirm->setVisible(on);
    requirements->setVisible(on);
    if (!on) confirm->clear();
    sign_in_button->setText(on ? QStringLiteral("Back to sign in") : QStringLiteral("Sign in"));
    create_button->setText(on ? QStringLiteral("Create my account") : QStringLiteral("Create account"));
    restyle(sign_in_button, !on);
    restyle(create_button, on);
    set_status(on ? QStringLiteral("Create your Evrelle account. Use a password that meets the requirements below.")
                  : QStringLiteral("Sign in to your Evrelle account."));
    // Going back leaves the dialog at the size it has grown to.
    if (!on) return;
    // The longer form grows the dialog, so "Create my account" shows without scrolling; inside a
    // scrolling host the host scrolls to it.
    layout()->activate();
    // Read after activate(), so that the fields just shown count. For a scrolling body the hidden
    // part is added: at a height of 440, with 700 of content in a viewport of 400, 740 is needed.
    int needed = sizeHint().height();
    // A body that scrolls inside the dialog hides what its viewport cannot show; the dialog grows
    // by that much, as far as the screen allows.
    for (QWidget* above = create_button->parentWidget(); above && above != this; above = above->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(above); scroll && scroll->widget())
            needed = std::max(needed, height() + scroll->widget()->sizeHint().height() - scroll->viewport()->height());
    // Only a dialog that is its own window is limited by the screen, with 100 pixels of the usable
    // height left free.
    if (const QScreen* shown = screen(); shown && isWindow())
        needed = std::min(needed, shown->availableGeometry().height() - 100);
    // Grows only; a dialog the author has made taller keeps its height.
    if (height() < needed) resize(width(), needed);
    // Whatever still scrolls, inside the dialog or around it, scrolls to the button.
    const auto reveal = [this] {
        // Unlike the loop above, this one does not stop at the dialog, so scroll areas of a host
        // around it are moved as well.
        for (QWidget* above = create_button->parentWidget(); above; above = above->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(above)) scroll->ensureWidgetVisible(create_button);
    };
    reveal();
    // The host lays the grown form out on the next turn of the loop; only then is the button's
    // place known.
    QTimer::singleShot(0, this, reveal);
}

void AccountDialog::sign_in_clicked() {
    status->show();
    // In create mode this button reads "Back to sign in", so the click only switches the form and
    // sends nothing.
    if (create_mode_) return set_create_mode(false);
    if (email->text().trimmed().isEmpty()) {
        set_status(QStringLiteral("Enter your email address."));
        email->setFocus();
        return;
    }
    if (password->text().isEmpty()) {
        set_status(QStringLiteral("Enter your password."));
        password->setFocus();
        return;
    }
    start(Kind::SIGN_IN, QString::fromUtf8(SIGNED_IN));
}

// The first click opens the longer form; a click while that form shows checks the entries and
// sends them.
void AccountDialog::create_clicked() {
    status->show();
    if (!create_mode_) {
        set_create_mode(true);
        confirm->setFocus();
        return;
    }
    // The first problem found wins, and a set `focus` marks that there is one. The passwords are
    // compared last, after the first has met the requirements.
    QLineEdit* focus = nullptr;
    QString problem;
    if (email->text().trimmed().isEmpty()) {
        problem = QStringLiteral("Enter your email address.");
        focus = email;
    } else if (password->text().isEmpty()) {
        problem = QStringLiteral("Enter a password.");
        focus = password;
    } else if (const std::optional<QString> broken = _password_problem(password->text())) {
        problem = *broken;
        focus = password;
    } else if (password->text() != confirm->text()) {
        problem = QStringLiteral("Passwords do not match. Please enter the same password twice.");
        focus = confirm;
    }
    if (focus) {
        set_status(problem);
        focus->setFocus();
        return;
    }
    start(Kind::CREATE, QStringLiteral("Account created. Check your inbox to verify your email."));
}

void AccountDialog::forgot_clicked() {
    status->show();
    if (email->text().trimmed().isEmpty()) {
        set_status(QStringLiteral("Enter your email address first."));
        email->setFocus();
        return;
    }
    // The message is worded to hold whether or not the address has an account.
    start(Kind::RESET_PASSWORD, QStringLiteral("If that address has an account, check its inbox for a reset link."));
}

// Calls the client directly on this thread. No worker is using it then, because the button is
// disabled while a request is pending.
void AccountDialog::sign_out_clicked() {
    current_.reset();
    try {
        client_->sign_out();
    } catch (const Error&) {
        set_status(QStringLiteral("Sign-out could not be confirmed. Please try again."));
        return;
    }
    // The stored consent goes only after the sign-out has succeeded, so the next show_account()
    // puts the terms before the author again.
    QSettings(QString::fromLatin1(CONSENT_ORGANIZATION), QString::fromLatin1(CONSENT_APPLICATION))
        .remove(QString::fromLatin1(CONSENT_KEY));
    broadcast();
    reject();
}

// Returns nothing when the client cannot be made, the terms are declined, the dialog is left
// without accepting, or the caller did not ask for a profile. The last parameter is ignored.
std::optional<Json> show_account(QWidget& window, const QString& root, bool return_authenticated, bool) {
    std::shared_ptr<EvrelleAccountClient> client;
    const auto inform = [&window](const QString& text) {
        shell::prompts_for(&window).message(&window, {QMessageBox::Information, QStringLiteral("Evrelle account"), text});
    };
    try {
        client = std::make_shared<EvrelleAccountClient>(account_client());
    } catch (const AccountError& error) {
        inform(error.message());
        return std::nullopt;
    } catch (const std::exception&) {
        inform(QString::fromUtf8(UNAVAILABLE_MESSAGE));
        return std::nullopt;
    }

    QSettings consent(QString::fromLatin1(CONSENT_ORGANIZATION), QString::fromLatin1(CONSENT_APPLICATION));
    const QString key = QString::fromLatin1(CONSENT_KEY);
    // Both are needed to skip the terms: a login the client holds and a consent stored on this
    // computer. If either is missing, the terms come first, and declining them ends here without a
    // dialog.
    if (!(client->signed_in() && consent.value(key).toBool())) {
        if (!review_account_terms(&window, root)) return std::nullopt;
        consent.setValue(key, true);
        // Written out at once rather than at some later moment, so the consent is stored before
        // the dialog opens.
        consent.sync();
    }

    AccountDialog dialog(client, return_authenticated, &window);
    // Started before the dialog runs; the timer that collects the answer fires once the event loop
    // of exec_workflow() turns.
    if (client->signed_in()) dialog.start(AccountDialog::Kind::PROFILE, QStringLiteral("Account restored."));
    const int result = shell::exec_workflow(&window, dialog);
    // Polling ends before current() is read, so a late answer cannot change the profile being
    // returned.
    dialog.finish();
    // Acceptance alone is not enough: the profile is checked once more, so the caller never gets
    // one that is not ready.
    if (return_authenticated && result == QDialog::Accepted && publishing_account_ready(dialog.current()))
        return dialog.current();
    return std::nullopt;
}

}  // namespace evrelle::accounts

#include "moc_account_dialog.cpp"
