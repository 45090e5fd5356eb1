// The account dialog as the author meets it: the terms review first, sign-in and creation with
// the acceptance recorded unasked, verification, reset, restore, failures and sign-out, each
// against the real service and told to every window.
#include "account_dialog_fixture.h"
#include "accounts/account_error.h"
#include "accounts/account_ready.h"
#include "accounts/ui/terms_review.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <algorithm>

namespace evrelle::testing {
namespace {

using accounts::AccountDialog;

// Drives the account dialog through whole visits against a running test service. Each test
// registers its scripts with terms() and account() first, because open() shows the dialogs modally
// and runs the scripts inside that call. A script fills in fields, presses buttons and uses
// settle() to let a request end before it looks at the status. Afterwards the test compares what
// open() returned with the stored consent, the vault files, the requests seen and `told`, the list
// of account states passed to the windows. In `told` an empty entry means no ready account.
const QString READY_LINE = QStringLiteral("Email verified. Your Evrelle account is ready.");

// Matches whole strings of the form "METHOD target", as take_requests() builds them, so a longer
// path with the same beginning does not count.
int count(const std::vector<std::string>& requests, const std::string& what) {
    return int(std::count(requests.begin(), requests.end(), what));
}

TEST_F(AccountDialogTest, FirstUseAsksForTheTermsAndDecliningOpensNothing) {
    // Called for its side effect: it starts the service and writes the settings file through which
    // the dialog finds it.
    service();
    terms(false);
    account([](AccountDialog&) { ADD_FAILURE() << "the dialog opened after the terms were declined"; });
    EXPECT_FALSE(open());
    EXPECT_EQ(reviews, 1);
    EXPECT_FALSE(consent());

    // Registering a step again under the same title replaces the earlier one, so this second visit
    // agrees to the terms.
    terms(true);
    account([](AccountDialog& dialog) {
        // Without a stored login the dialog starts as the plain sign-in form: no status yet, and
        // the confirmation field, used for creating an account, is hidden.
        EXPECT_TRUE(dialog.status->isHidden());
        EXPECT_FALSE(dialog.card->isHidden());
        EXPECT_TRUE(dialog.confirm->isHidden());
        EXPECT_EQ(dialog.email->accessibleName(), "Username (email)");
        dialog.continue_button->click();
    });
    EXPECT_FALSE(open());
    // The terms are asked a second time because declining stored nothing.
    EXPECT_EQ(reviews, 2);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(consent());
    // Looking at the form and leaving it changes no account, so no window is told anything.
    EXPECT_TRUE(told.empty());
}

TEST_F(AccountDialogTest, AVerifiedAccountWithoutAcceptanceIsRecordedAndCloses) {
    service().sign_up(QStringLiteral("ann@example.com"), QStringLiteral("Correct-horse-1"));
    // Empties the record of requests, so that the counts below cover only what the dialog sends.
    take_requests();
    terms(true);
    account([](AccountDialog& dialog) {
        // The blanks and capitals must not matter: the status below shows the address trimmed and
        // in lower case.
        dialog.email->setText(QStringLiteral("  Ann@Example.com "));
        dialog.password->setText(QStringLiteral("Correct-horse-1"));
        dialog.sign_in_button->click();
        dialog.sign_in_button->click();  // a second press while pending sends nothing
        settle(dialog);
        EXPECT_EQ(dialog.status->text(), "Signed in.\nSigned in as ann@example.com.\n" + READY_LINE);
        EXPECT_TRUE(dialog.card->isHidden());
        // The password does not stay in the field once the sign-in has succeeded.
        EXPECT_TRUE(dialog.password->text().isEmpty());
    });
    // Asked for the profile, the dialog closes by itself when the account is ready, so the script
    // presses no button to leave.
    const std::optional<Json> profile = open(true);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(accounts::publishing_account_ready(profile));
    const std::vector<std::string> seen = take_requests();
    EXPECT_EQ(count(seen, "POST /v1/accounts:signInWithPassword"), 1);
    // The author agreed in the terms review only; the dialog passes that acceptance on to the
    // service by itself, once.
    EXPECT_EQ(count(seen, "POST /v1/account/terms"), 1);
    // Not ready, then (after the acceptance) ready.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[0]);
    EXPECT_EQ(told[1], profile);
}

TEST_F(AccountDialogTest, AStoredLoginIsRestoredWithoutTheTerms) {
    // Has to come before stored_login(), which creates its client first and needs the service's
    // settings to be in place by then.
    service();
    stored_login(QStringLiteral("ben@example.com"));
    prompts->steps[QStringLiteral("Review Evrelle Terms of Service")] = [](QDialog&) {
        ADD_FAILURE() << "terms asked again";
        return int(QDialog::Rejected);
    };
    account([](AccountDialog& dialog) {
        // The script presses nothing here: opening the dialog with a stored login starts the
        // restore.
        settle(dialog);
        EXPECT_EQ(dialog.status->text(), "Account restored.\nSigned in as ben@example.com.\n" + READY_LINE);
        // Accepted is 1, so a result of 0 shows that the dialog has not closed itself with
        // success.
        EXPECT_EQ(dialog.result(), 0) << "restored without asking for the profile, it stays open";
        EXPECT_FALSE(dialog.done_button->isHidden());
        dialog.done_button->click();
    });
    EXPECT_FALSE(open());  // Done without asking for the profile gives none
    account([](AccountDialog& dialog) { settle(dialog); });  // closes by itself
    const std::optional<Json> profile = open(true);
    ASSERT_TRUE(profile);
    EXPECT_EQ(json_text((*profile)["account"], "email"), "ben@example.com");
    EXPECT_EQ(dialogs, 2);
}

TEST_F(AccountDialogTest, CreatingRefusesWeakPasswordsAndMismatchesBeforeAnyRequest) {
    // With `false` the service leaves new accounts unverified, which is what brings up the
    // verification box.
    service(false);
    terms(true);
    // The answers to the two verification boxes, used in this order. They are queued before the
    // dialog opens because the boxes appear while the script is waiting in settle().
    prompts->choices = {QStringLiteral("Check verification"), QStringLiteral("Later")};
    account([this](AccountDialog& dialog) {
        // Polishing applies the style to the widgets; size hints read before that could differ
        // from those on screen.
        dialog.ensurePolished();
        for (QPushButton* button : {dialog.sign_in_button, dialog.create_button}) button->ensurePolished();
        EXPECT_EQ(dialog.sign_in_button->sizeHint().height(), dialog.create_button->sizeHint().height());
        dialog.email->setText(QStringLiteral("cat@example.com"));
        // The first press only turns the form into the creation form. The account is created by a
        // press in that mode, further down.
        dialog.create_button->click();
        EXPECT_TRUE(dialog.create_mode());
        // The longer form fits: the dialog grew to show "Create my account" without scrolling.
        EXPECT_GE(dialog.height(), dialog.sizeHint().height());
        EXPECT_EQ(dialog.sign_in_button->sizeHint().height(), dialog.create_button->sizeHint().height());
        EXPECT_FALSE(dialog.confirm->isHidden());
        EXPECT_EQ(dialog.create_button->text(), "Create my account");
        EXPECT_EQ(dialog.sign_in_button->text(), "Back to sign in");
        // Drops whatever was sent so far, so that the empty list after the loop proves that the
        // refused passwords caused no request.
        take_requests();
        const struct {
            const char* password;
            const char* confirm;
            const char* status;
        } cases[] = {
            {"Abcdefgh1", "Abcdefgh1", "Password must be at least 10 characters long."},
            {"abcdefghi1", "abcdefghi1", "Password must contain at least one uppercase letter."},
            {"Abcdefghij1", "Abcdefghij2", "Passwords do not match. Please enter the same password twice."},
            {"", "", "Enter a password."},
        };
        // Each row breaks one rule while keeping those above it: "Abcdefgh1" has 9 characters,
        // "abcdefghi1" has 10 but no capital, and the third pair is valid but differs in its last
        // digit. The empty password gets a sentence of its own rather than the one about length,
        // so emptiness is tested before length.
        for (const auto& each : cases) {
            dialog.password->setText(QString::fromUtf8(each.password));
            dialog.confirm->setText(QString::fromUtf8(each.confirm));
            dialog.create_button->click();
            EXPECT_EQ(dialog.status->text(), each.status);
            // The refusal is immediate, with no request under way, so no settle() is needed in
            // this loop.
            EXPECT_FALSE(dialog.pending());
        }
        EXPECT_TRUE(take_requests().empty());
        dialog.password->setText(QStringLiteral("Abcdefghij1"));
        dialog.confirm->setText(QStringLiteral("Abcdefghij1"));
        dialog.create_button->click();
        settle(dialog);  // created, the terms recorded, then the verification box
        settle(dialog);  // "Check verification": still unverified, the box again, "Later"
        EXPECT_EQ(dialog.status->text(), "Account refreshed.\nSigned in as cat@example.com.\n"
                                         "Check your inbox and verify your email, then choose Refresh account.");
        EXPECT_FALSE(dialog.refresh_button->isHidden());
        dialog.continue_button->click();
    });
    // Even though the profile was asked for, an account with an unverified email gives none.
    EXPECT_FALSE(open(true));
    // Two boxes were shown, one after the creation and one after the check that found the email
    // still unverified.
    ASSERT_EQ(prompts->choice_buttons.size(), 2u);
    EXPECT_EQ(prompts->choice_buttons[0], (QStringList{"Send verification email", "Check verification", "Later"}));
    EXPECT_EQ(prompts->shown[0].title, "Verify your email");
    EXPECT_EQ(prompts->shown[0].text, "Check the verification link sent to cat@example.com, including Spam or Junk. "
                                      "Then choose Check verification.");
}

TEST_F(AccountDialogTest, ALocalServiceVerifiesAtCreationAndTheDialogSaysSo) {
    // The service marks accounts as verified when they are created, so no verification box is
    // expected and no choices are queued.
    service(true);
    terms(true);
    account([](AccountDialog& dialog) {
        // Switches to the creation form before the fields are filled in; the later Return key then
        // stands for the second press.
        dialog.create_button->click();
        dialog.email->setText(QStringLiteral("dee@example.com"));
        // The only capital is Ω and the only digit is the Arabic-Indic ٣, so the password passes
        // only if letters and digits are recognised beyond ASCII.
        dialog.password->setText(QStringLiteral("Ωmega-pass-٣x"));
        dialog.confirm->setText(QStringLiteral("Ωmega-pass-٣x"));
        // Return in the form creates the account, as its primary button does.
        QTest::keyClick(dialog.confirm, Qt::Key_Return);
        settle(dialog);
        // settle() returns at once when nothing is pending, so the second call costs nothing
        // unless another request followed the first.
        settle(dialog);
        EXPECT_EQ(dialog.status->text(), QStringLiteral("Account created and verified on this computer. No email was sent.\n"
                                                        "Signed in as dee@example.com.\n") + READY_LINE);
        EXPECT_EQ(dialog.result(), 0) << "stays open";
        dialog.done_button->click();
    });
    EXPECT_FALSE(open());
    // Confirms the sentence in the status: the service has no code waiting in its outbox for this
    // address.
    EXPECT_TRUE(service().outbox_code(QStringLiteral("dee@example.com")).isEmpty());
}

TEST_F(AccountDialogTest, ContinueWorkingDuringASignInClosesAtOnceAndTellsNoWindow) {
    service().sign_up(QStringLiteral("eve@example.com"), QStringLiteral("Correct-horse-1"));
    // Holds the sign-in answer back for 3 s, long enough for the script to leave the dialog while
    // the request is pending.
    service().fault(Json{{"path", "/v1/accounts:signInWithPassword"}, {"delaySeconds", 3}});
    terms(true);
    QElapsedTimer clock;
    account([&clock](AccountDialog& dialog) {
        dialog.email->setText(QStringLiteral("eve@example.com"));
        dialog.password->setText(QStringLiteral("Correct-horse-1"));
        dialog.sign_in_button->click();
        EXPECT_EQ(dialog.status->text(), "Connecting…");
        // While a request is pending the fields are locked, but the way out stays open.
        EXPECT_FALSE(dialog.password->isEnabled());
        EXPECT_TRUE(dialog.continue_button->isEnabled());
        QTest::qWait(300);  // the interface keeps running meanwhile
        clock.start();
        dialog.continue_button->click();
    });
    EXPECT_FALSE(open());
    // About 2.7 s of the delay are left when the clock starts, after the 300 ms wait. A dialog
    // that waited for the answer before closing would exceed 2000 ms.
    EXPECT_LT(clock.elapsed(), 2000);
    // The abandoned sign-in still ends and keeps its login; no window hears of it.
    EXPECT_TRUE(QTest::qWaitFor([] { return accounts::account_client().signed_in(); }, 20000));
    // Checked only after the login has been stored, when a late notice to the windows would
    // already have had its chance.
    EXPECT_TRUE(told.empty());
}

TEST_F(AccountDialogTest, AResetForAnUnknownAddressReadsLikeAnyOther) {
    service();
    terms(true);
    account([](AccountDialog& dialog) {
        // With no address there is nothing to send, so the sentence appears at once and no
        // settle() is needed.
        dialog.forgot_button->click();
        EXPECT_EQ(dialog.status->text(), "Enter your email address first.");
        dialog.email->setText(QStringLiteral("nobody@example.com"));
        dialog.forgot_button->click();
        settle(dialog);
        // The address was never signed up, yet the sentence leaves open whether an account exists.
        EXPECT_EQ(dialog.status->text(), "If that address has an account, check its inbox for a reset link.");
        dialog.continue_button->click();
    });
    open();
    EXPECT_EQ(told.size(), 1u);  // signed out: not ready
}

TEST_F(AccountDialogTest, ATransientFailureKeepsTheLoginARefusalWithdrawsIt) {
    service();
    stored_login(QStringLiteral("fay@example.com"));
    // A success status with a body that is not JSON says nothing about the account, so it must be
    // treated like a lost connection. The fault answers one request; "Try again" then reaches the
    // real service.
    service().fault(Json{{"path", "/v1/account"}, {"status", 200}, {"body", "<html>not json</html>"}});
    account([this](AccountDialog& dialog) {
        settle(dialog);
        // The login stands: the signed-in view with the sentence and "Try again", never the form.
        EXPECT_TRUE(dialog.status->text().startsWith(
            "Could not reach your account. Check your internet connection and try again."))
            << dialog.status->text().toStdString();
        EXPECT_TRUE(dialog.card->isHidden());
        EXPECT_FALSE(dialog.try_again_button->isHidden());
        EXPECT_FALSE(dialog.sign_out_button->isHidden());
        // A failure that leaves the account's state unknown is not passed on, so the windows keep
        // what they had.
        EXPECT_TRUE(told.empty());
        dialog.try_again_button->click();
        settle(dialog);
        EXPECT_TRUE(dialog.status->text().startsWith("Account restored.\nSigned in as fay@example.com."))
            << dialog.status->text().toStdString();
        EXPECT_TRUE(dialog.try_again_button->isHidden());
        // A failed ASSERT leaves only the script, not the test, which goes on after open().
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0]);
        dialog.continue_button->click();
    });
    open();
    // Neither the failure nor leaving the dialog removed the stored login.
    EXPECT_TRUE(accounts::account_client().signed_in());

