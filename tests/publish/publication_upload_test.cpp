// Publishing a finished wizard against a real evrelle-service: the readiness refusals, the forced
// sync, the prepared operation and its stored edition across retries, and the upload dialog that
// stays open while it works.
#include "common/error.h"
#include "common/json.h"
#include "common/reading_edition.h"
#include "common/registry.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/final_check_step.h"
#include "publish/publication_upload.h"
#include "publish/publish_hooks.h"
#include "publish/wizard_steps.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/account_client/service_client.h"
#include "support/prompts/scripted_prompts.h"
#include "support/test_support.h"
#include "support/window/window_test.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// The same value is stored in the sections and returned by the fingerprint hook, which is what
// makes the checks count as current. A test makes them stale by changing one side.
const QString FINGERPRINT(64, QLatin1Char('c'));
// The ending that follows the cause in the message shown after an upload that did not complete.
const QString SAVED = QStringLiteral("\n\nYour publishing draft is saved. You can retry.");

// A draft that passes the readiness check as it stands, apart from the cover image, which is kept
// outside the sections. Tests break one part of it at a time, so a refusal can be traced to that
// part.
Json ready_sections() {
    const std::string fingerprint = to_std(FINGERPRINT);
    return Json{
        {"authorProfile", {{"name", "Ann Writer"}}},
        {"workDetails", {{"title", "The Salt Road"}, {"blurb", "A long walk."}, {"type", "novel"}}},
        {"contentDeclaration",
         {{"authorConfirmed", true}, {"contentCheck", {{"ran", true}, {"manuscriptFingerprint", fingerprint}}}}},
        {"qualityCheck",
         {{"ran", true}, {"manuscriptFingerprint", fingerprint}, {"errors", Json::array()}, {"authorReviewed", true}}},
        {"cover", {{"rightsConfirmed", true}, {"safetyConfirmed", true}, {"aiDeclaration", "none"}}},
        {"pricing", {{"saleType", "free"}}},
        {"rights", {{"authorityConfirmed", true}, {"licenseConfirmed", true}, {"accuracyConfirmed", true}}},
    };
}

// Folds both outcomes into one text, the fingerprint when ready or the message when refused, so
// that a single comparison in the table covers either.
QString refusal_of(shell::MainWindow& window) {
    try {
        return check_ready(window);
    } catch (const Error& error) {
        return error.message();
    }
}

// Sets up a saved manuscript, a verified author and a ready draft, then lets tests call publish
// and look at three places: the messages shown, the draft and edition files on disk, and the
// requests the service received. Faults are set before publish, and reading the requests takes
// them, so a test that wants a clean start calls actions first.
class PublicationUploadTest : public evrelle::testing::ServiceClientTest {
protected:
    void SetUp() override {
        evrelle::testing::ServiceClientTest::SetUp();
        evrelle::testing::ensure_bundled_fonts();
        for (const char* title : {"Saving publishing draft", "Reconnecting publishing draft"}) {
            // These progress dialogs are simply run to their end. Without a step for their titles
            // they would have no scripted answer.
            prompts->steps[title] = [](QDialog& dialog) { return dialog.exec(); };
        }
        prompts->steps["Publish Read edition"] = [this](QDialog& dialog) { return run_upload(dialog); };
        // The hook reads the member at the moment of the call, so a test can change the
        // fingerprint after the window exists.
        registry_.edit<PublishHooks>()._publish_manuscript_fingerprint = [this](shell::MainWindow&) { return fingerprint_; };
        // The window gets the prompts and the registry when it is constructed, so the scripted
        // steps and the hook are put in place before this.
        window_ = std::make_unique<shell::MainWindow>(folder_.filePath("data"), false,
                                                      shell::WindowOptions{test_support::manual_timings(), prompts, &registry_});
        test_support::type_at_end(*window_->active_session(), QStringLiteral("It began on the salt road."));
        prompts->save_names.push_back(folder_.filePath("book.pmq"));
        ASSERT_TRUE(window_->save());
        // The address can be verified only once the account exists, and the same id then goes into
        // both the account record and the wizard state, which have to agree on who is publishing.
        const QString id = sign_up_author();
        verify_author_email();
        account_ = Json{{"accountId", to_std(id)}, {"emailVerified", true}};
        WizardState& state = wizard_state(*window_);
        state._publish_account_id = id;
        state.sections = ready_sections();
        state.cover_bytes = evrelle::testing::solid_png(40, 60);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, in which case there may be no window to
        // close.
        if (window_) test_support::close_window(*window_);
    }

