// The author workspace's home page, in a hub built as the program builds it.
#include "library/ui/dashboard_home.h"

#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_own_pages.h"
#include "author_hub/pages/banner.h"
#include "author_hub/preferences.h"
#include "common/reading_edition.h"
#include "common/registry.h"
#include "library/ui/carousel.h"
#include "library/ui/dashboard_widgets.h"
#include "library/ui/library_page.h"
#include "library/ui/library_plugins.h"
#include "library_ui/library_load.h"
#include "support/prompts/scripted_prompts.h"
#include "support/service/data_folder.h"

#include <QDateTime>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPromise>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <gtest/gtest.h>
#include <limits>

namespace evrelle::library {
namespace {

using author_hub::AuthorHub;
using author_hub::AuthorLibrary;
using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;
using author_hub::ProjectPtr;
using author_hub::Projects;

ProjectPtr home_book(const QString& id, const QString& title, OrderedJson extra = OrderedJson::object()) {
    ProjectPtr record = author_hub::make_project(id, title);
    record->extra = std::move(extra);
    return record;
}

// A cloud publication of manuscript `id`.
ProjectPtr home_publication(const QString& id, const QString& title, OrderedJson extra = OrderedJson::object(),
                       AuthorProjectStatus status = AuthorProjectStatus::PUBLISHED) {
    // The record's own id is the manuscript's too, and a beta read naming the same `id` joins this
    // publication in one book: home_publication("m1") and home_beta("d1", "m1") give one card.
    extra["projectId"] = id.toStdString();
    ProjectPtr record = home_book(id, title, std::move(extra));
    record->status = status;
    record->remote_id = reading_edition::publication_id(id);
    return record;
}

// A beta read of manuscript `id` (empty: none named).
ProjectPtr home_beta(const QString& document, const QString& id, const QString& title, OrderedJson extra = OrderedJson::object(),
                AuthorProjectStatus status = AuthorProjectStatus::ACTIVE_BETA) {
    // With an empty id no projectId is written, so the beta read names no manuscript and makes a
    // book of its own. `document` is the record's own id, `id` the manuscript's.
    if (!id.isEmpty()) extra["projectId"] = id.toStdString();
    ProjectPtr record = home_book(document, title, std::move(extra));
    record->kind = AuthorProjectKind::BETA;
    record->status = status;
    return record;
}

// The count is passed as JSON, not as an int, so that a case can hand in 2.0, a negative number or
// an unsigned 64-bit value with its type intact.
OrderedJson home_readers(const OrderedJson& count) { return OrderedJson{{"performance", {{"readers", count}}}}; }

// Holds what a hub needs for one case. A test sets `records`, `account` and `callbacks` and then
// calls open(); tests that loop over cases reset the hub at the end of each round and open a new
// one with the next values.
class DashboardHome : public ::testing::Test {
protected:
    // Builds the hub as the program does; `state` is the library state the first load ends in:
    // "ready", "auth", or "loading" (the load never ends).
    void open(const QString& state = QStringLiteral("ready")) {
        callbacks.account_summary = [this] { return account; };
        // `state` is copied, but `records` is read through `this` at each load, so a test can
        // change the records and call refresh() to have them shown.
        callbacks.load_projects = [this, state]() -> author_hub::ProjectsLoad {
            std::shared_ptr<QPromise<AuthorLibrary>> promise;
            author_hub::ProjectsLoad load = shelf_testing::library_load(records, account, state, promise);
            // A promise comes back for a load that is to stay open. It has to be kept, because
            // destroying an unfinished QPromise cancels its future, and the load would end.
            if (promise) promises.push_back(promise);
            return load;
        };
        // install() puts the pages in the registry, from which the hub takes them in the next
        // statement, so this order matters.
        library::install(registry);
        hub = std::make_unique<AuthorHub>(callbacks, registry.get<author_hub::AuthorHubPages>());
        // Polling lets the hub take in a finished load now, before the page is looked at, instead
        // of in some later event.
        hub->poll_load();
        page = qobject_cast<DashboardPage*>(hub->page(AuthorHub::PAGE_HOME).widget);
        ASSERT_TRUE(page);
        // Questions and warnings of the page now go to the script, which answers from `answers`
        // and records them in `shown`, so no message box waits for a user.
        page->prompts = &prompts;
    }

