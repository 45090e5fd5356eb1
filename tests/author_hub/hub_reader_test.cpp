// The window's hub operations over the reader journal and the account's notification cache: the
// bell's notifications and where choosing one leads, creating a beta for the open manuscript, and
// the open manuscript's beta entry and stored cover among the local records.
#include "accounts/account_client.h"
#include "author_hub/catalog.h"
#include "author_hub/full_reader.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_actions.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub_window_service.h"
#include "model/record/project.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/reader_controller.h"
#include "support/test_support.h"

#include <QMessageBox>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::author_hub {
namespace {

Json ready_for_author() {
    return Json{{"account",
                 {{"accountId", "acct-1"},
                  {"emailVerified", true},
                  {"termsAcceptance", {{"acceptedAt", "2026-01-02T03:04:05+00:00"}}}}}};
}

class HubReaderTest : public HubWindowServiceTest {
protected:
    void SetUp() override {
        HubWindowServiceTest::SetUp();
        // The base set-up runs first, so nothing it prepares can replace these two hooks. They
        // only record which view was asked for and the project id, for example "setup " followed
        // by the id, so a test can compare the opened list instead of inspecting windows.
        BetaHubHooks& beta = registry.edit<BetaHubHooks>();
        beta.show_beta_of = [this](shell::MainWindow&, const QString& id) { opened.push_back("dashboard " + id); };
        beta.show_beta_setup = [this](shell::MainWindow&, const QString& id, bool) { opened.push_back("setup " + id); };
    }

    // Signs in through the program's own client, leaving the cached profile the hub reads the
    // owner from; the account id.
    static QString sign_in(bool create = true) {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), create);
        client.profile();
        return catalog::current_owner();
    }

    shell::MainWindow& window_with_reader() {
        shell::MainWindow& made = make_window();
        auto owned = std::make_unique<FullReaderController>();
        // The raw pointer is taken before the move because the window owns the controller
        // afterwards. It serves to replace single operations later, and must not be used once a
        // test gives the window another controller.
        reader = owned.get();
        made.set_reader_controller(std::move(owned));
        refresh_author_access(made, ready_for_author());
        held = bridge(made);
        // The first load is waited out, for at most 15 seconds, because a load that finished later
        // could replace the projects a test puts into the hub. The check is an EXPECT since a
        // fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(testing::wait_until([this] { return !held->hub->load_pending(); }, 15000));
        return made;
    }

    // Both pointers are borrowed and stay null until window_with_reader has run.
    FullReaderController* reader = nullptr;
    WindowBridge* held = nullptr;
    std::vector<QString> opened;
};

// Builds a row in the shape the hub is expected to return. Rows of the account cache use other
// keys: their body becomes detail, created_at becomes timestamp, and type and action_payload are
// dropped.
Json notification_summary(const char* id, const char* title, const char* detail, bool unread, const char* timestamp) {
    return Json{{"id", id}, {"title", title}, {"detail", detail}, {"unread", unread}, {"timestamp", timestamp}};
}