    // Runs the upload dialog, doing `during` to it once it works and noting how it ended.
    int run_upload(QDialog& dialog) {
        EXPECT_GE(dialog.minimumWidth(), 390);
        // Queued, so it runs once exec has started the dialog's event loop. A direct call would
        // act on a dialog that is not open yet.
        if (during_) QMetaObject::invokeMethod(&dialog, [this, &dialog] { during_(dialog); }, Qt::QueuedConnection);
        const int result = dialog.exec();
        // Read after exec returns and before the caller lets go of the dialog: the last status
        // text and whether Cancel could still be pressed.
        final_status_ = dialog.findChild<QLabel*>()->text();
        cancel_enabled_ = cancel_button(dialog)->isEnabled();
        return result;
    }
    static QPushButton* cancel_button(QDialog& dialog) {
        for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
            if (each->text() == QLatin1String("Cancel publication")) return each;
        }
        ADD_FAILURE() << "no Cancel publication";
        // Records the failure but still returns null, so callers go on to use a null pointer if
        // the caption ever changes.
        return nullptr;
    }

    shell::MainWindow& window() { return *window_; }
    // Reads the draft from disk, not from the wizard state, so tests see what would survive a
    // restart. A missing file and one that can't be parsed both come back as null.
    Json draft_file() {
        QFile file(_publish_state_path(window()));
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return parse_json(file.readAll()).value_or(nullptr);
    }
    QString publication() { return reading_edition::publication_id(_publish_project_id(window())); }
    // The edition is stored beside the draft under the publication's id, which is derived from the
    // project. Retries of one project therefore use the same path.
    QString edition_path() { return QDir(_publish_state_directory(window())).filePath(publication() + ".pmr"); }
    QByteArray stored_edition() {
        QFile file(edition_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A fault answering `body` for the publication's `action` (a prefix when it ends in "*").
    void answer_with(const std::string& action, const Json& body, int status = 200) {
        // The fault applies once. The next request to the same path reaches the real service
        // again, which is how a test makes the first attempt fail and the retry succeed.
        service_.fault(Json{{"path", "/v1/publishing/" + to_std(publication()) + "/" + action},
                            {"status", status},
                            {"body", body.dump()},
                            {"headers", {{"Content-Type", "application/json"}}},
                            {"times", 1}});
    }
    // The publishing actions the service saw since the last look, with the prepare bodies.
    std::vector<std::string> actions(std::vector<Json>* prepares = nullptr) {
        std::vector<std::string> seen;
        const std::string prefix = "/v1/publishing/" + to_std(publication()) + "/";
        for (const Json& request : take_requests()) {
            const std::string target = request["target"].get<std::string>();
            // Sign-up and other traffic is passed over, so the result lists this publication's
            // requests alone.
            if (!target.starts_with(prefix)) continue;
            const std::string action = target.substr(prefix.size());
            // An action is cut at its first slash, so "operations/17" is noted as "operations" and
            // the changing id doesn't get in the way of comparisons.
            seen.push_back(request["method"].get<std::string>() + " " + action.substr(0, action.find('/')));
            if (prepares && seen.back() == "POST prepare") {
                prepares->push_back(parse_json(request["body"].get<std::string>()).value_or(nullptr));
            }
        }
        return seen;
    }
    bool publish() {
        // Clearing first means that the messages checked afterwards belong to this attempt, even
        // when a test publishes several times.
        prompts->shown.clear();
        return publish_private(window(), account_, nullptr);
    }
    QStringList shown_titles() {
        QStringList titles;
        for (const shell::Message& each : prompts->shown) titles << each.title;
        return titles;
    }

    QTemporaryDir folder_;
    Registry registry_;
    std::shared_ptr<test_support::ScriptedPrompts> prompts = std::make_shared<test_support::ScriptedPrompts>();
    // Declared after the registry and the prompts, so it is destroyed before them. The window
    // holds a pointer to the registry and must not outlive it.
    std::unique_ptr<shell::MainWindow> window_;
    Json account_;
    QString fingerprint_ = FINGERPRINT;
    std::function<void(QDialog&)> during_;
    QString final_status_;
    // Starts as true, so a test that finds it false knows that run_upload saw a disabled button.
    bool cancel_enabled_ = true;
};

TEST_F(PublicationUploadTest, ReadinessRefusesInOrderAndAStaleCheckSendsNothing) {
    using Change = std::function<void(WizardState&)>;
    const auto set = [](const char* section, const char* key, const Json& value) -> Change {
        // Captured by value because the returned change runs after this lambda has finished, when
        // a reference to its arguments would no longer hold.
        return [=](WizardState& state) { state.sections[section][key] = value; };
    };
    const struct {
        const char* what;
        Change change;
        const char* expected;
    } cases[] = {
        {"ready", [](WizardState&) {}, nullptr},
        {"content check of another manuscript",
         [](WizardState& state) { state.sections["contentDeclaration"]["contentCheck"]["manuscriptFingerprint"] = "0"; },
         CHECKS_OUT_OF_DATE},
        {"quality errors left", set("qualityCheck", "errors", Json::array({"Empty chapter."})), CHECKS_OUT_OF_DATE},
        {"quality not reviewed", set("qualityCheck", "authorReviewed", false), CHECKS_OUT_OF_DATE},
        {"no quality section", [](WizardState& state) { state.sections.erase("qualityCheck"); }, CHECKS_OUT_OF_DATE},
        {"checks win over confirmations",
         [](WizardState& state) {
             // Breaks the confirmations as well as the quality check, to fix which of the two
             // refusals comes first.
             state.sections["contentDeclaration"]["authorConfirmed"] = false;
             state.sections.erase("rights");
         },
         CHECKS_OUT_OF_DATE},
        {"no cover image", [](WizardState& state) { state.cover_bytes.reset(); }, CONFIRMATIONS_MISSING},
        {"AI declaration null", set("cover", "aiDeclaration", nullptr), CONFIRMATIONS_MISSING},
        {"accuracy unconfirmed", set("rights", "accuracyConfirmed", "yes"), CONFIRMATIONS_MISSING},
        {"blank blurb", set("workDetails", "blurb", " \n "), DETAILS_MISSING},
        {"no author name", [](WizardState& state) { state.sections.erase("authorProfile"); }, DETAILS_MISSING},
    };
    for (const auto& entry : cases) {
        WizardState& state = wizard_state(window());
        // Earlier entries erase sections or drop the cover, so the whole draft is rebuilt before
        // the next change is applied.
        state.sections = ready_sections();
        state.cover_bytes = evrelle::testing::solid_png(40, 60);
        entry.change(state);
        // A null expectation stands for a ready draft, where the readiness check returns the
        // manuscript's fingerprint.
        EXPECT_EQ(refusal_of(window()), entry.expected ? QString::fromUtf8(entry.expected) : FINGERPRINT) << entry.what;
    }

    // The manuscript changed after its checks: refused at the Publish press, nothing written or sent.
    wizard_state(window()).sections = ready_sections();
    wizard_state(window()).cover_bytes = evrelle::testing::solid_png(40, 60);
    fingerprint_ = QString(64, QLatin1Char('d'));
    // Takes the requests left over from setting up, so the empty list below speaks for this press
    // of Publish.
    take_requests();
    EXPECT_FALSE(publish());
    EXPECT_EQ(shown_titles(), QStringList{"Final Check"});
    EXPECT_EQ(prompts->shown.front().text, CHECKS_OUT_OF_DATE);
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(draft_file().is_null());
}

TEST_F(PublicationUploadTest, AFailedForcedSyncStopsBeforeTheEditionIsBuilt) {
    // The service refuses the draft sync with a conflict. Publishing has to stop there: no edition
    // file, no prepare request and no operation recorded in the draft.
    answer_with("draft", Json{{"error", "revision_conflict"}}, 409);
    EXPECT_FALSE(publish());
    EXPECT_EQ(shown_titles(), QStringList{"Draft saved locally"});
    EXPECT_FALSE(QFile::exists(edition_path()));
    for (const std::string& action : actions()) EXPECT_EQ(action.find("prepare"), std::string::npos) << action;
    EXPECT_FALSE(draft_file().contains("publishingOperation"));
}

TEST_F(PublicationUploadTest, ARetryAfterProcessingSendsTheStoredEditionUnderTheSameOperation) {
    // The first prepare answers "processing" and so does the first look at the operation, which
    // leaves the attempt unfinished without an outcome from the service.
    answer_with("prepare", Json{{"state", "processing"}});
    answer_with("operations/*", Json{{"state", "processing"}});
    EXPECT_FALSE(publish());
    ASSERT_EQ(shown_titles(), QStringList{"Publication not completed"});
    EXPECT_TRUE(prompts->shown.front().text.endsWith(SAVED));
    // Kept from disk before the retry, because a completed publication may change the draft. Its
    // id and version are what the second attempt has to match.
    const Json operation = draft_file()["publishingOperation"];
    ASSERT_TRUE(operation.is_object()) << draft_file().dump();
    const QByteArray first = stored_edition();
    // The stored package and the recorded operation must name the same version, or a retry would
    // send an edition that doesn't belong to the operation.
    EXPECT_EQ(json_text(reading_edition::validate_package(first), "version"), json_text(operation, "version"));
    std::vector<Json> prepares;
    // Collects the first attempt's prepare. The later call appends the second one to the same
    // vector, giving the two that are compared.
    actions(&prepares);

    EXPECT_TRUE(publish()) << shown_titles().join(", ").toStdString();
    EXPECT_TRUE(prompts->shown.empty());
    actions(&prepares);
    ASSERT_EQ(prepares.size(), 2u);
    // The same operation id with the same package lets the service see a repeat of one
    // publication, not a second one. The file's bytes must be unchanged too, so the edition was
    // reused and not rebuilt.
    EXPECT_EQ(prepares[1]["operationId"], operation["id"]);
    EXPECT_EQ(prepares[1]["package"], prepares[0]["package"]);
    EXPECT_EQ(stored_edition(), first);
    // The last stage the worker sent disabled Cancel before the dialog closed.
    EXPECT_EQ(final_status_, "Finalizing…");
    EXPECT_FALSE(cancel_enabled_);
}

TEST_F(PublicationUploadTest, AfterValidationFailedTheNextPublishPreparesANewOperation) {
    // The service's messages reach the author as they are, markup characters included.
    answer_with("prepare", Json{{"state", "validation_failed"}, {"validation", Json::array({Json{{"message", "<b>No cover.</b>"}}})}});
    EXPECT_FALSE(publish());
    ASSERT_EQ(shown_titles(), QStringList{"Publication not completed"});
    EXPECT_EQ(prompts->shown.front().text, "<b>No cover.</b>" + SAVED);
    // A validation failure is a final answer, unlike "processing", so the operation is dropped
    // from the draft while the edition file may stay. The next publish must then prepare under a
    // new id.
    EXPECT_FALSE(draft_file().contains("publishingOperation"));
    EXPECT_TRUE(QFile::exists(edition_path()));
    std::vector<Json> prepares;
    actions(&prepares);

    EXPECT_TRUE(publish());
    actions(&prepares);
    ASSERT_EQ(prepares.size(), 2u);
    EXPECT_NE(prepares[1]["operationId"], prepares[0]["operationId"]);
}

TEST_F(PublicationUploadTest, AStoredEditionThatChangedIsNotSent) {
    answer_with("prepare", Json{{"state", "processing"}});
    answer_with("operations/*", Json{{"state", "processing"}});
    EXPECT_FALSE(publish());
    const Json operation = draft_file()["publishingOperation"];
    ASSERT_TRUE(operation.is_object());
    const QByteArray sound = stored_edition();
    // Takes the requests of the first attempt, whose prepare would otherwise be mistaken for one
    // sent by the attempts in the loop.
    actions();

    // One file is no archive at all; the other starts correctly but lacks its last 10 bytes, so
    // looking at the beginning of the file isn't enough to accept it.
    const QByteArray changes[] = {QByteArray("not an archive"), sound.left(sound.size() - 10)};
    for (const QByteArray& changed : changes) {
        write_draft_bytes(edition_path(), changed);
        EXPECT_FALSE(publish());
        ASSERT_EQ(shown_titles(), QStringList{"Publication not completed"});
        EXPECT_EQ(prompts->shown.front().text, QString::fromUtf8(EDITION_CHANGED) + SAVED);
        for (const std::string& action : actions()) EXPECT_EQ(action.find("prepare"), std::string::npos) << action;
        // The refusal leaves the recorded operation as it was, so the second round of the loop
        // again tests a retry of that same operation.
        EXPECT_EQ(draft_file()["publishingOperation"], operation);
    }
}

TEST_F(PublicationUploadTest, WhileItWorksTheDialogStaysOpenAndCancelWaitsForTheReceipt) {
    during_ = [this](QDialog& dialog) {
        // Three ways a dialog is usually dismissed: the Escape key, closing the window and a
        // direct reject. The upload dialog must ignore them while the work is running.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        // The click disables the button at once, so the cancellation can't be asked for twice, yet
        // the dialog stays until the upload has ended.
        cancel_button(dialog)->click();
        EXPECT_FALSE(cancel_button(dialog)->isEnabled());
    };
    EXPECT_FALSE(publish());
    EXPECT_EQ(final_status_, CANCEL_REQUESTED);
    ASSERT_EQ(shown_titles(), QStringList{"Publication not completed"});
    EXPECT_FALSE(draft_file().contains("publishingOperation"));
    const std::vector<std::string> seen = actions();
    // The cancellation must reach the service, and no activation may be sent. The operation is
    // gone from the draft as well, so a later publish starts a new one.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "POST cancel"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "POST activate"), seen.end());
}

TEST_F(PublicationUploadTest, TheFinalCheckPublishesAndEndsTheWizard) {
    prompts->scripts.push_back([](QDialog& dialog) {
        // The click is queued so that it happens inside the Final Check dialog's own event loop,
        // from where the upload dialog is then opened.
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog] {
                for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
                    if (each->text() == QLatin1String("Publish to Evrelle Read")) each->click();
                }
            },
            Qt::QueuedConnection);
        return dialog.exec();
    });
    show_final_check(window(), account_);
    // An empty list shows that the script was used, so the Final Check dialog did open.
    EXPECT_TRUE(prompts->scripts.empty());
    EXPECT_EQ(shown_titles(), QStringList{"Published successfully"});
    // Success ends the wizard: the draft file is removed and the sections are cleared. The edition
    // file is kept and must still validate as a package.
    EXPECT_TRUE(draft_file().is_null());
    EXPECT_TRUE(wizard_state(window()).sections.empty());
    EXPECT_TRUE(reading_edition::validate_package(stored_edition()).is_object());
    const std::vector<std::string> seen = actions();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "POST activate"), seen.end());
}

}  // namespace