    // Reopened it restores the account; a refusal with a status then withdraws it, and the
    // service's sentence shows as written.
    told.clear();
    account([this](AccountDialog& dialog) {
        settle(dialog);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0]);
        // Set only after the restore has ended, so that it meets the refresh below. Unlike the
        // unreadable answer above, this one carries an error status and a sentence from the
        // service, and counts as a refusal.
        service().fault(Json{{"path", "/v1/account"}, {"status", 503}, {"body", R"({"error": "<b>Closed</b> for repairs"})"}});
        dialog.refresh_button->show();
        dialog.refresh_button->click();
        settle(dialog);
        EXPECT_EQ(dialog.status->text(), "<b>Closed</b> for repairs");
        // The sentence comes from the service, so the label must show its tags as characters and
        // not format them.
        EXPECT_EQ(dialog.status->textFormat(), Qt::PlainText);
        dialog.continue_button->click();
    });
    open();
    ASSERT_EQ(told.size(), 2u);
    // The refusal is told as an empty entry, which takes the ready account from the first entry
    // away from the windows.
    EXPECT_FALSE(told[1]);
}

TEST_F(AccountDialogTest, ADeadSessionEndsTheLoginAndLeavesTheForm) {
    service();
    stored_login(QStringLiteral("gus@example.com"));
    // The stored login depends on its refresh token for a new session; this answer says that the
    // token is no longer accepted, so trying again would not help.
    service().fault(Json{{"path", "/v1/token"}, {"status", 400}, {"body", R"({"error": {"message": "INVALID_REFRESH_TOKEN"}})"}});
    account([](AccountDialog& dialog) {
        settle(dialog);
        EXPECT_EQ(dialog.status->text(), "Your saved session is no longer valid. Please sign out and sign in again.");
        // Unlike after a passing failure, the form comes back and is enabled, because a new
        // sign-in is the only way on.
        EXPECT_FALSE(dialog.card->isHidden());
        EXPECT_TRUE(dialog.email->isEnabled());
        dialog.continue_button->click();
    });
    open();
    // The dead login is deleted without the author pressing "Sign out".
    EXPECT_TRUE(vault_files().isEmpty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0]);
}