    void store(const char* key, const QStringList& list) {
        OrderedJson values = OrderedJson::array();
        for (const QString& item : list) values.push_back(item.toStdString());
        author_hub::preferences::save(account, OrderedJson{{key, values}});
    }
    QStringList stored(const char* key) const {
        QStringList list;
        const Json prefs = to_sorted(author_hub::preferences::load(account));
        const Json none = Json::array();
        for (const Json& item : json_member(prefs, key, none)) list << json_text(item);
        return list;
    }

    // A replaced card stays a child of the strip until it is deleted, hidden in the meantime, so
    // hidden ones are left out. isHidden() is used rather than isVisible() because many tests
    // never show the hub, and in a window that is not shown no widget is visible.
    std::vector<DashboardCarouselCard*> cards() const {
        std::vector<DashboardCarouselCard*> shown;
        for (auto* card : page->carousel->widget()->findChildren<DashboardCarouselCard*>())
            if (!card->isHidden()) shown.push_back(card);
        return shown;
    }
    QStringList card_titles() const {
        QStringList titles;
        for (const DashboardCarouselCard* card : cards()) titles << card->book.title();
        return titles;
    }
    QStringList attention_texts() const {
        QStringList texts;
        for (QWidget* widget : page->attention->parentWidget()->findChildren<QWidget*>()) {
            if (widget->isHidden()) continue;
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->objectName() == "DashboardAttentionText")
                texts << label->text();
        }
        return texts;
    }
    QStringList figures() const {
        QStringList values;
        for (const DashboardMetricCard* card : page->metrics) values << card->value->text();
        return values;
    }

