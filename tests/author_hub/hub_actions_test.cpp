// The window's side of the hub's cards and buttons: which host operations the table offers, card
// actions that open the manuscript first, unpublish and Delete Draft, the beta review round trip,
// the Insights chapter navigation and signing out.
#include "accounts/account_client.h"
#include "aids/aids_plugins.h"
#include "author_hub/full_reader.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_pages.h"
#include "author_hub/hub/hub_plugins.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub_window_service.h"
#include "author_hub/insights_cells.h"
#include "editor/core/editing_core.h"
#include "format_workspace/format_workspace.h"
#include "editor/paged_editor.h"
#include "model/mapping/document_format.h"
#include "model/record/project.h"
#include "publish/draft_rules.h"
#include "publish/draft_store.h"
#include "publish/publish_plugins.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_view.h"
#include "shell/reader_controller.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <functional>

namespace evrelle::author_hub {
namespace {

// A verified address and accepted terms make the account ready for Author. This is only data for
// the window: a case whose action checks the login at the service must also sign in through the
// client.
Json ready_profile(const char* id = "acct-1") {
    return Json{{"account",
                 {{"accountId", id},
                  {"emailVerified", true},
                  {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
}

// The neighbouring features are replaced by recorders: the hooks for publishing, formatting and
// beta reads note their calls in the members below, so a case can see where an action leads.
// `held` is null until ready_window() or the case itself sets it, and in_author() needs it.
class HubActionsTest : public HubWindowServiceTest {
protected:
    void SetUp() override {
        HubWindowServiceTest::SetUp();
        registry.edit<publish::PublishHooks>().show_publish_start = [this](shell::MainWindow&, const Json&) { ++starts; };
        registry.edit<publish::PublishHooks>().open_listing = [this](shell::MainWindow&, const publish::ListingBook& book) {
            listed.push_back(book);
            // A new widget for each call, because the hub takes it as a page and deletes it when
            // another replaces it.
            return new QWidget;
        };
        registry.edit<format_workspace::FormatWorkspaceHooks>().open_formatter = [this](shell::MainWindow&) { ++formats; };
        BetaHubHooks& beta = registry.edit<BetaHubHooks>();
        beta.show_beta = [this](shell::MainWindow&, const ProjectPtr& record) { beta_shown.push_back(record->project_id); };
        beta.scroll_beta_page = [this](shell::MainWindow&, int position) { scrolled = position; };
        beta.clear_setup_drafts = [this](shell::MainWindow&) { ++draft_clears; };
    }
    shell::MainWindow& ready_window() {
        shell::MainWindow& made = make_window();
        held = bridge(made);
        // The profile is handed over directly, so the cases need not wait for a restore from the
        // service.
        refresh_author_access(made, ready_profile());
        return made;
    }
    // Saves the active manuscript as `name` and gives its project id.
    QString save_as(shell::MainWindow& made, const QString& name) {
        // The name is queued first because the save asks for it at once. With no name waiting, the
        // prompt would have no answer prepared here.
        prompts->save_names.push_back(file(name));
        EXPECT_TRUE(made.save(true));
        return ident(made.project());
    }
    // An empty path makes a card that knows no manuscript file, so it can only match the project
    // already open.
    static ProjectPtr card(const QString& id, const QString& path = {}) {
        ProjectPtr record = make_project(id, QStringLiteral("Card"));
        record->manuscript_path = path;
        return record;
    }
    bool in_author(shell::MainWindow& made) const { return made.main_workspace()->currentWidget() == held->hub; }

    WindowBridge* held = nullptr;
    int starts = 0;
    int formats = 0;
    int draft_clears = 0;
    std::vector<QString> beta_shown;
    // Empty until the hook is called, which tells "not scrolled" from a scroll to position 0.
    std::optional<int> scrolled;
    std::vector<publish::ListingBook> listed;
};

TEST_F(HubActionsTest, ManageListingReplacesTheEarlierPageUntilTheHubReloads) {
    shell::MainWindow& made = ready_window();
    AuthorHub& hub = *held->hub;
    ProjectPtr published = card(QStringLiteral("p-1"));
    published->title = QStringLiteral("Salt");
    published->remote_id = QStringLiteral("pub-1");
    published->extra["authorId"] = "acct-1";
    author_hub_manage_publication(made, published);
    // A QPointer turns null by itself when the page is deleted, which is how the replacement is
    // verified below.
    QPointer<QWidget> first = hub.transient_page(TransientSlot::LISTING);
    ASSERT_TRUE(first);
    author_hub_manage_publication(made, card(QStringLiteral("p-2")));
    QWidget* second = hub.transient_page(TransientSlot::LISTING);
    EXPECT_NE(second, first.data());
    // A page given up with deleteLater waits for an event that nothing delivers while the test
    // runs straight on. Sending the posted deletions makes it happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_EQ(hub.stack()->currentWidget(), second);
    // The listing has no button of its own: My Books must be marked, and no other button.
    for (int index = 0; index < AuthorHub::PAGE_COUNT; ++index) {
        EXPECT_EQ(hub.nav_buttons()[std::size_t(index)]->isChecked(), index == AuthorHub::PAGE_BOOKS) << index;
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].project_id, "p-1");
    EXPECT_EQ(listed[0].title, "Salt");
    EXPECT_EQ(listed[0].remote_id, "pub-1");
    EXPECT_EQ(listed[0].author_id, "acct-1");
    // The second card had no remote id, and nothing of the first card's may be left over in its
    // listing.
    EXPECT_TRUE(listed[1].remote_id.isEmpty());
    // refresh() removes the listing page at once, before the load that it starts has delivered
    // anything.
    hub.refresh();
    EXPECT_FALSE(hub.transient_page(TransientSlot::LISTING));
}

TEST_F(HubActionsTest, AnActionTheAccountIsNotReadyForOpensTheAccountDialog) {
    int asked = 0;
    registry.edit<shell::AccountHooks>().show_account = [&asked](QWidget&, const QString&, bool) {
        ++asked;
        return std::optional<Json>();
    };
    shell::MainWindow& made = make_window();
    // No profile is applied here, unlike in ready_window(), so each action below meets an account
    // that is not ready.
    held = bridge(made);
    ProjectPtr beta = card(QStringLiteral("b-1"));
    beta->kind = AuthorProjectKind::BETA;
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"Manage Listing", [&] { author_hub_manage_publication(made, card(QStringLiteral("p-1"))); }},
        {"Format", [&] { author_hub_open_formatter(made, {}); }},
        {"Manage Beta", [&] { author_hub_manage_beta(made, beta); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        // Compared with the count before, so each action must ask exactly once. The dialog hook
        // returns no profile, so the action has to stop there and leave the recorders empty.
        const int before = asked;
        action();
        EXPECT_EQ(asked, before + 1);
    }
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(formats, 0);
    EXPECT_TRUE(beta_shown.empty());

    // A ready account goes straight on.
    refresh_author_access(made, ready_profile());
    author_hub_manage_publication(made, card(QStringLiteral("p-1")));
    EXPECT_EQ(listed.size(), 1u);
    // Still 3, one for each action above: a ready account is not asked again.
    EXPECT_EQ(asked, 3);
}

TEST_F(HubActionsTest, TheTableOffersReaderOperationsOnlyWithTheFullController) {
    shell::MainWindow& made = ready_window();
    // A callback converts to true only when it holds a function, so the result shows which of the
    // three are offered, in the order new beta, feedback inbox, add reader.
    const auto filled = [](const AuthorHubCallbacks& table) {
        return std::vector<bool>{bool(table.new_beta), bool(table.open_feedback_inbox), bool(table.add_reader)};
    };
    const AuthorHubCallbacks& installed = held->hub->callbacks();
    // The placeholder controller: starting a beta read only says why it cannot.
    EXPECT_EQ(filled(installed), (std::vector<bool>{true, false, false}));
    // These are filled even with the placeholder controller. new_publication is among them because
    // SetUp supplies a publish start; without that hook it would be empty. The number 24 below is
    // the length of this list, so both must change together.
    const std::vector<bool> always = {
        bool(installed.load_projects),     bool(installed.new_book),           bool(installed.open_in_write),
        bool(installed.locate_manuscript), bool(installed.new_publication),    bool(installed.manage_publication),
        bool(installed.publish_project),   bool(installed.pull_publication),   bool(installed.delete_publication),
        bool(installed.debug_delete_all),  bool(installed.view_as_reader),     bool(installed.ensure_beta_access),
        bool(installed.start_beta_project), bool(installed.manage_beta),       bool(installed.open_feedback),
        bool(installed.open_formatter),    bool(installed.account_summary),    bool(installed.sync_profile),
        bool(installed.load_notifications), bool(installed.open_notification), bool(installed.mark_notification_read),
        bool(installed.sign_out),          bool(installed.open_insights_location), bool(installed.clear_insights_context)};
    EXPECT_EQ(always, std::vector<bool>(24, true));
    // Only the growth is checked, so messages shown while the window was being made do not matter.
    const size_t told = prompts->shown.size();
    EXPECT_FALSE(installed.ensure_beta_access());
    ASSERT_EQ(prompts->shown.size(), told + 1) << "a ready author hears why beta reads cannot start";
    EXPECT_EQ(prompts->shown.back().text, "Beta reads are unavailable because the local reader journal could not be "
                                          "opened. Restart Evrelle to try again; your manuscripts are not affected.");
    // new_beta is offered but blocked as well: it adds one more message, which makes two since the
    // count was taken.
    installed.new_beta();
    EXPECT_EQ(prompts->shown.size(), told + 2);

    made.set_reader_controller(std::make_unique<FullReaderController>());
    // Built afresh, so that it reflects the controller just set and not the one the hub's table
    // was made with.
    const AuthorHubCallbacks full = window_callbacks(made);
    EXPECT_EQ(filled(full), std::vector<bool>(3, true));
    EXPECT_TRUE(full.ensure_beta_access());
    // These five are empty in both tables, so the reader controller has no say in them. One filled
    // entry is enough to fail the check.
    for (const AuthorHubCallbacks* table : {&installed, &full}) {
        EXPECT_FALSE(table->republish_publication || table->open_query || table->dashboard_messages ||
                     table->open_dashboard_message || table->open_dashboard_message_history);
    }
}

TEST_F(HubActionsTest, CardActionsOpenTheManuscriptFirstAndGoOnOnlyForTheCardsProject) {
    shell::MainWindow& made = ready_window();
    const QString first = save_as(made, QStringLiteral("first.pmq"));
    made.new_book();
    const QString second = save_as(made, QStringLiteral("second.pmq"));
    // The rows below tell the two manuscripts apart by id alone, so equal ids would make them
    // meaningless.
    ASSERT_NE(first, second);

    struct Case {
        const char* name;
        ProjectPtr record;
        bool opens;
        QString active_after;
    };
    // The rows run in order in one window that starts with second.pmq open, and only the last row
    // changes the manuscript. An action succeeds when the project open afterwards is the card's.
    // In the third row the file is second.pmq, whose id is `second`, while the card names `first`,
    // so the answer is false although the file is there.
    const std::vector<Case> cases = {
        {"no path, other project", card(first), false, second},
        {"no path, open project", card(second), true, second},
        {"open file, other id", card(first, file(QStringLiteral("second.pmq"))), false, second},
        {"missing file", card(first, file(QStringLiteral("gone.pmq"))), false, second},
        {"another file", card(first, file(QStringLiteral("first.pmq"))), true, first},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // Each row has to start in Author again, because even a refused action leaves it, as the
        // check after the call shows.
        show_author_workspace(made);
        EXPECT_EQ(author_hub_open_in_write(made, one.record), one.opens);
        EXPECT_FALSE(in_author(made));
        EXPECT_EQ(ident(made.project()), one.active_after);
    }

    // The file opens, but holds another project than the card names: Format and Publish do not start.
    author_hub_open_formatter(made, card(QStringLiteral("not-this-one"), file(QStringLiteral("first.pmq"))));
    EXPECT_EQ(formats, 0);
    EXPECT_FALSE(in_author(made));
    // Same file, but now the card's id matches: the formatter starts, and the window ends up in
    // Author, unlike after the refusal above.
    author_hub_open_formatter(made, card(first, file(QStringLiteral("first.pmq"))));
    EXPECT_EQ(formats, 1);
    EXPECT_TRUE(in_author(made));

    author_hub_publish_project(made, card(QStringLiteral("not-this-one"), file(QStringLiteral("second.pmq"))));
    // The file did open, so the second manuscript is now active. Only the publishing stopped: no
    // account check was begun, and the window stays out of Author.
    EXPECT_EQ(ident(made.project()), second);
    EXPECT_FALSE(held->publish_future);
    EXPECT_FALSE(in_author(made));

    author_hub_publish_project(made, card(first, file(QStringLiteral("first.pmq"))));
    EXPECT_TRUE(in_author(made));
    EXPECT_TRUE(held->publish_future);
    // The check that was started runs beside the test, so it has to finish before the window and
    // the service go away.
    ASSERT_TRUE(testing::wait_until([&] { return !held->publish_future; }, 15000));
}

TEST_F(HubActionsTest, UnpublishChecksTheAccountInsideTheJobAndShowsTheSentence) {
    // A real login is needed because the job asks the service who is signed in; the profile given
    // to the window is not enough.
    accounts::EvrelleAccountClient client = accounts::account_client();
    client.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    shell::MainWindow& made = ready_window();

    ProjectPtr record = card(QStringLiteral("book"));
    // Markup in the title must come out literally in the question, as the expected text below
    // shows.
    record->title = QStringLiteral("<b>Night</b>");
    record->remote_id = QStringLiteral("6f2c3a1e-8f0b-4c55-9d3e-2b7f1c0a9e11");
    record->extra["authorId"] = "someone-else";
    prompts->answers.push_back(QMessageBox::No);
    author_hub_unpublish(made, record);  // declined: nothing runs
    prompts->answers.push_back(QMessageBox::Yes);
    author_hub_unpublish(made, record);
    // Three messages are expected: the question that was declined, the question that was accepted,
    // and the job's warning. The warning comes later than the call, hence the wait.
    ASSERT_TRUE(testing::wait_until([&] { return prompts->shown.size() == 3; }, 15000));
    EXPECT_EQ(prompts->shown[0].title, "Unpublish Book");
    EXPECT_EQ(prompts->shown[0].text,
              "Unpublish “<b>Night</b>” from Evrelle Read? Its edition and listing will be retained.");
    EXPECT_EQ(prompts->shown[2].icon, QMessageBox::Warning);
    EXPECT_EQ(prompts->shown[2].text, "Account changed. Refresh My Books.");
    // The record names another author, so the job must stop before the real request: no target
    // that the service recorded may mention unpublish.
    for (const Json& request : service.requests())
        EXPECT_FALSE(json_text(request, "target").contains(QStringLiteral("unpublish"))) << request.dump();

    // A record without a cloud publication is not an unpublish at all.
    author_hub_unpublish(made, card(QStringLiteral("local")));
    // The count has not changed, so not even the question was asked.
    EXPECT_EQ(prompts->shown.size(), 3u);
}

TEST_F(HubActionsTest, DeleteDraftRemovesOnlyThatDraftFromTheListedFolder) {
    int resets = 0;
    registry.edit<publish::PublishHooks>()._reset_publication_state = [&resets](shell::MainWindow&) { ++resets; };
    shell::MainWindow& made = ready_window();
    const QString open_id = ident(made.project());
    const QString folder = publish_drafts_folder(made);
    ASSERT_TRUE(folder.contains(QStringLiteral("publishing-drafts/")));  // the account's own folder
    // Two projects get a draft and a cover in the same folder, so that a deletion reaching too far
    // would be noticed.
    for (const QString& id : {open_id, QStringLiteral("other")}) {
        testing::write_bytes(publish::draft_file_path(folder, id), "{}");
        testing::write_bytes(publish::draft_cover_path(folder, id), "png");
    }
    ProjectPtr draft = card(open_id);
    draft->extra["publishing_setup"] = true;
    ProjectPtr published = card(open_id);
    // Marked as a draft too, but its remote id makes it a cloud publication, and that must win.
    published->extra["publishing_setup"] = true;
    published->remote_id = QStringLiteral("remote");

    const int resets_before = resets;  // signing in already dropped the wizard's state once
    author_hub_delete_draft(made, card(open_id));  // not a publish draft
    author_hub_delete_draft(made, published);      // a cloud publication
    // Both cards were turned away before any question was asked, so no answer had to be queued for
    // them.
    EXPECT_TRUE(prompts->shown.empty());
    prompts->answers.push_back(QMessageBox::No);
    author_hub_delete_draft(made, draft);
    EXPECT_TRUE(QFile::exists(publish::draft_file_path(folder, open_id)));
    prompts->answers.push_back(QMessageBox::Yes);
    author_hub_delete_draft(made, draft);
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(prompts->shown[1].text, QStringLiteral("Delete publishing progress for “Card”? Your manuscript will be kept."));
    EXPECT_FALSE(QFile::exists(publish::draft_file_path(folder, open_id)));
    EXPECT_FALSE(QFile::exists(publish::draft_cover_path(folder, open_id)));
    EXPECT_TRUE(QFile::exists(publish::draft_file_path(folder, QStringLiteral("other"))));
    EXPECT_TRUE(QFile::exists(publish::draft_cover_path(folder, QStringLiteral("other"))));
    // One more reset for the deletion that was confirmed; neither the declined one nor the two
    // refused cards may add any.
    EXPECT_EQ(resets, resets_before + 1);
    // The deletion itself starts a reload of the hub.
    EXPECT_TRUE(held->hub->load_pending());
}

TEST_F(HubActionsTest, ABetaReviewGoesToRudizAndComesBackToTheBetaPage) {
    shell::MainWindow& made = ready_window();
    const QString book_id = save_as(made, QStringLiteral("book.pmq"));
    const ProjectPtr book = card(book_id, file(QStringLiteral("book.pmq")));
    ProjectPtr other_beta = card(QStringLiteral("another-project"));
    ProjectPtr beta = card(book_id);
    beta->title = QStringLiteral("Beta");

    // The book and the beta record must name the same project. Here they do not, so the review is
    // refused and the session is left without one.
    EXPECT_FALSE(author_hub_review_beta(made, book, other_beta, 40));
    EXPECT_FALSE(made.active_session()->beta_review());
    ASSERT_TRUE(author_hub_review_beta(made, book, beta, 40));
    EXPECT_FALSE(in_author(made));
    ASSERT_TRUE(made.active_session()->beta_review());

    // The notes panel's button reaches the same operation through the notes hooks.
    made.registry().get<shell::NotesHooks>().return_to_beta_review(made);
    EXPECT_TRUE(in_author(made));
    EXPECT_FALSE(made.active_session()->beta_review());
    EXPECT_EQ(beta_shown, std::vector<QString>{book_id});
    // The beta page is shown at once, but the scroll to the kept position follows later through
    // the event loop. Hence the check that it has not happened yet, and then the wait.
    EXPECT_FALSE(scrolled);
    ASSERT_TRUE(testing::wait_until([&] { return scrolled.has_value(); }, 5000));
    EXPECT_EQ(*scrolled, 40);

    // Another manuscript ends a review that waits.
    ASSERT_TRUE(author_hub_review_beta(made, book, beta));
    made.new_book();
    EXPECT_FALSE(made.active_session()->beta_review());
}

TEST_F(HubActionsTest, InsightsOpensTheChapterAndDocksOnlyFiguresItHas) {
    // The page hook below captures this by reference, so a change made here later is what the page
    // reports next. A null figure is one that the service has no value for, and it is shown as a
    // dash.
    Json payload = {{"behavior",
                     {{"chapters",
                       {{{"editionId", "e1"},
                         {"chapterId", "c2"},
                         {"title", "Second"},
                         {"readersEntering", nullptr},
                         {"readersCompleting", 1234.56},
                         {"retention", 0.5},
                         {"averageActiveSeconds", 150},
                         {"rereads", 3},
                         {"stops", nullptr}}}}}}};
    AuthorHubPages& pages = registry.edit<AuthorHubPages>();
    // Set before the window is made, so that the hub is built with this Insights page.
    pages.insights = [&payload](AuthorHub&) {
        HubPage page;
        page.data = [&payload] { return payload; };
        return page;
    };
    shell::MainWindow& made = ready_window();
    const QString id = ident(made.project());
    QTextDocument& document = *made.editor()->core().document();
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("One"));
    end.insertBlock();
    end.insertText(QStringLiteral("Two"));
    // A chapter is found by the id stored in its block's format. Only the second block gets this
    // id, so reaching it cannot be mistaken for staying at the start.
    QTextBlockFormat chapter = end.blockFormat();
    const QString second_block = QStringLiteral("chapter-two");
    chapter.setProperty(model::slot::BLOCK_ID, second_block);
    end.setBlockFormat(chapter);
    // The caret goes back to the start, so finding it in the last block later proves that the
    // navigation moved it.
    made.editor()->core().set_cursor(QTextCursor(&document));

    ProjectPtr linked = card(QStringLiteral("cloud-id"));
    linked->extra["projectId"] = id.toStdString();  // the extra id is the one compared
    // The reverse of the linked card: its own id is that of the open manuscript, and still it must
    // count as unlinked, because its extra id names another project.
    ProjectPtr unlinked = card(id);
    unlinked->extra["projectId"] = "elsewhere";

    author_hub_open_insights_location(made, unlinked, QStringLiteral("e1"), second_block);
    EXPECT_EQ(made.statusBar()->currentMessage(), "Link this manuscript in My Books before navigating to Insights.");
    // The card is linked this time, so the refusal comes from the chapter alone, and the message
    // is a different one.
    author_hub_open_insights_location(made, linked, QStringLiteral("e1"), QStringLiteral("no-such-block"));
    EXPECT_EQ(made.statusBar()->currentMessage(),
              "This chapter mapping is unavailable in the current manuscript. The saved edition is kept separate.");
    EXPECT_FALSE(held->insights_dock);

    // The payload named a chapter "c2" that the manuscript does not contain. Now it names the real
    // block, so edition and chapter can both match.
    payload["behavior"]["chapters"][0]["chapterId"] = second_block.toStdString();
    author_hub_open_insights_location(made, linked, QStringLiteral("other-edition"), second_block);
    EXPECT_EQ(made.editor()->core().cursor().block(), document.lastBlock());
    EXPECT_FALSE(held->insights_dock);  // the caret moved; no figures for that edition

    author_hub_open_insights_location(made, linked, QStringLiteral("e1"), second_block);
    ASSERT_TRUE(held->insights_dock);
    EXPECT_EQ(held->insights_dock->windowTitle(), "Chapter Insights · saved reading edition");
    QStringList lines;
    for (QLabel* label : held->insights_dock->findChildren<QLabel*>()) {
        // Plain text keeps a chapter title that contains markup from being rendered as such.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(PACE_EXPLANATION));
        lines << label->text();
    }
    // How the figures are formatted: 1234.56 gets a thousands separator and one decimal, 1,234.6;
    // a retention of 0.5 becomes 50%; 150 seconds divided by 60 give 2.5 min; and null becomes a
    // dash, not a zero.
    EXPECT_EQ(lines, (QStringList{"Second", "Readers entering: —", "Readers completing: 1,234.6", "Retention: 50%",
                                  "Active reading: 2.5 min", "Rereads: 3", "Sessions ending here: —",
                                  "The current manuscript may have changed since this reading edition."}));
    held->hub->refresh();  // every reload closes the panel
    EXPECT_FALSE(held->insights_dock);
}

TEST_F(HubActionsTest, SigningOutInAuthorReturnsToRudizAndResetsAccountViews) {
    accounts::EvrelleAccountClient client = accounts::account_client();
    // Stores a real login, so that signing out has something to remove.
    client.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), true);
    shell::MainWindow& made = make_window();
    held = bridge(made);
    auto reader = std::make_unique<FullReaderController>();
    // Taken before the move, because the window owns the controller afterwards. The reference
    // holds for as long as the window keeps that controller.
    FullReaderController& views = *reader;
    made.set_reader_controller(std::move(reader));
    refresh_author_access(made, ready_profile());
    // Applying the profile already counts as a change of account, so the views and the setup
    // drafts are reset once here and a second time by signing out. The controller must be in place
    // before the profile for the first reset to be counted.
    EXPECT_EQ(views.view_resets, 1);
    EXPECT_EQ(draft_clears, 1);
    show_author_workspace(made);
    ASSERT_TRUE(in_author(made));

    author_sign_out(made);
    EXPECT_FALSE(in_author(made));
    EXPECT_FALSE(held->author_hub_action->isEnabled());
    // Asked through a new client, so this shows that the stored login is gone and not only the
    // window's profile.
    EXPECT_FALSE(accounts::account_client().signed_in());
    EXPECT_EQ(views.view_resets, 2);
    EXPECT_EQ(draft_clears, 2);
    EXPECT_FALSE(signed_in(held->hub->account()));
}

TEST_F(HubActionsTest, APublishStepInTheHubSavesBeforeTheAuthorLeavesIt) {
    // Puts the real publish feature in place of the recorders from SetUp, since the wizard's own
    // step is what is tested here.
    publish::install(registry);
    shell::MainWindow& made = ready_window();
    save_as(made, QStringLiteral("book.pmq"));
    show_author_workspace(made);
    AuthorHub& hub = *held->hub;
    QString after_publish;
    // _resume_publication below returns only when the step ends, so the page changes are queued
    // beforehand and run while the step is shown.
    QTimer::singleShot(0, &made, [&] {
        hub.show_page(AuthorHub::PAGE_PUBLISH);  // from a Publish step this is no navigation
        after_publish = hub.stack()->currentWidget()->objectName();
        // Going to another page does leave the step, which ends it and lets _resume_publication
        // return.
        hub.show_page(AuthorHub::PAGE_BOOKS);
    });
    publish::_resume_publication(made, Json{{"accountId", "acct-1"}}, QStringLiteral("work_details"));
    EXPECT_EQ(after_publish, "AuthorWorkflowPage");
    EXPECT_EQ(hub.stack()->currentIndex(), AuthorHub::PAGE_BOOKS);
    EXPECT_TRUE(hub.nav_buttons()[AuthorHub::PAGE_BOOKS]->isChecked());
    // Nothing in this case asks for a save, so a draft file holding the step that was resumed
    // shows that leaving the step wrote it.
    QFile saved(publish::_publish_state_path(made));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const Json draft = parse_json(saved.readAll()).value_or(nullptr);
    EXPECT_EQ(draft["currentStep"], "work_details");
    EXPECT_EQ(draft["firstStepComplete"], true);
}

}  // namespace
}  // namespace evrelle::author_hub