TEST_F(AccountDialogTest, SigningOutRemovesTheConsentAndBothVaultFiles) {
    service();
    stored_login(QStringLiteral("hal@example.com"));
    // One file holds the login and the other its cached profile. Checking for both first gives the
    // empty list below its meaning.
    ASSERT_EQ(vault_files().size(), 2);
    account([](AccountDialog& dialog) {
        settle(dialog);
        // Signing out also closes the dialog, so the script ends here with no further button.
        dialog.sign_out_button->click();
    });
    EXPECT_FALSE(open());
    EXPECT_FALSE(consent());
    EXPECT_TRUE(vault_files().isEmpty());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1]);
    // stored_login() cleared the record, so the two requests are those of the restore; a sign-out
    // that contacted the service would make three.
    EXPECT_TRUE(take_requests().size() == 2u) << "sign-out sends nothing";
}

TEST_F(AccountDialogTest, MissingTermsRaiseTheirErrorAndOpenNothing) {
    service();
    QTemporaryDir empty_root;
    shell::MainWindow& window = make_window();
    try {
        // Called directly because open() would pass the real resource folder. The service is
        // configured, so the empty folder is the one thing that is wrong.
        accounts::show_account(window, empty_root.path());
        ADD_FAILURE() << "no error";
    } catch (const accounts::AccountError& error) {
        EXPECT_EQ(error.message(), accounts::TERMS_UNAVAILABLE);
    }
    EXPECT_TRUE(prompts->shown.empty());
    // The error reaches the caller before any box or dialog has been shown.
    EXPECT_EQ(dialogs, 0);
}

TEST_F(AccountDialogTest, AnUnusableSettingFileIsOneInformationBox) {
    // No service configured at all: the shipped settings name none.
    shell::MainWindow& window = make_window();
    // service() must not be called in this test, not even through take_requests(), because it
    // would write the settings file. Here the problem ends in a message box and an empty result
    // instead of an exception.
    EXPECT_FALSE(accounts::show_account(window, resource_root()));
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "Evrelle account");
    EXPECT_EQ(prompts->shown[0].text, "Account sign-in is not available in this build yet.");
}

TEST_F(AccountDialogTest, TheWindowsCommandsOpenTheDialog) {
    service();
    // Declining ends the visit at the review, so no script for the account dialog is needed.
    terms(false);
    shell::MainWindow& window = make_window();
    window.commands().at(QStringLiteral("Evrelle account…")).trigger();
    // trigger() runs the command before it returns, so the review has already been counted here.
    EXPECT_EQ(reviews, 1);
}

}  // namespace
}  // namespace evrelle::testing