    // Members are destroyed in reverse order, so the hub goes before the registry, callbacks,
    // records, prompts and data folder it works with. A new member that the hub uses belongs above
    // it.
    evrelle::testing::ScopedDataFolder data;
    test_support::ScriptedPrompts prompts;
    Registry registry;
    author_hub::AuthorHubCallbacks callbacks;
    Projects records;
    Json account{{"accountId", "acct-1"}, {"signedIn", true}, {"authorName", "Ann Lee"}};
    std::vector<std::shared_ptr<QPromise<AuthorLibrary>>> promises;
    std::unique_ptr<AuthorHub> hub;
    // Points at the home page of the current hub. After hub.reset() it must not be used until
    // open() has set it again.
    DashboardPage* page = nullptr;
};

TEST_F(DashboardHome, TheShelfTheFiguresAndTheAttentionPanelFollowTheLibraryState) {
    // A figure whose source cannot be read is a dash, not 0: without a verified sign-in Published
    // and Published Readers are dashes while Formats stays "0". During a load Active Betas is a
    // dash as well.
    const struct {
        const char* state;
        bool local_record;
        QString shelf;  // empty: the card shows
        QStringList figures;
        QString attention;
    } cases[] = {
        {"ready", false, "Your shelf is waiting. Keep writing or start a book to see it here.", {"0", "0", "0", "—"},
         "You're all caught up."},
        {"auth", false, "Sign in with a verified account to see cloud publications.", {"—", "0", "0", "—"},
         "Some activity is unavailable. Refresh to check for new items."},
        {"loading", true, {}, {"—", "—", "0", "—"}, "Loading your activity…"},
        {"loading", false, "Loading your books…", {"—", "—", "0", "—"}, "Loading your activity…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        records = c.local_record ? Projects{home_book("m1", "Winter Road")} : Projects{};
        promises.clear();
        open(QString::fromLatin1(c.state));
        // The strip and the text take each other's place, so with a local record the strip shows
        // while the cloud load is still running.
        EXPECT_EQ(page->carousel->isHidden(), !c.shelf.isEmpty());
        EXPECT_EQ(page->empty_shelf->isHidden(), c.shelf.isEmpty());
        if (!c.shelf.isEmpty()) {
            EXPECT_EQ(page->empty_shelf->text(), c.shelf);
        }
        EXPECT_EQ(card_titles(), c.local_record ? QStringList{"Winter Road"} : QStringList{});
        EXPECT_EQ(figures(), c.figures);
        EXPECT_EQ(attention_texts(), QStringList{c.attention});
        EXPECT_TRUE(page->restore->isHidden());
        hub.reset();
    }
}

TEST_F(DashboardHome, FiguresShowADashWhereTheyCannotBeTrusted) {
    // A reader count that is missing or not an integer, 2.0 included, makes the whole sum a dash
    // instead of a partial total. A negative count goes in as 0: -5 and 3 give 3. An unknown
    // status turns the figure of its own kind into a dash, but the readers of both books still add
    // up, 1 + 1 = 2. A format project counts only when its value is the boolean true, so true and
    // 1 give "1".
    const struct {
        const char* name;
        Projects records;
        QStringList figures;  // Published, Active Betas, Formats, Published Readers
    } cases[] = {
        {"readers add up", {home_publication("m1", "A", home_readers(3)), home_publication("m2", "B", home_readers(4))}, {"2", "0", "0", "7"}},
        {"one without performance", {home_publication("m1", "A", home_readers(3)), home_publication("m2", "B")}, {"2", "0", "0", "—"}},
        {"a fractional reader count", {home_publication("m1", "A", home_readers(2.0))}, {"1", "0", "0", "—"}},
        // Counts from the service are held to 0 and a bound before they are added up.
        {"a negative count", {home_publication("m1", "A", home_readers(-5)), home_publication("m2", "B", home_readers(3))}, {"2", "0", "0", "3"}},
        {"counts at the 64-bit limits",
         {home_publication("m1", "A", home_readers(std::numeric_limits<std::int64_t>::max())),
          home_publication("m2", "B", home_readers(std::numeric_limits<std::uint64_t>::max()))},
         {"2", "0", "0", "1000000000000"}},
        {"a local book only", {home_book("m1", "A", home_readers(5))}, {"0", "0", "0", "—"}},
        {"a book status unavailable",
         {home_publication("m1", "A", home_readers(1)), home_publication("m2", "B", home_readers(1), AuthorProjectStatus::UNKNOWN)},
         {"—", "0", "0", "2"}},
        {"a beta status unavailable",
         {home_beta("d1", "m1", "A"), home_beta("d2", "m2", "B", {}, AuthorProjectStatus::UNKNOWN)},
         {"0", "—", "0", "—"}},
        {"formats count books", {home_book("m1", "A", {{"format_project", true}}), home_book("m2", "B", {{"format_project", 1}})},
         {"0", "0", "1", "—"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records = c.records;
        open();
        EXPECT_EQ(figures(), c.figures);
        hub.reset();
    }
}

TEST_F(DashboardHome, HiddenKeysHideTheCardButKeepItsAttentionRowsUntilRestored) {
    const QString remote = reading_edition::publication_id("m1");
    // The work has three ids: the manuscript's m1, the beta record's d1 and the publication id. A
    // key is a section name, a colon and one of these. The section need not fit the record:
    // "Formats:d1" hides the card although the book has no format project.
    const struct {
        const char* name;
        QString key;
        bool hides;
    } cases[] = {
        {"the book's key", "Your Books:" + remote, true},
        {"the local record's project id", "Your Books:d1", true},
        {"a record's projectId", "Your Books:m1", true},
        {"a publication by its section", "Published:" + remote, true},
        {"a beta by its section", "Beta Reads:d1", true},
        {"another section's form", "Formats:d1", true},
        {"an unknown book", "Your Books:elsewhere", false},
        {"a title is not a key", "Your Books:Winter Road", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records = {home_publication("m1", "Winter Road"), home_beta("d1", "m1", "Winter Road", {{"unread_comments", 3}})};
        // Both lists are saved before open(), so the first render already finds them. The deleted
        // entry matches no record here; it is there to show that restoring leaves the deleted list
        // alone.
        store("hiddenDashboardItems", {c.key});
        store("deletedDashboardItems", {"project:kept-aside"});
        open();
        EXPECT_EQ(card_titles(), c.hides ? QStringList{} : QStringList{"Winter Road"});
        if (c.hides) {
            EXPECT_EQ(page->empty_shelf->text(), "All your books are hidden here. Restore them below or choose View All.");
        }
        EXPECT_EQ(attention_texts(), QStringList{"Winter Road · 3 unread beta comments"});
        // The button is offered whenever a hidden key is stored, even one that hides nothing, so
        // that such a key can be cleared too.
        ASSERT_FALSE(page->restore->isHidden());

        page->restore->click();
        EXPECT_EQ(card_titles(), QStringList{"Winter Road"});
        EXPECT_TRUE(page->restore->isHidden());
        EXPECT_EQ(stored("hiddenDashboardItems"), QStringList{});
        EXPECT_EQ(stored("deletedDashboardItems"), QStringList{"project:kept-aside"});
        hub.reset();
    }
}

TEST_F(DashboardHome, PermanentRemovalAsksThenStoresEveryAliasOfTheWorkSorted) {
    records = {home_publication("m1", "Winter Road"), home_beta("d1", "m1", "Winter Road", {{"unread_comments", 3}}),
               home_book("m2", "Second Book")};
    open();
    ASSERT_EQ(card_titles(), (QStringList{"Winter Road", "Second Book"}));

    prompts.answers.push_back(QMessageBox::Cancel);
    // The beta record stands for the whole work here: the question names the book and speaks of
    // manuscript, feedback and publication together. Cancel must change neither the stored list
    // nor the cards.
    page->remove_dashboard_item(QString::fromLatin1(DashboardPage::SECTION), records[1]);
    ASSERT_EQ(prompts.shown.size(), 1U);
    const shell::Message& question = prompts.shown.front();
    EXPECT_EQ(question.title, "Permanently Remove from Dashboard?");
    EXPECT_EQ(question.text,
              "Permanently remove “Winter Road” from the dashboard? It will stay removed after refresh and cannot be "
              "restored with Restore removed items. Your manuscript, beta feedback, and publication will be kept.");
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(question.default_button, QMessageBox::Cancel);
    EXPECT_EQ(stored("deletedDashboardItems"), QStringList{});
    EXPECT_EQ(card_titles().size(), 2);

    // Through the card's own menu entry, with the book's primary record.
    prompts.answers.push_back(QMessageBox::Yes);
    const QList<QAction*> entries = cards().front()->overflow_menu->actions();
    ASSERT_EQ(entries.size(), 1);
    entries.front()->trigger();
    const QStringList removed = stored("deletedDashboardItems");
    // Removal stores each id the work can be known by, so a later load that brings only one of its
    // records still matches. The publication id made from d1 is among them, though no record here
    // has it as its remote id.
    for (const QString& alias : {QStringLiteral("project:m1"), QStringLiteral("project:d1"),
                                 "publication:" + reading_edition::publication_id("m1"),
                                 "publication:" + reading_edition::publication_id("d1")})
        EXPECT_TRUE(removed.contains(alias)) << alias.toStdString();
    QStringList sorted = removed;
    // The stored order is by UTF-8 bytes. QString's own comparison goes by UTF-16 units and can
    // order characters beyond U+FFFF differently, so the strings are converted first.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toStdString() < b.toStdString(); });
    EXPECT_EQ(removed, sorted);
    EXPECT_EQ(card_titles(), QStringList{"Second Book"});
    // Unlike hiding, removal takes the book's attention row away as well, and the restore button
    // does not appear for it.
    EXPECT_EQ(attention_texts(), QStringList{"You're all caught up."});
    EXPECT_TRUE(page->restore->isHidden());

    // Kept through a reload; removing the last book leaves its own text.
    hub->refresh();
    EXPECT_EQ(card_titles(), QStringList{"Second Book"});
    prompts.answers.push_back(QMessageBox::Yes);
    page->remove_dashboard_item(QString::fromLatin1(DashboardPage::SECTION), records[2]);
    EXPECT_EQ(card_titles(), QStringList{});
    EXPECT_EQ(page->empty_shelf->text(), "No books remain on this dashboard.");
}

TEST_F(DashboardHome, ARemovalWhoseSaveFailsWarnsAndKeepsTheCard) {
    records = {home_book("m1", "Winter Road")};
    open();
    // A folder where the preferences file belongs: reading finds nothing, writing fails.
    ASSERT_TRUE(QDir().mkpath(author_hub::preferences::directory(account) + "/" + author_hub::preferences::FILE_NAME));
    prompts.answers.push_back(QMessageBox::Yes);
    page->remove_dashboard_item(QString::fromLatin1(DashboardPage::SECTION), records[0]);
    ASSERT_EQ(prompts.shown.size(), 2U);
    EXPECT_EQ(prompts.shown[1].title, "Dashboard");
    EXPECT_EQ(prompts.shown[1].icon, QMessageBox::Warning);
    EXPECT_FALSE(prompts.shown[1].text.isEmpty());
    EXPECT_EQ(card_titles(), QStringList{"Winter Road"});

    // Restoring writes the preferences too, so it fails in the same way: one more message, and no
    // question before it.
    page->restore_dashboard_items();
    ASSERT_EQ(prompts.shown.size(), 3U);
    EXPECT_EQ(prompts.shown[2].title, "Dashboard");
}

TEST_F(DashboardHome, BooksAndAttentionRowsGoWhereTheHostCanTakeThem) {
    QStringList calls;
    // The logger holds `calls` by reference and writes "none" for a null record, which is what the
    // formatter gets for a book that is only a beta read.
    const auto record_call = [&calls](const char* name) {
        return [&calls, name](const ProjectPtr& record) { calls << QString::fromLatin1(name) + ":" + (record ? record->project_id : "none"); };
    };
    // Which record is handed over matters: feedback goes to the beta d1 even when the book also
    // has the publication m1, while the manuscript is opened through m1, or through d1 for a beta
    // alone. Where the host operation is unset the workspace opens instead. "publishing" opens the
    // workspace even with the operations set, and "publication" goes to the listing.
    const struct {
        const char* name;
        Projects records;
        bool offered;  // every host operation, or none
        QString destination;  // empty: open the book itself
        QString expected;     // "work": the book workspace
    } cases[] = {
        {"a beta opens its beta page", {home_beta("d1", {}, "Beta Only")}, true, {}, "manage_beta:d1"},
        {"a beta without the host", {home_beta("d1", {}, "Beta Only")}, false, {}, "work"},
        {"a publication opens its listing", {home_publication("m1", "Cloud")}, true, {}, "manage_publication:m1"},
        {"a draft opens its workspace", {home_book("m1", "Draft")}, true, {}, "work"},
        {"feedback", {home_publication("m1", "Cloud"), home_beta("d1", "m1", "Cloud")}, true, "beta", "open_feedback:d1"},
        {"feedback without the host", {home_publication("m1", "Cloud"), home_beta("d1", "m1", "Cloud")}, false, "beta", "work"},
        {"format with only a beta", {home_beta("d1", {}, "Beta Only")}, true, "format", "open_formatter:none"},
        {"manuscript of a book", {home_publication("m1", "Cloud"), home_beta("d1", "m1", "Cloud")}, true, "manuscript", "open_in_write:m1"},
        {"manuscript of a beta", {home_beta("d1", {}, "Beta Only")}, true, "manuscript", "open_in_write:d1"},
        {"publication", {home_publication("m1", "Cloud")}, true, "publication", "manage_publication:m1"},
        {"publishing", {home_publication("m1", "Cloud")}, true, "publishing", "work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callbacks = {};
        if (c.offered) {
            callbacks.manage_beta = record_call("manage_beta");
            callbacks.manage_publication = record_call("manage_publication");
            callbacks.open_feedback = record_call("open_feedback");
            callbacks.open_formatter = record_call("open_formatter");
            callbacks.open_in_write = record_call("open_in_write");
        }
        records = c.records;
        open();
        calls.clear();
        ASSERT_EQ(page->books.size(), 1U);
        if (c.destination.isEmpty()) page->open_dashboard_book(page->books.front());
        else page->open_attention(page->books.front(), c.destination);
        // The workspace is a page of the hub, not a host call, so it leaves no entry in `calls`;
        // this check turns it into the word "work" so that one comparison serves both outcomes.
        const bool workspace = hub->transient_page(author_hub::TransientSlot::WORK) != nullptr;
        EXPECT_EQ(workspace ? QStringList{"work"} : calls, QStringList{c.expected});
        hub.reset();
    }
}

TEST_F(DashboardHome, TheResetButtonShowsOnlyForAnAdministratorWithTheHostOperation) {
    const struct {
        bool offered;
        // A Json value because the type matters: only the boolean true makes an administrator. The
        // text "true" and the number 1 do not, and true without the host operation shows nothing
        // either.
        Json administrative;
        bool shown;
    } cases[] = {{true, true, true}, {true, "true", false}, {true, 1, false}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.administrative.dump() + (c.offered ? " offered" : ""));
        int resets = 0;
        callbacks = {};
        if (c.offered) callbacks.debug_delete_all = [&resets] { ++resets; };
        account["administrative"] = c.administrative;
        open();
        auto* reset = hub->findChild<QPushButton*>(QString::fromLatin1(author_hub::DEBUG_DELETE_ALL_BUTTON));
        ASSERT_EQ(reset, page->delete_all);
        EXPECT_EQ(!reset->isHidden(), c.shown);
        EXPECT_EQ(reset->isEnabled(), c.shown);
        if (c.shown) {
            reset->click();
            EXPECT_EQ(resets, 1);
            // While a reset runs, a render keeps the button as the reset set it.
            reset->setEnabled(false);
            // Disabled and with this text is how a running reset leaves the button. By the rule
            // checked above a plain render would enable it again for an administrator, and a
            // second reset could be started meanwhile.
            reset->setText(QString::fromUtf8(author_hub::DEBUG_RESETTING_TEXT));
            hub->refresh();
            EXPECT_FALSE(reset->isEnabled());
            EXPECT_FALSE(reset->isHidden());
        }
        hub.reset();
    }
}

TEST_F(DashboardHome, TheWelcomeUsesTheFirstWordOfTheAuthorName) {
    // The name is trimmed and cut at the first space: "  Ann Marie Lee " gives "Ann". A blank or
    // missing name leaves the greeting without one and offers to add it, though not in the case
    // that has neither an account id nor signedIn. An account without createdAt is greeted as a
    // returning one. The new account's time is taken from the clock, 60 seconds ago, because a
    // fixed date would soon be too old.
    const struct {
        Json account;
        QString title;
        bool asks_for_name;
    } cases[] = {
        {{{"accountId", "a"}, {"signedIn", true}, {"authorName", "  Ann Marie Lee "}}, "Welcome back, Ann", false},
        {{{"accountId", "a"}, {"signedIn", true}, {"authorName", "   "}}, "Welcome back", true},
        {{{"accountId", "a"}, {"email", "ann@example.org"}}, "Welcome back", true},
        {{{"authorName", ""}}, "Welcome back", false},
        // A new account has not been here before; one made days ago has.
        {{{"accountId", "a"}, {"signedIn", true}, {"authorName", "Ann"},
          {"createdAt", to_std(QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs))}},
         "Welcome, Ann", false},
        {{{"accountId", "a"}, {"signedIn", true}, {"authorName", "Ann"}, {"createdAt", "2026-01-02T10:00:00+00:00"}},
         "Welcome back, Ann", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.dump());
        account = c.account;
        open();
        EXPECT_EQ(page->hero->title->text(), c.title);
        EXPECT_EQ(!page->hero->personalize->isHidden(), c.asks_for_name);
        hub.reset();
    }
}

TEST_F(DashboardHome, AFailingMessageSourceSaysUpdatesAreUnavailable) {
    // The sources are an unset function, one that returns null, one with a message and one that
    // throws. The first two mean no news; the exception must be caught on the way, since one
    // escaping from open() would fail the test.
    const struct {
        std::function<Json()> source;
        QString title;
    } cases[] = {
        {{}, "No new Evrelle updates."},
        {[] { return Json(); }, "No new Evrelle updates."},
        {[] { return Json::array({{{"message_id", "n1"}, {"title", "New covers"}, {"date", "2026-12-01"}}}); }, "New covers"},
        {[]() -> Json { throw std::runtime_error("offline"); }, "Evrelle updates are temporarily unavailable."},
    };
    for (const auto& c : cases) {
        callbacks.dashboard_messages = c.source;
        open();
        EXPECT_EQ(page->hero->messages->title->text(), c.title);
        hub.reset();
    }
}

TEST_F(DashboardHome, MarkupInATitleIsShownAsTyped) {
    QTemporaryDir folder;
    const QString picture = folder.filePath("secret.png");
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    const QString title = "<b>Bold</b><img src=\"" + picture + "\">";
    records = {home_beta("d1", {}, title, {{"unread_comments", 1}})};
    open();
    const QStringList texts = attention_texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.front(), title + " · 1 unread beta comment");
    // The check goes over each label on the page whose text holds the tag, so a label added later
    // is covered without being named here.
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text().contains("<img")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    ASSERT_EQ(cards().size(), 1U);
    EXPECT_EQ(cards().front()->open->accessibleName(), "Open " + title + ", Beta Reading");
    // The tool tip is rich text that shows the title as typed, never an <img> Qt would load.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(cards().front()->open->toolTip()).toPlainText(), title + " · Beta Reading");
}

TEST_F(DashboardHome, ARefreshHidesTheOldCardsAtOnce) {
    records = {home_book("m1", "One"), home_book("m2", "Two")};
    open();
    hub->show();
    const std::vector<DashboardCarouselCard*> before = cards();
    ASSERT_EQ(before.size(), 2U);
    records = {home_book("m3", "Three")};
    hub->refresh();
    // Nothing has been disposed yet, but every old card is already hidden.
    EXPECT_EQ(page->carousel->widget()->findChildren<DashboardCarouselCard*>().size(), 3);
    for (DashboardCarouselCard* card : before) EXPECT_TRUE(card->isHidden());
    // Two old cards and the new one make the 3 above. Deleting the old ones needs the event loop,
    // which QTRY_COMPARE runs until one card is left.
    QTRY_COMPARE(page->carousel->widget()->findChildren<DashboardCarouselCard*>().size(), 1);
    QTRY_COMPARE(card_titles(), QStringList{"Three"});
}

// Every load renders the page: a card that shows the same stays, a new cover changes in its card,
// and a changed title makes a new card.
TEST_F(DashboardHome, ARefreshKeepsTheCardsThatShowTheSame) {
    QTemporaryDir folder;
    const auto cover_file = [&](const char* name, const char* colour) {
        QImage picture(60, 90, QImage::Format_RGB32);
        picture.fill(QColor(QLatin1String(colour)));
        const QString path = folder.filePath(QLatin1String(name));
        EXPECT_TRUE(picture.save(path));
        return path;
    };
    // `records` holds the same pointer, so later changes to `record` are what the next load
    // returns.
    ProjectPtr record = home_book("m1", "Covered");
    record->cover_path = cover_file("blue.png", "#336699");
    records = {record};
    open();
    ASSERT_EQ(cards().size(), 1U);
    DashboardCarouselCard* card = cards().front();
    ASSERT_FALSE(card->cover->image.isNull());
    // The cover is compared as painted, so a refresh that dropped the picture and drew it again
    // later would be caught.
    const QImage painted = card->cover->grab().toImage();
    hub->refresh();
    hub->poll_load();
    ASSERT_EQ(cards(), std::vector<DashboardCarouselCard*>{card});
    EXPECT_EQ(card->cover->grab().toImage(), painted);

    record->cover_path = cover_file("red.png", "#aa2211");
    hub->refresh();
    hub->poll_load();
    ASSERT_EQ(cards(), std::vector<DashboardCarouselCard*>{card});
    EXPECT_EQ(card->cover->image.pixelColor(0, 0), QColor("#aa2211"));

    record->title = QStringLiteral("Renamed");
    hub->refresh();
    hub->poll_load();
    ASSERT_EQ(cards().size(), 1U);
    EXPECT_NE(cards().front(), card);
    EXPECT_EQ(card_titles(), QStringList{"Renamed"});
}

TEST_F(DashboardHome, TheArrowsStepTwoCardsAndShowOnlyWhenTheStripScrolls) {
    for (int index = 0; index < 8; ++index) records.push_back(home_book(QString("m%1").arg(index), QString("Book %1").arg(index)));
    open();
    hub->resize(1300, 900);
    hub->show();
    QScrollBar* bar = page->carousel->horizontalScrollBar();
    // The range must exceed one step, otherwise the end of the strip would cut the step short and
    // the value below could not be reached. It is known only after the layout has run, hence the
    // wait.
    QTRY_VERIFY(bar->maximum() > DashboardPage::ARROW_STEP);
    EXPECT_FALSE(page->previous->isHidden());
    EXPECT_FALSE(page->previous->isEnabled());
    EXPECT_TRUE(page->next->isEnabled());
    page->next->click();
    EXPECT_EQ(page->carousel->animation->endValue().toInt(), DashboardPage::ARROW_STEP);
    QTRY_COMPARE(bar->value(), DashboardPage::ARROW_STEP);
    EXPECT_TRUE(page->previous->isEnabled());

    records = {home_book("m1", "Alone")};
    hub->refresh();
    QTRY_COMPARE(bar->maximum(), 0);
    EXPECT_TRUE(page->previous->isHidden());
    EXPECT_TRUE(page->next->isHidden());

    // An empty strip beside the shelf's text has nothing to scroll, whatever range it kept.
    for (int index = 0; index < 8; ++index) records.push_back(home_book(QString("n%1").arg(index), QString("More %1").arg(index)));
    hub->refresh();
    QTRY_VERIFY(bar->maximum() > 0);
    // The arrows must be back before the shelf is emptied, or the hidden checks below would pass
    // without any change.
    ASSERT_FALSE(page->next->isHidden());
    records.clear();
    hub->refresh();
    QTRY_VERIFY(page->carousel->isHidden());
    EXPECT_FALSE(page->empty_shelf->isHidden());
    EXPECT_TRUE(page->previous->isHidden());
    EXPECT_TRUE(page->next->isHidden());
}

TEST_F(DashboardHome, FiguresAndTheActionsRowFollowThePageWidth) {
    open();
    // A page outside the hub's stack can be resized directly, without the hub's layout deciding
    // its width. It has four columns even before it is shown.
    DashboardPage standalone(*hub);
    EXPECT_EQ(standalone.metric_columns, 4);
    standalone.show();
    // 849/850 switches the figures between two and four columns, 699/700 the direction of the
    // actions row. The widths go up and down, so columns must be given back as well as added.
    const struct {
        int width;
        int columns;
        QBoxLayout::Direction actions;
    } cases[] = {{849, 2, QBoxLayout::LeftToRight}, {850, 4, QBoxLayout::LeftToRight}, {699, 2, QBoxLayout::TopToBottom},
                 {700, 2, QBoxLayout::LeftToRight}, {1200, 4, QBoxLayout::LeftToRight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        standalone.resize(c.width, 1500);
        EXPECT_EQ(standalone.metric_columns, c.columns);
        int row = 0, column = 0, span = 0;
        standalone.metric_grid->getItemPosition(standalone.metric_grid->indexOf(standalone.metrics[3]), &row, &column, &span, &span);
        // The last figure, index 3, tells the whole arrangement: row 1, column 1 with two columns,
        // and row 0, column 3 with four.
        EXPECT_EQ(row, 3 / c.columns);
        EXPECT_EQ(column, 3 % c.columns);
        // A grid layout keeps the stretch of a column even when the column is empty; left at 1,
        // column 2 would go on taking width from the two in use.
        EXPECT_EQ(standalone.metric_grid->columnStretch(2), c.columns == 4 ? 1 : 0);
        EXPECT_EQ(standalone.actions_row->direction(), c.actions);
    }

    // The greeting goes to a second line rather than being cut where the hub is at its narrowest.
    standalone.hero->title->setText(QStringLiteral("Welcome back, Marguerite"));
    for (const int width : {1200, 520}) {
        SCOPED_TRACE(width);
        standalone.resize(width, 1500);
        QCoreApplication::processEvents();
        QLabel* title = standalone.hero->title;
        const QFontMetrics metrics = title->fontMetrics();
        // `whole` says whether the greeting fits on one line. At 1200 it must, at 520 it must not,
        // and then the label has to be at least two lines high and still end inside the hero.
        const bool whole = metrics.horizontalAdvance(title->text()) <= title->contentsRect().width();
        EXPECT_EQ(whole, width == 1200);
        EXPECT_LE(title->geometry().right(), standalone.hero->contentsRect().right());
        EXPECT_GE(title->height(), (whole ? 1 : 2) * metrics.height());
    }
}

TEST_F(DashboardHome, ViewAllOpensMyBooksInItsAllBooksViewWithNothingFilteredOut) {
    records = {home_publication("m1", "Winter Road")};
    open();
    auto* books = qobject_cast<LibraryPage*>(hub->page(AuthorHub::PAGE_BOOKS).widget);
    ASSERT_NE(books, nullptr);
    // A search that matches nothing and the last filter entry are set first, since View All has to
    // undo both; with the search left in place the one book would not be listed.
    books->search->setText(QStringLiteral("no such book"));
    books->filter->setCurrentIndex(books->filter->count() - 1);
    page->view_all->click();
    EXPECT_EQ(hub->stack()->currentIndex(), AuthorHub::PAGE_BOOKS);
    EXPECT_TRUE(hub->nav_buttons()[AuthorHub::PAGE_BOOKS]->isChecked());
    EXPECT_TRUE(books->include_workflows);
    EXPECT_EQ(books->filter->currentText(), "All");
    EXPECT_TRUE(books->search->text().isEmpty());
    ASSERT_NE(books->grid, nullptr);
    EXPECT_GT(books->grid->count(), 0);
}

}  // namespace
}  // namespace evrelle::library