TEST_F(HubReaderTest, NotificationsJoinTheAccountCacheAndCommentsOfShownBooksOnce) {
    const QString owner = sign_in();
    ASSERT_FALSE(owner.isEmpty());
    shell::MainWindow& made = window_with_reader();
    // These two projects decide which reader comments appear, and their titles become the detail
    // text. A comment on "grouped" therefore reads "Beta Book", while one on "elsewhere" finds no
    // project.
    held->hub->projects() = {make_project(QStringLiteral("grouped"), QStringLiteral("Beta Book")),
                             make_project(QStringLiteral("book"), QStringLiteral("Harbour"))};

    QString cache_owner = owner;
    // The first row is a beta_comment_received for project "grouped", which is what keeps comment
    // c-1 from being announced as well. The second has an empty payload and so holds back no
    // comment.
    const Json cache_rows = Json::array(
        {Json{{"id", "n-1"}, {"title", "A reader commented"}, {"body", "New feedback"}, {"created_at", "2026-03-05T11:00:00Z"},
              {"type", "beta_comment_received"}, {"action_payload", {{"project_id", "grouped"}}}, {"unread", true}},
         Json{{"id", "n-2"}, {"title", "Announcement"}, {"body", "Hello"}, {"created_at", "2026-03-04T09:00:00Z"},
              {"type", "announcement"}, {"action_payload", Json::object()}, {"unread", false}}});
    shell::ReaderHubOperations& operations = reader->operations;
    operations.account_notifications = [&]() -> std::optional<Json> {
        if (cache_owner.isEmpty()) return std::nullopt;
        return Json{{"owner", cache_owner.toStdString()}, {"rows", cache_rows}};
    };
    // One comment for each outcome: c-1 belongs to the project the cache already covers, c-2 to a
    // shown project without such a row, c-3 to an unknown project, and c-4 is already read and has
    // no time but must still be listed.
    operations.reader_comments = [] {
        return Json::array({Json{{"comment_id", "c-1"}, {"document_id", "grouped"}, {"created_at", "2026-03-06T08:00:00Z"}, {"unread", true}},
                            Json{{"comment_id", "c-2"}, {"document_id", "book"}, {"created_at", "2026-03-05T10:00:00Z"}, {"unread", true}},
                            Json{{"comment_id", "c-3"}, {"document_id", "elsewhere"}, {"created_at", ""}, {"unread", true}},
                            Json{{"comment_id", "c-4"}, {"document_id", "book"}, {"created_at", ""}, {"unread", false}}});
    };
    std::vector<QString> marked, shown;
    operations.mark_account_notification_read = [&](const QString& id) { marked.push_back("account " + id); };
    operations.mark_comment_read = [&](const QString& id) { marked.push_back("comment " + id); };
    operations.show_account_notifications = [&](const QString& id) { shown.push_back("account " + id); };
    operations.show_notifications = [&](const QString& id) { shown.push_back("inbox " + id); };

    const Json n1 = notification_summary("n-1", "A reader commented", "New feedback", true, "2026-03-05T11:00:00Z");
    const Json n2 = notification_summary("n-2", "Announcement", "Hello", false, "2026-03-04T09:00:00Z");
    const Json c1 = notification_summary("c-1", "New reader feedback", "Beta Book", true, "2026-03-06T08:00:00Z");
    const Json c2 = notification_summary("c-2", "New reader feedback", "Harbour", true, "2026-03-05T10:00:00Z");
    const Json c4 = notification_summary("c-4", "New reader feedback", "Harbour", false, "");
    struct Case {
        const char* name;
        QString cache_owner;
        Json expected;
    };
    // The arrays are compared in order. With the owner's cache, n-2 of 4 March comes before c-2 of
    // 5 March, so account rows come first and are not merged with comments by time. In the other
    // two cases no account row counts, and c-1 returns because nothing stands in for it.
    const std::vector<Case> cases = {
        // The beta whose comments arrive as account notifications is not announced twice; a
        // project the library does not show is left out.
        {"the owner's cache", owner, Json::array({n1, n2, c2, c4})},
        {"another account's cache", QStringLiteral("someone-else"), Json::array({c1, c2, c4})},
        {"no cache", QString(), Json::array({c1, c2, c4})},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        cache_owner = one.cache_owner;
        EXPECT_EQ(held->hub->callbacks().load_notifications(), one.expected);
    }

    // An id of the owner's cache is marked and opened there; any other goes to the journal and
    // the Reader Feedback inbox.
    cache_owner = owner;
    for (const char* id : {"n-2", "c-2"}) {
        author_mark_notification_read(made, QString::fromLatin1(id));
        author_open_notification(made, Json{{"id", id}});
    }
    // The cache still holds a row n-1, but under another owner, so the id is treated as a comment
    // id. This step only marks, which is why marked grows to three entries while shown stays at
    // two.
    cache_owner = QStringLiteral("someone-else");
    author_mark_notification_read(made, QStringLiteral("n-1"));
    EXPECT_EQ(marked, (std::vector<QString>{"account n-2", "comment c-2", "comment n-1"}));
    EXPECT_EQ(shown, (std::vector<QString>{"account n-2", "inbox c-2"}));

    // Signed out, or without the reader journal, there is nothing to announce or mark.
    accounts::account_client().sign_out();
    EXPECT_EQ(author_notifications(made), Json::array());
    EXPECT_EQ(sign_in(false), owner);
    // Both reader and the operations reference belong to the controller being replaced here, so
    // the remaining checks use only the window and the recorded list. That list staying at three
    // entries shows that the last mark reached none of the recorders.
    made.set_reader_controller(std::make_unique<shell::PlaceholderReaderController>());
    EXPECT_EQ(author_notifications(made), Json::array());
    author_mark_notification_read(made, QStringLiteral("c-2"));
    EXPECT_EQ(marked.size(), 3u);
}

