// The publish draft on a real window against a real evrelle-service: the wizard's start, the
// stand-in screens' saves and jumps, and the sync to the account copy.
#include "common/json.h"
#include "common/digest.h"
#include "common/json_writer.h"
#include "fixtures/pictures.h"
#include "common/registry.h"
#include "publish/client/publishing_client.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/publication_cover.h"
#include "publish/publish_hooks.h"
#include "publish/publish_plugins.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "support/account_client/service_client.h"
#include "support/prompts/scripted_prompts.h"
#include "support/window/window_test.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

using Script = std::function<int(QDialog&)>;

// Compares the whole raw text, so "Save && Exit" is written with both ampersands. If nothing
// matches, the failure is recorded and null is returned.
QPushButton* button(QDialog& dialog, const QString& text) {
    for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
        if (each->text() == text) return each;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QString heading(QDialog& dialog) { return dialog.findChild<QLabel*>("publishHeading")->text(); }

// Runs a step screen: checks its heading, then does `act` to it.
Script on_step(const QString& expected, std::function<void(QDialog&)> act) {
    return [expected, act](QDialog& dialog) {
        EXPECT_EQ(heading(dialog), expected);
        // exec() blocks until the dialog closes, so the action is queued beforehand and runs once
        // the dialog's event loop turns. Called directly, a click that closes the dialog would
        // come before exec(), which would then wait for another one. The lambda copies act, and
        // the dialog outlives it because exec() is still running.
        QMetaObject::invokeMethod(&dialog, [&dialog, act] { act(dialog); }, Qt::QueuedConnection);
        return dialog.exec();
    };
}
std::function<void(QDialog&)> click(const QString& text) {
    // The text is captured by value because the click happens after this function has returned.
    return [text](QDialog& dialog) { button(dialog, text)->click(); };
}
std::function<void(QDialog&)> jump(int index) {
    // Changes the tab as a user would. Qt sends no change signal when the index is already
    // current, so a jump to the open step has no effect.
    return [index](QDialog& dialog) { dialog.findChild<QTabBar*>("PublishStepTabs")->setCurrentIndex(index); };
}

// Runs the wizard on a real window with the service of the base class. A test queues one script
// for each step screen it expects, then calls show_publish_start(), which uses them up in order.
// An empty queue afterwards proves that all those screens opened.
class PublishDraftTest : public evrelle::testing::ServiceClientTest {
protected:
    void SetUp() override {
        evrelle::testing::ServiceClientTest::SetUp();
        evrelle::testing::ensure_bundled_fonts();
        // These dialogs are answered by their titles and simply run until they close. The tests
        // therefore queue scripts for the step screens alone, whether or not a waiting dialog
        // comes between them.
        for (const char* title : {"Loading publishing draft", "Saving publishing draft", "Reconnecting publishing draft",
                                  "Loading saved cover"}) {
            prompts->steps[title] = [](QDialog& dialog) { return dialog.exec(); };
        }
        window_ = std::make_unique<shell::MainWindow>(
            folder_.filePath("data"), false,
            shell::WindowOptions{test_support::manual_timings(), prompts, &registry_});
        // The first save of a new manuscript asks for a file name, so the answer has to be there
        // before save() is called.
        prompts->save_names.push_back(folder_.filePath("book.pmq"));
        ASSERT_TRUE(window_->save());
    }
    void TearDown() override {
        // The window is null if SetUp() stopped before it was made.
        if (window_) test_support::close_window(*window_);
    }
    shell::MainWindow& window() { return *window_; }
    Json draft_file() {
        QFile file(_publish_state_path(window()));
        // A missing or unreadable file and broken JSON all give null, so a test can tell "no
        // draft" from an empty draft.
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return parse_json(file.readAll()).value_or(nullptr);
    }
    Json verified_account() {
        // The address can be verified only after the sign-up. The result has the form in which
        // show_publish_start() takes an account.
        const QString id = sign_up_author();
        verify_author_email();
        return Json{{"accountId", to_std(id)}, {"emailVerified", true}};
    }
    Json draft_requests() {
        Json seen = Json::array();
        // Taking the requests also removes them, so each call sees just those made since the call
        // before. Only publishing targets count; other traffic of the account would blur the
        // checks for "nothing sent".
        for (const Json& each : take_requests()) {
            if (json_text(each, "target").contains("/v1/publishing/")) seen.push_back(each);
        }
        return seen;
    }

    QTemporaryDir folder_;
    Registry registry_;
    std::shared_ptr<test_support::ScriptedPrompts> prompts = std::make_shared<test_support::ScriptedPrompts>();
    // Members are destroyed in reverse order. The window stands last so that it goes first, while
    // the prompts, the registry and the folder it was given still exist.
    std::unique_ptr<shell::MainWindow> window_;
};

TEST_F(PublishDraftTest, StandInStepsSaveOnlyOnceTheAuthorStepIsLeftAndJumpSavesTwice) {
    const Json offline = {{"accountId", "a1"}, {"emailVerified", false}};
    // Leaving from the Author step writes no draft at all, although the button says save.
    prompts->scripts.push_back(on_step("Author", click("Save && Exit")));
    show_publish_start(window(), offline);
    EXPECT_TRUE(draft_file().is_null());
    EXPECT_TRUE(prompts->shown.empty());

    prompts->scripts.push_back(on_step("Author", click("Continue")));
    prompts->scripts.push_back(on_step("Work Details", [](QDialog& dialog) {
        jump(1)(dialog);  // the current tab: nothing happens
        EXPECT_TRUE(dialog.isVisible());
        // From Work Details, tab 1, this goes straight to Rights, tab 6, over the steps between.
        jump(6)(dialog);
    }));
    // Back leads from Rights to Pricing, where Cancel ends the wizard. The file still names Rights
    // afterwards, the step of the last save.
    prompts->scripts.push_back(on_step("Rights", click("Back")));
    prompts->scripts.push_back(on_step("Pricing", click("Cancel")));
    show_publish_start(window(), offline);
    EXPECT_TRUE(prompts->scripts.empty());
    const Json draft = draft_file();
    EXPECT_EQ(draft["currentStep"], "rights");  // Back and Cancel write nothing
    EXPECT_EQ(draft["firstStepComplete"], true);
    EXPECT_EQ(draft["projectId"], to_std(_publish_project_id(window())));
}

TEST_F(PublishDraftTest, SyncsOnlyChangedDraftsAndAdoptsTheAccountCopyAfterThePublishedDraftWentAway) {
    const Json account = verified_account();
    prompts->scripts.push_back(on_step("Author", click("Continue")));
    prompts->scripts.push_back(on_step("Work Details", click("Save && Exit")));
    show_publish_start(window(), account);
    ASSERT_TRUE(prompts->scripts.empty());
    const Json first = draft_file();
    // A revision in the local file shows that the service accepted the draft, since the revision
    // comes from there.
    EXPECT_FALSE(json_text(first, "serverRevision").isEmpty()) << first.dump();
    // This also empties the list of requests, so the next check sees only what the following save
    // sends.
    EXPECT_FALSE(draft_requests().empty());

    EXPECT_TRUE(_persist_publication_draft(window(), "work_details"));
    EXPECT_TRUE(draft_requests().empty());  // unchanged fingerprint: nothing sent
    EXPECT_TRUE(_persist_publication_draft(window(), "work_details", nullptr, true));
    EXPECT_FALSE(draft_requests().empty());  // forced

    // A changed section changes the fingerprint, so the save below is sent without being forced
    // and the account copy now holds the rights too.
    wizard_state(window()).sections["rights"] = {{"territory", "world"}};
    EXPECT_TRUE(_persist_publication_draft(window(), "rights"));
    // With the file and the window's state both gone, the rights exist only in the account copy.
    // This is how things stand after a publication.
    ASSERT_TRUE(QFile::remove(_publish_state_path(window())));
    _reset_publication_state(window());

    // The wizard opens at Rights because that step was saved in the account copy.
    prompts->scripts.push_back(on_step("Rights", click("Cancel")));
    show_publish_start(window(), account);
    const Json adopted = draft_file();
    EXPECT_EQ(adopted["rights"], (Json{{"territory", "world"}}));
    EXPECT_TRUE(adopted.contains("serverVersion"));
    // Nothing has been published, so the number is the default 0.
    EXPECT_EQ(adopted["serverVersionNumber"], 0);
    // The start's save went to the service based on the adopted revision, which it accepted.
    EXPECT_FALSE(draft_requests().empty());
    EXPECT_FALSE(json_text(adopted, "serverRevision").isEmpty());
    // An absent local draft cannot conflict with the account copy, so no question may come up.
    EXPECT_TRUE(prompts->shown.empty()) << prompts->titles().join(", ").toStdString();
    EXPECT_TRUE(wizard_state(window())._publish_remote_ready);
}

TEST_F(PublishDraftTest, AFirstStartWithAnAccountTakesTheUnscopedDraftAndCover) {
    // The folder used without an account. A draft and a cover are placed there by hand, as if they
    // had been made before signing in.
    const QString unscoped = QDir(folder_.filePath("data")).filePath("publishing-drafts");
    QDir().mkpath(unscoped);
    const QString project_id = _publish_project_id(window());
    const Json legacy = {{"projectId", to_std(project_id)}, {"currentStep", "cover"}, {"firstStepComplete", true},
                         {"cover", {{"alt", "A lake"}}}};
    write_draft_bytes(draft_file_path(unscoped, project_id), QByteArray::fromStdString(legacy.dump()));
    write_draft_bytes(draft_cover_path(unscoped, project_id), "COVERBYTES");

    // Opening at Cover already shows that the unscoped draft was read: a new wizard would begin at
    // Author.
    prompts->scripts.push_back(on_step("Cover", click("Cancel")));
    show_publish_start(window(), verified_account());
    // The window now uses the account's own folder, so the paths below lead to the copies and not
    // to the files written above.
    EXPECT_NE(_publish_state_directory(window()), unscoped);
    const Json taken = draft_file();
    EXPECT_EQ(taken["cover"]["alt"], "A lake");
    EXPECT_EQ(taken["currentStep"], "cover");
    QFile cover(_publish_cover_path(window()));
    ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
    EXPECT_EQ(cover.readAll(), "COVERBYTES");
    // The cover is loaded into the window as well as copied on disk, and byte for byte: this text
    // is no picture.
    EXPECT_EQ(wizard_state(window()).cover_bytes, QByteArray("COVERBYTES"));
    // The files are copied, not moved, so the draft stays available without an account.
    EXPECT_TRUE(QFile::exists(draft_file_path(unscoped, project_id)));
    EXPECT_TRUE(QFile::exists(draft_cover_path(unscoped, project_id)));
    EXPECT_EQ(encoded(taken).indexOf("COVERBYTES"), -1);
}

TEST_F(PublishDraftTest, AnAccountCopyChangedElsewhereAsksWhichToKeep) {
    const Json account = verified_account();
    // No keeps the local draft, which still stands on the old revision, so the service refuses its
    // next sync. Yes takes the account copy together with its revision, and the sync goes through.
    const struct {
        QMessageBox::StandardButton answer;
        const char* title;
        bool sync_refused;
    } cases[] = {{QMessageBox::No, "Local", true}, {QMessageBox::Yes, "Elsewhere", false}};
    prompts->scripts.push_back(on_step("Author", click("Continue")));
    prompts->scripts.push_back(on_step("Work Details", click("Save && Exit")));
    show_publish_start(window(), account);
    const QString publication = publication_id(_publish_project_id(window()));
    for (const auto& c : cases) {
        // The edit is written straight to the file, where the next start reads it. The recorded
        // serverRevision stays as it was.
        Json local = draft_file();
        local["workDetails"] = {{"subtitle", "Local"}};
        write_draft_bytes(_publish_state_path(window()), encoded(local));

        accounts::EvrelleAccountClient other = client();
        Json elsewhere = local;
        elsewhere["workDetails"] = {{"subtitle", "Elsewhere"}};
        // The second client must base its save on the current revision to be accepted. That save
        // gives the account a newer revision than the local file knows, which is the conflict
        // under test.
        const Json current = load_draft(other, publication)["draft"];
        save_draft(other, publication, elsewhere, current["revision"], local["serverVersion"]);
        prompts->shown.clear();

        prompts->answers.push_back(c.answer);
        prompts->scripts.push_back(on_step("Work Details", click("Cancel")));
        show_publish_start(window(), account);
        ASSERT_FALSE(prompts->shown.empty());
        EXPECT_EQ(prompts->shown.front().title, "Publishing draft changed");
        EXPECT_EQ(wizard_state(window()).sections["workDetails"]["subtitle"], c.title);

        // One more edit and a forced save make sure that a sync is attempted in both cases.
        wizard_state(window()).sections["rights"] = {{"territory", c.title}};
        prompts->shown.clear();
        // A refused sync makes a forced save return false, although the draft is kept on disk, as
        // the message title says. An ordinary save returns true after a failed sync, as the cover
        // test below shows.
        EXPECT_EQ(_persist_publication_draft(window(), "work_details", nullptr, true), !c.sync_refused);
        EXPECT_EQ(prompts->titles().contains("Draft saved locally"), c.sync_refused) << c.title;
    }
}

TEST_F(PublishDraftTest, TheSyncUploadsThePreparedCoverAndRefusesOneOverTheLimits) {
    const Json account = verified_account();
    prompts->scripts.push_back(on_step("Author", click("Continue")));
    prompts->scripts.push_back(on_step("Work Details", click("Save && Exit")));
    show_publish_start(window(), account);
    ASSERT_TRUE(wizard_state(window())._publish_remote_ready);

    const QByteArray original = evrelle::testing::picture_bytes({40, 60}, "JPEG", 90);
    // The bytes and the section are set directly, in place of a visit to the Cover step.
    wizard_state(window()).cover_bytes = original;
    wizard_state(window()).sections["cover"] = {{"filename", "cover.jpg"}};
    EXPECT_TRUE(_persist_publication_draft(window(), "cover"));
    // What is uploaded is the PNG made from the cover, not the JPEG itself. Preparing the same
    // bytes again must give the same result, so the digests can be compared.
    const QByteArray prepared = prepare_cover(original).png;
    ASSERT_FALSE(prepared.isEmpty());
    EXPECT_EQ(json_text(draft_file()["cover"]["storage"], "checksum"), QString::fromLatin1(sha256_hex(prepared)));
    // The storage record goes into the window as well as the file; otherwise the next save would
    // write the window's section without it.
    EXPECT_EQ(wizard_state(window()).sections["cover"]["storage"], draft_file()["cover"]["storage"]);
    EXPECT_TRUE(prompts->shown.empty());

    // The header claims 900 million pixels. The cover is refused by its size, and the message
    // quotes the reason from the preparation.
    wizard_state(window()).cover_bytes = evrelle::testing::png_claiming(30000, 30000);
    wizard_state(window()).sections["cover"]["filename"] = "huge.png";
    EXPECT_TRUE(_persist_publication_draft(window(), "cover"));  // the wizard goes on with the local copy
    ASSERT_EQ(prompts->titles(), QStringList{"Draft saved locally"});
    EXPECT_TRUE(prompts->texts().first().contains("The cover is 30,000 × 30,000 pixels.")) << prompts->texts().first().toStdString();
    // After the failure the connection no longer counts as ready, so later unforced saves stay
    // local.
    EXPECT_FALSE(wizard_state(window())._publish_remote_ready);
}

TEST_F(PublishDraftTest, TheWindowFollowsTheAccountAndTheActiveManuscriptThroughTheHooks) {
    // A registry of its own shows that install() alone supplies the hooks. It must outlive the
    // reference taken from it.
    Registry registry;
    install(registry);
    const PublishHooks& hooks = registry.get<PublishHooks>();
    const Json draft = {{"projectId", to_std(_publish_project_id(window()))}, {"rights", {{"territory", "world"}}}};
    // Written behind the window's back, so the sections can appear in the window only if the hook
    // reads the file again.
    write_draft_bytes(hooks._publish_state_path(window()), encoded(draft));

    hooks.active_manuscript_changed(window());
    // Only wizard sections are handed over; projectId stays in the draft.
    EXPECT_EQ(hooks.section_states(window()), (Json{{"rights", {{"territory", "world"}}}}));
    EXPECT_EQ(hooks._publication_draft(window()), draft);

    // Read before the account changes, because the same hook gives another folder afterwards.
    const QString unscoped = hooks._publish_state_directory(window());
    hooks.account_changed(window(), QStringLiteral("acct-2"));
    EXPECT_EQ(hooks.section_states(window()), Json::object());
    // The slash makes sure that the new folder lies inside the old one and does not merely begin
    // with the same name. The new account sees nothing of the earlier draft.
    EXPECT_TRUE(hooks._publish_state_directory(window()).startsWith(unscoped + "/"));
    EXPECT_EQ(hooks._publication_draft(window()), Json::object());

    // Without an account the window returns to the shared folder, so clearing removes the draft
    // written at the start of this test.
    hooks.account_changed(window(), std::nullopt);
    hooks._clear_publication_draft(window());
    EXPECT_FALSE(QFile::exists(hooks._publish_state_path(window())));
}

TEST_F(PublishDraftTest, AManuscriptWithoutProjectIdentityCannotSave) {
    // The id is taken out of the open manuscript in memory, so no file name can be formed for its
    // draft.
    window().active_session()->notes_record().manifest.erase("projectId");
    EXPECT_FALSE(_persist_publication_draft(window(), "work_details"));
    ASSERT_EQ(prompts->titles(), QStringList{"Unable to save publishing progress"});
    // The error thrown for an empty stem reaches the user in a message box, and the save returns
    // false instead of letting the error through.
    EXPECT_TRUE(prompts->shown.back().text.contains(QString::fromLatin1(NO_PROJECT_IDENTITY)))
        << prompts->shown.back().text.toStdString();
}

}  // namespace