TEST_F(HubReaderTest, CreatingABetaLooksUpTheOpenManuscriptInTheJournal) {
    const QString owner = sign_in();
    shell::MainWindow& made = window_with_reader();
    std::optional<Json> journal;
    // The journal is captured by reference, so each case below sets its answer by assigning the
    // local.
    reader->operations.beta_project = [&journal](const QString&) { return journal; };

    author_hub_create_beta(made);  // nothing written yet
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, "New Beta Project");
    EXPECT_EQ(prompts->shown[0].text, "Open or write the manuscript you want to share before creating its beta project.");

    type(*made.active_session(), QStringLiteral("The harbour lay quiet."));
    // The file name is queued before saving so that the save finds its answer waiting and needs
    // nobody at a dialog.
    prompts->save_names.push_back(file(QStringLiteral("book.pmq")));
    ASSERT_TRUE(made.save(true));
    const QString id = ident(made.project());
    const QString betas = QString::fromLatin1(catalog::BETA_MANUSCRIPTS);

    struct Case {
        const char* name;
        std::optional<Json> journal;
        QString catalog_owner;
        std::vector<QString> opened;
        const char* message;
    };
    // The deleted flag outweighs the state: an active beta opens the dashboard, but the same state
    // with deleted set leads back to setup. The last case has the same journal answer as the
    // running beta and differs only in the catalog owner, so ownership alone stops it.
    const std::vector<Case> cases = {
        {"no beta yet", std::nullopt, owner, {"setup " + id}, nullptr},
        {"a draft beta", Json{{"state", "draft"}, {"deleted", false}}, owner, {"setup " + id}, nullptr},
        {"a running beta", Json{{"state", "active"}, {"deleted", false}}, owner, {"dashboard " + id}, nullptr},
        {"a completed beta", Json{{"state", "completed"}, {"deleted", false}}, owner, {"dashboard " + id}, nullptr},
        {"a deleted beta", Json{{"state", "active"}, {"deleted", true}}, owner, {"setup " + id}, nullptr},
        {"another account's beta", Json{{"state", "active"}, {"deleted", false}}, QStringLiteral("someone-else"), {},
         "Open a manuscript belonging to this author account."},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        journal = one.journal;
        // The manuscript is registered again for each case because the owner under test comes from
        // its catalog entry, not from the journal.
        catalog::register_project_as(one.catalog_owner, made.location(), id, QStringLiteral("Book"), {}, betas, false);
        // Both recorders accumulate, and the refusal at the start of the test has already left a
        // prompt, so they are emptied before each call.
        opened.clear();
        prompts->shown.clear();
        author_hub_create_beta(made);
        EXPECT_EQ(opened, one.opened);
        if (one.message) {
            ASSERT_EQ(prompts->shown.size(), 1u);
            EXPECT_EQ(prompts->shown[0].title, "Beta Reading");
            EXPECT_EQ(prompts->shown[0].text, one.message);
        } else {
            EXPECT_TRUE(prompts->shown.empty());
        }
    }
}

TEST_F(HubReaderTest, TheOpenBookKeepsItsBetaEntryCurrentAndBringsItsNewestStoredCover) {
    shell::MainWindow& made = window_with_reader();
    // This is a copy, so later edits reach the window only through install_project. That is why
    // each change below is followed by another install.
    model::ProjectRecord project = made.project();
    const QString id = ident(project);
    // The two titles differ on purpose: the manifest's "Harbour" must reach the beta entry, and
    // the publishing setup's "Harbour Lights" must come back as savedTitle.
    project.manifest["title"] = "Harbour";
    project.settings["publishing"]["setup"]["title"] = "Harbour Lights";
    // Position in the array is all that marks an edition as newer. Counting from the end, the last
    // cover is not an object and the one before names a resource that is not stored, so newer.png
    // is the cover to expect, ahead of older.png.
    project.settings["publishing"]["editions"] = Json::array(
        {Json{{"cover", {{"resourceReference", "format/covers/older.png"}}}},
         Json{{"cover", {{"resourceReference", "format/covers/newer.png"}}}},
         Json{{"cover", {{"resourceReference", "format/covers/not-stored.png"}}}}, Json{{"cover", "not an object"}}});
    project.extra.set("format/covers/older.png", QByteArray("older cover"));
    project.extra.set("format/covers/newer.png", QByteArray("newer cover"));
    ASSERT_TRUE(made.install_project(project, std::nullopt));

    const QString location = made.location();
    const QString betas = QString::fromLatin1(catalog::BETA_MANUSCRIPTS);
    std::optional<Json> journal;
    reader->operations.beta_project = [&journal](const QString&) { return journal; };
    struct Case {
        const char* name;
        std::optional<Json> journal;
        const char* entry_title;
    };
    const std::vector<Case> cases = {
        {"no beta in the journal", std::nullopt, "Old"},
        {"a deleted beta", Json{{"state", "active"}, {"deleted", true}}, "Old"},
        {"a running beta", Json{{"state", "active"}, {"deleted", false}}, "Harbour"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // Registering again puts the title back to "Old", so a title refreshed in one case cannot
        // pass for the result of the next.
        catalog::register_project(location, id, QStringLiteral("Old"), file(QStringLiteral("old.pmq")), betas);
        journal = one.journal;
        // Collecting the local records is also what refreshes the beta entry, so the catalog must
        // be read after this call. The count of one then shows that the entry was updated in place
        // and not added a second time.
        const Projects records = author_hub_local_projects(made);
        const std::vector<Json> entries = catalog::entries(location, betas);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(json_text(entries[0], "title"), one.entry_title);
        ASSERT_EQ(records.size(), 1u);
        // The cover travels inside JSON, so the stored bytes are expected as base64 text.
        EXPECT_EQ(records[0]->extra["cover_bytes"], QByteArray("newer cover").toBase64().toStdString());
        EXPECT_EQ(records[0]->extra["savedTitle"], "Harbour Lights");
        EXPECT_FALSE(records[0]->extra.contains("format_status"));  // no edition was built yet
    }

    // Built pages make the book formatted.
    project.settings["publishing"]["editions"][1]["status"] = "preview_ready";
    ASSERT_TRUE(made.install_project(project, std::nullopt));
    EXPECT_EQ(author_hub_local_projects(made).at(0)->extra["format_status"], "formatted");

    // A manuscript that is no book (an imported Word document) brings neither title nor cover;
    // the pages Format built from it still make it formatted.
    project.manifest["documentType"] = "document";
    ASSERT_TRUE(made.install_project(project, std::nullopt));
    const Projects records = author_hub_local_projects(made);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0]->extra.contains("cover_bytes"));
    EXPECT_FALSE(records[0]->extra.contains("savedTitle"));
    EXPECT_EQ(records[0]->extra["format_status"], "formatted");
    // Going back to a draft must remove the status again, which shows that it is worked out from
    // the current editions on each call and not remembered from the earlier one.
    project.settings["publishing"]["editions"][1]["status"] = "draft";
    ASSERT_TRUE(made.install_project(project, std::nullopt));
    EXPECT_FALSE(author_hub_local_projects(made).at(0)->extra.contains("format_status"));
}

}  // namespace
}  // namespace evrelle::author_hub
