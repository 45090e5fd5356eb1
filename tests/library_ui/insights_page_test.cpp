/*
 * Drives the Insights page inside an author hub: loading and refreshing results, choosing books
 * and saved reports, comparing books, jumping to chapters and generating local test analytics. One
 * group of tests feeds the page JSON payloads through a replaceable loader that records each read;
 * the other leaves the loader empty, so the page's own reader talks to a local test service. Reads
 * finish later than the call that starts them, so a test acts, waits until request_pending() is
 * false and then checks tabs, labels and the held payload. The hub owns the page, and the tests
 * keep a plain pointer to it that is replaced whenever another hub is built.
 */
#include "accounts/account_client.h"
#include "accounts/account_error.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/hub_page_host.h"
#include "author_hub/hub/hub_pages.h"
#include "common/error.h"
#include "common/images/pictures.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "library/ui/insights_page.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QGridLayout>
#include <QTabWidget>
#include <QTableWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace evrelle::library {
namespace {

using author_hub::AuthorHub;
using author_hub::AuthorProject;
using author_hub::HubPage;

// A hub whose Insights page reads through `load` (the program's own reader when empty) and whose
// Settings page holds `account`.
std::unique_ptr<AuthorHub> insights_hub(const author_hub::Projects& projects, const std::function<Json()>& account,
                                        const InsightsLoader& load, InsightsPage*& page, QStringList* opened = nullptr,
                                        const CoverFetch& covers = {}) {
    // `page` is filled in by the insights factory below, not by this function directly. The tests
    // use it as soon as the hub has been returned, so they rely on the factory having run by then.
    author_hub::AuthorHubCallbacks callbacks;
    if (opened) {
        // The callback writes into the caller's list, which must outlive the hub. The three parts
        // are joined by single spaces even when one is empty, so a jump without an edition is
        // recorded as "pub-1  c1", with two spaces.
        callbacks.open_insights_location = [opened](const author_hub::ProjectPtr& project, const QString& edition,
                                                    const QString& chapter) {
            *opened << project->remote_id + " " + edition + " " + chapter;
        };
    }
    callbacks.load_projects = [projects] { return author_hub::ProjectsLoad{projects}; };
    author_hub::AuthorHubPages pages;
    pages.settings = [account](AuthorHub&) {
        HubPage settings;
        settings.widget = new QWidget;
        settings.account = account;
        return settings;
    };
    // `load` and `covers` are copied into the factory, but `page` is held by reference because the
    // factory has to assign the caller's variable. That variable must still exist whenever the hub
    // runs the factory.
    pages.insights = [load, covers, &page](AuthorHub& hub) {
        page = new InsightsPage(hub, load, nullptr, covers);
        HubPage made;
        made.widget = page;
        // The callbacks below capture this copy of the pointer, not the reference. Were they to
        // use `page`, the callbacks of an earlier hub would reach into a later hub's page once the
        // caller's variable is reassigned.
        InsightsPage* shown = page;
        made.rebuild = [shown] { shown->rebuild(); };
        made.clear_test = [shown] { shown->clear_test(); };
        // Before any payload is held this gives a null Json, so the caller can tell "nothing yet"
        // from an empty object.
        made.data = [shown] { return shown->data() ? to_sorted(*shown->data()) : Json(); };
        made.set_overlay = [shown](bool on) { shown->overlay()->setChecked(on); };
        return made;
    };
    auto hub = std::make_unique<AuthorHub>(callbacks, pages);
    hub->resize(1200, 800);
    return hub;
}

// The id doubles as the title, which is why the chooser can later be expected to read "p2 ·
// Published". An empty `remote` makes a book that is not listed, and the page requests nothing for
// it.
author_hub::ProjectPtr listed_book(const QString& id, const QString& remote) {
    author_hub::ProjectPtr made = author_hub::make_project(id, id);
    made->remote_id = remote;
    return made;
}

// Holds a hub whose account and results a test can change at any moment. The callbacks given to
// the hub read `account`, `load` and `load_snapshot` through `this` on each call, so assigning a
// new function takes effect with the next read and the hub need not be rebuilt. make() may be
// called again within a test; it replaces the hub and the page but leaves `asked` and `opened` as
// they were.
class InsightsPageTest : public ::testing::Test {
protected:
    // Current results come from `load`, a saved report from `load_snapshot`; `asked` records the
    // book of each read, with "#" and the report's id for a report.
    void make(author_hub::Projects projects, const CoverFetch& covers = {}) {
        hub = insights_hub(
            projects, [this] { return account; },
            [this](const AuthorProject& project, const QString& snapshot) {
                // An unlisted book has no remote id, so its project id is recorded instead. A read
                // that should not have happened therefore still shows up in `asked` under a
                // recognisable name.
                const QString book = project.remote_id.isEmpty() ? project.project_id : project.remote_id;
                asked.push_back(snapshot.isEmpty() ? book : book + "#" + snapshot);
                return snapshot.isEmpty() ? load(project) : load_snapshot(snapshot);
            },
            page, &opened, covers);
    }
    // Shows the page and waits for the read this may start. A test that needs to look at the page
    // while the read is still out calls show_page itself instead.
    void enter() {
        hub->show_page(AuthorHub::PAGE_INSIGHTS);
        ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    }
    QStringList tab_titles() const {
        QStringList titles;
        for (int index = 0; index < page->tabs()->count(); ++index) titles << page->tabs()->tabText(index);
        return titles;
    }

    // Members are destroyed in reverse order, so the hub goes first, while the loaders, the
    // account and the lists its callbacks refer to are still alive, and the data folder goes last.
    // Moving `hub` above them would break that.
    testing::ScopedDataFolder data;
    Json account = Json{{"accountId", "a1"}, {"signedIn", true}};
    // The default results are those of a published book with activity, enough for the page to
    // build its full set of tabs.
    std::function<InsightsPayload(const AuthorProject&)> load = [](const AuthorProject&) {
        return parse_ordered_json(R"({"context": "published", "basic": {"readers": 4}, "behavior": {"sessionCount": 2}})").value();
    };
    // Echoes the requested id in the payload, so the report that comes back matches the entry it
    // was chosen from.
    std::function<InsightsPayload(const QString&)> load_snapshot = [](const QString& id) {
        return parse_ordered_json(QStringLiteral(R"({"context": "published", "snapshotId": "%1", "createdAt": "2026-01-02T10:00:00Z"})")
                                      .arg(id)
                                      .toStdString())
            .value();
    };
    std::vector<QString> asked;
    QStringList opened;
    std::unique_ptr<AuthorHub> hub;
    // Not owned: it points into the current hub and is overwritten by each make().
    InsightsPage* page = nullptr;
};

// The book without a remote id stands first on purpose. If the page took the first project instead
// of the first listed one, `asked` would hold "local".
TEST_F(InsightsPageTest, ShowsTheFirstListedBooksResultsOnce) {
    make({listed_book("local", ""), listed_book("p1", "pub-1"), listed_book("p2", "pub-2")});
    enter();
    EXPECT_EQ(asked, (std::vector<QString>{"pub-1"}));
    EXPECT_EQ(tab_titles(), (QStringList{"Overview", "Current Insights", "Saved Snapshots", "Reader Engagement", "Manuscript",
                                         "Reading Patterns", "Manuscript Opportunities", "Ratings & Feedback"}));
    ASSERT_TRUE(page->dashboard());
    EXPECT_TRUE(page->dashboard()->journey);
    EXPECT_TRUE(page->status_line()->isHidden());
    EXPECT_EQ(hub->page(AuthorHub::PAGE_INSIGHTS).data()["basic"]["readers"], 4);
    page->rebuild();  // the same book with results: nothing is read again
    EXPECT_FALSE(page->request_pending());
    EXPECT_EQ(asked.size(), 1u);
}

// Walks one page through its states in an order that matters: a first payload to hold, two
// failures that must not displace it, then a failure with nothing held, and at last a hub with no
// listed book.
TEST_F(InsightsPageTest, PendingFailedAndEmptyStates) {
    load = [](const AuthorProject&) {
        return parse_ordered_json(R"({"context": "published", "awaitingFirstSync": true, "snapshots": []})").value();
    };
    make({listed_book("p1", "pub-1")});
    enter();
    EXPECT_EQ(page->status_line()->text(), "Your first Insights update is pending");

    // The return type has to be written out. A lambda that only throws would be deduced to return
    // void, which cannot be stored in a function returning InsightsPayload.
    load = [](const AuthorProject&) -> InsightsPayload { throw accounts::AccountError(QStringLiteral("Please sign in first.")); };
    page->refresh();
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(page->status_line()->text(),
              "Insights couldn’t update. Your existing data is safe. Use Refresh saved Insights to try again.");
    EXPECT_TRUE(page->dashboard());  // the held results stay on display

    // A payload whose pages cannot be built never becomes the held one; the held one shows again.
    load = [](const AuthorProject&) {
        // The read itself succeeds here; the trouble is returnRate, which holds text, so the
        // failure comes while the pages are being built and not from the loader.
        return parse_ordered_json(R"({"context": "published", "behavior": {"sessionCount": 2, "returnRate": "high"}})").value();
    };
    page->refresh();
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(page->status_line()->text(),
              "Insights couldn’t update. Your existing data is safe. Use Refresh saved Insights to try again.");
    ASSERT_TRUE(page->data());
    // Only the very first payload carried awaitingFirstSync, so finding it proves which one is
    // held.
    EXPECT_TRUE(payload_flag(*page->data(), "awaitingFirstSync"));
    EXPECT_TRUE(page->dashboard());
    // The log lies in the fixture's own data folder, so what it contains was written during this
    // test and not by an earlier run.
    QFile log(QDir(data.app_folder()).filePath(QStringLiteral("application-error.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Daily Insights request failed"));

    // Dropping the held payload matters: with nothing to fall back on, the next failure has to
    // show a "Try again" button in place of a dashboard.
    page->clear_test();
    load = [](const AuthorProject&) { return parse_ordered_json(R"({"basic": {"completionRate": "most"}})").value(); };
    page->rebuild();
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_FALSE(page->dashboard());
    bool retry = false;
    for (QPushButton* button : page->findChildren<QPushButton*>()) retry = retry || button->text() == u"Try again";
    EXPECT_TRUE(retry);

    // This second hub starts with no results, but `asked` keeps its entries from the first one.
    // The count of four below is the first entry, the two refreshes and the rebuild after
    // clear_test(); a read for the unlisted draft would make it five.
    make({listed_book("draft", "")});
    enter();
    EXPECT_EQ(tab_titles(), (QStringList{"Overview", "Current Insights", "Saved Snapshots"}));
    EXPECT_EQ(asked.size(), 4u);  // nothing requested without a listed book
    QPushButton* choose = page->tabs()->widget(0)->findChild<QPushButton*>(QStringLiteral("primaryButton"));
    ASSERT_TRUE(choose);
    EXPECT_FALSE(choose->isEnabled());
}

// Keeps a read open while the account changes from a1 to b2, then lets it finish. The answer
// belongs to a1, so the page must neither hold it nor build tabs from it.
TEST_F(InsightsPageTest, AResultForAnotherAccountIsDropped) {
    // Atomic because the loader waits on it away from the test's thread. If the loader ran inside
    // show_page(), the loop could not end, since the flag is set afterwards.
    std::atomic<bool> release = false;
    load = [&release](const AuthorProject&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return parse_ordered_json(R"({"basic": {"readers": 1}})").value();
    };
    make({listed_book("p1", "pub-1")});
    hub->show_page(AuthorHub::PAGE_INSIGHTS);
    ASSERT_TRUE(page->request_pending());
    // The account must change before the loader is released; the other way round the result could
    // arrive while a1 is still signed in and be accepted.
    account = Json{{"accountId", "b2"}, {"signedIn", true}};
    release = true;
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_FALSE(page->data());
    EXPECT_EQ(page->tabs()->count(), 0);
}

TEST_F(InsightsPageTest, ChoosersDestinationsAndChapterJumps) {
    // The title repeats the remote id, which lets the test see whose results are held after the
    // chooser moves.
    load = [](const AuthorProject& project) {
        return parse_ordered_json(QStringLiteral(R"({"context": "published", "bookTitle": "%1", "behavior": {"sessionCount": 2,
            "chapters": [{"title": "One", "editionId": "e1", "chapterId": "c1", "continuation": 0.5}]}})")
                                      .arg(project.remote_id)
                                      .toStdString())
            .value();
    };
    make({listed_book("p1", "pub-1"), listed_book("p2", "pub-2")});
    enter();
    ASSERT_EQ(page->book_chooser()->count(), 2);
    EXPECT_EQ(page->book_chooser()->itemText(1), "p2 · Published");
    // For books, changing the index is enough to start a read; the period chooser, in contrast, is
    // also sent activated() by the tests.
    page->book_chooser()->setCurrentIndex(1);
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(payload_text(*page->data(), "bookTitle"), "pub-2");
    page->rebuild();  // the chosen book stays chosen and is not read again
    EXPECT_EQ(page->book_chooser()->currentIndex(), 1);
    // One read for pub-1 on entering and one for pub-2 on choosing it; a read caused by the
    // rebuild would make three.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(page->update_label()->text(), "Next update after reader activity is processed");

    // The hub has not been shown, so isVisible() would be false whatever the page does.
    // isVisibleTo(page) tells whether the control would appear if the page did.
    EXPECT_TRUE(page->details_menu()->isVisibleTo(page));
    EXPECT_EQ(page->details_menu()->count(), page->tabs()->count());  // "Explore details" and every page but the first
    // Every page name shows whole in the closed menu.
    for (int index = 0; index < page->details_menu()->count(); ++index)
        EXPECT_GE(page->details_menu()->sizeHint().width(),
                  page->details_menu()->fontMetrics().horizontalAdvance(page->details_menu()->itemText(index)))
            << page->details_menu()->itemText(index).toStdString();
    page->open_destination(QStringLiteral("Manuscript"));
    EXPECT_TRUE(page->back_button()->isVisibleTo(page));
    // A detail page is named by the details menu; no destination claims it.
    for (QPushButton* button : page->destinations()) EXPECT_FALSE(button->isChecked()) << button->text().toStdString();
    EXPECT_EQ(page->details_menu()->currentText(), "Manuscript");
    page->back_button()->click();
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    EXPECT_EQ(page->details_menu()->currentText(), "Explore details");
    for (QPushButton* button : page->destinations()) EXPECT_EQ(button->isChecked(), button->text() == u"Overview");
    page->open_destination(QStringLiteral("Saved Snapshots"));
    EXPECT_EQ(page->tabs()->tabText(page->tabs()->currentIndex()), "Saved Snapshots");
    // The saved list takes the page's height and scrolls inside itself.
    hub->show();
    // Sizes are settled by the layout only after the window is shown, hence the wait. For a saved
    // page 600 pixels high the list has to grow beyond 600 * 3 / 4 = 450.
    QWidget* saved = page->tabs()->currentWidget();
    auto* list = saved->findChild<InsightsLibrary*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(testing::wait_until([&] { return list->height() > saved->height() * 3 / 4; }))
        << list->height() << " of " << saved->height();
    hub->hide();

    // The index counts the payload's chapters from 0. The recorded jump names the remote id,
    // edition and chapter, here those of the chosen second book and not of the first.
    page->navigate(0, *page->data());
    EXPECT_EQ(opened, QStringList{"pub-2 e1 c1"});
    page->overlay()->setChecked(false);  // manuscript navigation turned off
    page->navigate(0, *page->data());
    // Still the one jump from before: with the box off, the second navigate() must not reach the
    // callback.
    EXPECT_EQ(opened.size(), 1);
}

// Each entry lacks a different id: the first chapter has no edition, the second no chapter id, the
// third a chapter id of one blank. Only the chapter id decides whether a jump is offered, and a
// blank one counts as missing.
TEST_F(InsightsPageTest, AnEntryWithoutAnIdOffersNothingToOpen) {
    load = [](const AuthorProject&) {
        return parse_ordered_json(R"({"context": "published", "behavior": {"sessionCount": 2, "chapters": [
            {"title": "One", "chapterId": "c1", "continuation": 0.5},
            {"title": "Two", "editionId": "e1", "continuation": 0.5},
            {"title": "Three", "editionId": "e1", "chapterId": " ", "continuation": 0.5}]},
            "snapshots": [{"createdAt": "2026-01-01"}, {"snapshotId": "s2", "createdAt": "2026-01-02"}]})")
            .value();
    };
    make({listed_book("p1", "pub-1")});
    enter();
    // A missing edition travels as no edition, never as the dash shown for it.
    page->navigate(0, *page->data());
    EXPECT_EQ(opened, QStringList{"pub-1  c1"});
    // Neither call may add to `opened`. The buttons checked next must agree with this, so a
    // chapter that cannot be opened is not offered as if it could.
    page->navigate(1, *page->data());
    page->navigate(2, *page->data());
    EXPECT_EQ(opened.size(), 1);
    QStringList enabled;
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->text() == u"Open in Rudiz") enabled << (button->isEnabled() ? "on" : "off");
    EXPECT_EQ(enabled, (QStringList{"on", "off", "off"}));
    // The period chooser offers only the report that has an id.
    ASSERT_EQ(page->period_chooser()->count(), 2);
    EXPECT_EQ(page->period_chooser()->itemData(1).toString(), "s2");
}

// Uses the saved list by itself, with an account callback that returns an empty id. The second
// load() is there to show that repeating it does not lose the card put up by the first, and
// pending() must be false straight away, without any wait.
TEST_F(InsightsPageTest, SavedReportsWithoutAnAccountKeepTheirFirstCardAndAskNothing) {
    auto shared = std::make_shared<SharedIdentity>();
    int opened_reports = 0;
    InsightsLibrary list([] { return QString(); }, shared, [&opened_reports](const QString&) { ++opened_reports; });
    list.load();
    list.load();
    EXPECT_FALSE(list.pending());
    EXPECT_EQ(list.status_line()->text(), "Your frozen reports, across all books.");
    QStringList lines;
    // Hidden labels are skipped, so a sentence that merely exists in the widget tree cannot
    // satisfy the checks below. The list is never shown, which is why visibility is asked relative
    // to it.
    for (QLabel* line : list.findChildren<QLabel*>())
        if (line->isVisibleTo(&list)) lines << line->text();
    EXPECT_TRUE(lines.contains("Sign in to see your reports.")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("Saved Snapshots"));
}

TEST_F(InsightsPageTest, ControlsStandInOneRowFromTheWideWidth) {
    make({listed_book("p1", "pub-1")});
    // A page of its own, outside the hub's layout, so the test can set its width directly. It
    // still needs a hub to refer to, which make() supplies.
    InsightsPage alone(*hub, [](const AuthorProject&, const QString&) { return InsightsPayload::object(); });
    alone.show();
    // Gives a control's place in the grid as x = column and y = row, so {2, 1} means third column,
    // second row. A control that is not in the grid stays at (-1, -1) and matches none of the
    // expected places.
    const auto cell = [&alone](QWidget* control) {
        int row = -1, column = -1, rows = 0, columns = 0;
        alone.controls()->getItemPosition(alone.controls()->indexOf(control), &row, &column, &rows, &columns);
        return QPoint(column, row);
    };
    // The widths sit on both sides of the limit: WIDE_FROM itself is already wide, one pixel less
    // is not. When narrow, the update line, refresh and compare drop to the second row and the
    // details menu moves up to column 2. Going wide again in the third case shows that controls
    // and stretches return to their places.
    const struct {
        int width;
        bool wide;
        QList<QPoint> places;  // book, period, update line, refresh, compare, details menu
        int period_stretch;
    } cases[] = {
        {InsightsPage::WIDE_FROM, true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, 2},
        {InsightsPage::WIDE_FROM - 1, false, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}}, 1},
        {InsightsPage::WIDE_FROM + 300, true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, 2},
    };
    for (const auto& one : cases) {
        alone.resize(one.width, 700);
        // The width has to be in effect before the placement is read, or the checks would see the
        // arrangement of the previous case.
        ASSERT_TRUE(testing::wait_until([&] { return alone.width() == one.width; }));
        EXPECT_EQ(alone.wide(), one.wide) << one.width;
        const QList<QWidget*> controls{alone.book_chooser(),   alone.period_chooser(), alone.update_label(),
                                       alone.refresh_button(), alone.compare_button(), alone.details_menu()};
        for (int index = 0; index < controls.size(); ++index) EXPECT_EQ(cell(controls[index]), one.places[index]) << one.width;
        EXPECT_EQ(alone.controls()->columnStretch(0), 3);
        EXPECT_EQ(alone.controls()->columnStretch(1), one.period_stretch);
        EXPECT_EQ(alone.controls()->columnStretch(2), 0);
    }
}

// Goes from current results to a report, back again, and then to a report the chooser does not
// know, checking after each step what was asked for and which entry is chosen.
TEST_F(InsightsPageTest, PeriodChooserOpensSavedReportsAndGoesBack) {
    load = [](const AuthorProject&) {
        return parse_ordered_json(R"({"context": "published", "behavior": {"sessionCount": 2},
            "snapshots": [{"snapshotId": "s1", "createdAt": "2026-01-01T08:00:00Z"}]})")
            .value();
    };
    make({listed_book("p1", "pub-1")});
    enter();
    QComboBox* periods = page->period_chooser();
    ASSERT_EQ(periods->count(), 2);
    EXPECT_EQ(periods->itemText(1), "Snapshot · 2026-01-01T08:00:00Z");
    EXPECT_TRUE(page->compare_button()->isEnabled());

    periods->setCurrentIndex(1);
    // Qt emits activated() when the user picks an entry, not when code sets the index, so the test
    // sends the signal itself.
    emit periods->activated(1);  // chosen by hand
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(asked.back(), "pub-1#s1");
    ASSERT_TRUE(page->data() && is_snapshot(*page->data()));
    EXPECT_EQ(tab_titles().value(0), "Snapshot");
    EXPECT_EQ(periods->count(), 2);  // listed already: chosen, not added
    EXPECT_EQ(periods->currentIndex(), 1);
    // Comparing is offered for current results only, so the button goes off with a report and has
    // to come back on after "Overview".
    EXPECT_FALSE(page->compare_button()->isEnabled());
    for (QPushButton* button : page->destinations()) EXPECT_EQ(button->isChecked(), button->text() == u"Saved Snapshots");

    // "Overview" is not a page of a report: the current results load first, then it opens.
    page->open_destination(QStringLiteral("Overview"));
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(asked.back(), "pub-1");
    EXPECT_EQ(page->tabs()->tabText(page->tabs()->currentIndex()), "Overview");
    EXPECT_EQ(periods->currentIndex(), 0);
    EXPECT_TRUE(page->compare_button()->isEnabled());

    // A report that is not among the listed ones is added to the chooser.
    load_snapshot = [](const QString&) {
        // Answers with s9 although entry 1 asks for s1. The payload's own id decides, and since s9
        // is not listed the chooser grows from two entries to three: current results, s1 and s9.
        return parse_ordered_json(R"({"context": "published", "snapshotId": "s9", "createdAt": "2025-12-24T08:00:00Z"})").value();
    };
    periods->setCurrentIndex(1);
    emit periods->activated(1);
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(periods->count(), 3);
    EXPECT_EQ(periods->currentText(), "Frozen Snapshot - 2025-12-24T08:00:00Z");
}

// Time comes from `now`, in seconds, so five minutes pass without waiting. Reads are counted
// through `asked`, which must grow only when the shown payload is older than the limit.
TEST_F(InsightsPageTest, EnteringAgainReloadsOnlyAfterFiveMinutes) {
    load = [](const AuthorProject&) {
        return parse_ordered_json(R"({"context": "published", "snapshots": [{"snapshotId": "s1", "createdAt": "x"}]})").value();
    };
    make({listed_book("p1", "pub-1"), listed_book("p2", "pub-2")});
    double now = 5000;
    // Set before the page is entered, so that the first payload is timed by this clock too; a
    // later switch would compare readings of two different clocks.
    page->set_monotonic([&now] { return now; });
    enter();
    // The steps add up: 5000 + 299 = 5299 is too soon, + 1.5 = 5300.5 passes 300 seconds and reads
    // again, and + 10 = 5310.5 is only ten seconds after that second read, so nothing more is
    // asked.
    const struct {
        double later;
        std::vector<QString> asked;
    } steps[] = {
        {299, {"pub-1"}},
        {1.5, {"pub-1", "pub-1"}},  // 300.5 s after the last shown payload
        {10, {"pub-1", "pub-1"}},
    };
    for (const auto& step : steps) {
        now += step.later;
        hub->show_page(AuthorHub::PAGE_INSIGHTS);
        ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
        EXPECT_EQ(asked, step.asked) << now;
    }
    // A chosen report is what the rule reloads.
    page->period_chooser()->setCurrentIndex(1);
    emit page->period_chooser()->activated(1);
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    // 400 seconds pass the limit again, and this time a report is on display. The rebuild must ask
    // for "pub-1#s1" a second time, which is why the total is checked as well: two reads of pub-1
    // and two of the report make four.
    now += 400;
    page->rebuild();
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    EXPECT_EQ(asked.back(), "pub-1#s1");
    EXPECT_EQ(asked.size(), 4u);
    // Another chosen book stays chosen and is not read again.
    page->book_chooser()->setCurrentIndex(1);
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    // No time has passed since pub-2 was read, so the rebuild has no reason to ask again.
    page->rebuild();
    EXPECT_EQ(page->book_chooser()->currentIndex(), 1);
    EXPECT_FALSE(page->request_pending());
}

// Chooses the slow pub-2 and at once the quick pub-3, so that the earlier choice is answered last.
// The order in which answers arrive must not decide what is shown.
TEST_F(InsightsPageTest, OnlyTheLastOfTwoQuickChoicesIsShown) {
    std::atomic<bool> slow_done = false;
    load = [&slow_done](const AuthorProject& project) {
        if (project.remote_id == u"pub-2") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            slow_done = true;
        }
        return parse_ordered_json(QStringLiteral(R"({"context": "published", "bookTitle": "%1"})").arg(project.remote_id).toStdString())
            .value();
    };
    make({listed_book("p1", "pub-1"), listed_book("p2", "pub-2"), listed_book("p3", "pub-3")});
    enter();
    page->book_chooser()->setCurrentIndex(1);
    page->book_chooser()->setCurrentIndex(2);
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }));
    // The page may stop being pending as soon as pub-3 is in, while pub-2 is still asleep. Waiting
    // for the flag keeps the final check from running before the slow read has woken up.
    ASSERT_TRUE(testing::wait_until([&slow_done] { return slow_done.load(); }));
    // Lets the page take up finished reads now, which gives an outdated answer its chance to
    // replace pub-3 before the check.
    page->collect();
    ASSERT_TRUE(page->data());
    EXPECT_EQ(payload_text(*page->data(), "bookTitle"), "pub-3");
}

// The beta document is in the chooser but does not count towards the two, so the page must answer
// with a message and start no request.
TEST_F(InsightsPageTest, CompareNeedsTwoPublishedBooks) {
    author_hub::ProjectPtr beta = listed_book("beta-doc", "");
    beta->kind = author_hub::AuthorProjectKind::BETA;
    make({listed_book("p1", "pub-1"), beta});
    enter();
    page->compare_button()->click();
    EXPECT_EQ(page->status_line()->text(), "Choose at least two published books to compare.");
    EXPECT_FALSE(page->request_pending());
    EXPECT_EQ(page->book_chooser()->itemText(1), "beta-doc · Beta Read");
}

// Four books, one for each outcome: a good cover, one too wide, a fetch that fails, and a book
// without an author. Only the first may change its icon; the others keep the one they began with.
TEST_F(InsightsPageTest, BookIconsTakeCoversThatDecodeWithinTheServiceRule) {
    const auto cover_of = [](const QString& id, const QString& author) {
        author_hub::ProjectPtr made = listed_book(id, "pub-" + id);
        // The page fetches covers only for books that name an author, so this entry is what
        // separates these books from the plain listed one.
        made->extra["authorId"] = author.toStdString();
        return made;
    };
    // A cover that decodes; one whose header claims more pixels than a picture from the service
    // may have; a failed fetch.
    const QHash<QString, QByteArray> covers{{"pub-good", testing::solid_png(44, 60)},
                                            {"pub-huge", testing::solid_png(pictures::MAX_SERVICE_SIDE + 1, 1)}};
    int fetched = 0;
    make({cover_of("good", "au"), cover_of("huge", "au"), cover_of("failed", "au"), listed_book("nobody", "pub-x")},
         [&covers, &fetched](const AuthorProject& project) {
             ++fetched;
             // The future is complete before it is returned, with either bytes or an exception
             // stored in it, so the test needs no thread or delay of its own. "pub-failed" has no
             // entry in `covers` and takes the exception path.
             QPromise<QByteArray> promise;
             promise.start();
             if (covers.contains(project.remote_id)) {
                 promise.addResult(covers[project.remote_id]);
             } else {
                 promise.setException(std::make_exception_ptr(Error(QStringLiteral("No cover."))));
             }
             promise.finish();
             return promise.future();
         });
    // enter() is not used here because it would wait, and the icons have to be noted before the
    // covers are taken in.
    hub->show_page(AuthorHub::PAGE_INSIGHTS);
    EXPECT_EQ(fetched, 3);  // not for a book without an author
    QList<qint64> before;
    // The cache key identifies an icon's contents, so an unchanged key means the icon was not
    // replaced. This avoids comparing pixels.
    for (int index = 0; index < 4; ++index) before << page->book_chooser()->itemIcon(index).cacheKey();
    ASSERT_TRUE(testing::wait_until([this] { return !page->covers_pending() && !page->request_pending(); }));
    EXPECT_NE(page->book_chooser()->itemIcon(0).cacheKey(), before[0]);
    for (int index = 1; index < 4; ++index) EXPECT_EQ(page->book_chooser()->itemIcon(index).cacheKey(), before[index]) << index;
}

// Switches navigation through the hub's host instead of the page's own box. The change has to
// arrive at the box and also govern navigate(), in both directions.
TEST_F(InsightsPageTest, SettingsTurnsManuscriptNavigationOffAndOn) {
    load = [](const AuthorProject&) {
        return parse_ordered_json(R"({"context": "published", "behavior": {"sessionCount": 2,
            "chapters": [{"title": "One", "editionId": "e1", "chapterId": "c1", "continuation": 0.5}]}})")
            .value();
    };
    make({listed_book("p1", "pub-1")});
    enter();
    author_hub::HubPageHost& host = author_hub::host_of(*hub);
    host.set_insights_navigation(false);
    EXPECT_FALSE(page->overlay()->isChecked());
    page->navigate(0, *page->data());
    EXPECT_TRUE(opened.isEmpty());
    host.set_insights_navigation(true);
    page->navigate(0, *page->data());
    EXPECT_EQ(opened, QStringList{"pub-1 e1 c1"});
}

// Developer mode with a stub "node" first on PATH: it records its arguments and answers for the
// scenario it was given, or fails.
class InsightsDeveloperMode : public InsightsPageTest {
protected:
    // Runs before the test body, so the hub and the page are built with the variable already set.
    // The old PATH is kept behind the stub folder because the stub script itself needs ordinary
    // tools such as dirname.
    void SetUp() override {
        path = qgetenv("PATH");
        qputenv("EVRELLE_INSIGHTS_DEV", "1");
        qputenv("PATH", QFile::encodeName(stubs.path()) + ':' + path);
    }
    // The environment belongs to the whole process, so leaving these values behind would put later
    // tests in developer mode with a stub on their PATH.
    void TearDown() override {
        qputenv("PATH", path);
        qunsetenv("EVRELLE_INSIGHTS_DEV");
    }
    // Writes the script anew, so calling it again changes the answer for the next run. printf
    // repeats its format for each argument, which puts them one to a line in args.txt beside the
    // script; each run overwrites that file. Then `body` decides the output and exit code.
    void stub(const QByteArray& body) {
        const QString node = stubs.filePath(QStringLiteral("node"));
        testing::write_bytes(node, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n" + body);
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Gives the first button with exactly this text, or null when there is none. Look it up again
    // after each step, since the page may have rebuilt its buttons.
    QPushButton* button(const QString& text) const {
        for (QPushButton* found : page->findChildren<QPushButton*>())
            if (found->text() == text) return found;
        return nullptr;
    }

    QTemporaryDir stubs;
    QByteArray path;
};

TEST_F(InsightsDeveloperMode, GeneratesLocalTestAnalyticsThroughTheSimulator) {
    // "$4" is the scenario, the same argument that is found at index 3 of the recorded list, since
    // the shell counts from 1. Sending it back in the payload lets the status line show that the
    // chosen scenario made the whole round trip.
    stub(R"(printf '{"testData": true, "scenario": "%s", "context": "published", "behavior": {"sessionCount": 2}}' "$4")");
    make({listed_book("p1", "pub-1")});
    enter();
    ASSERT_TRUE(page->developer());
    ASSERT_TRUE(button("Generate LOCAL TEST ANALYTICS"));
    page->scenarios()->setCurrentText(QStringLiteral("Chapter 5 drop-off"));
    button("Generate LOCAL TEST ANALYTICS")->click();
    // A real process is started here, so the wait is given a longer limit.
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }, 15000));
    EXPECT_EQ(page->status_line()->text(), "LOCAL TEST ANALYTICS · Chapter 5 drop-off");
    QFile args(stubs.filePath(QStringLiteral("args.txt")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // One line per argument, so these indexes hold as long as the script passed after "-e" has no
    // line break in it. Otherwise the address and the scenario would move further down.
    const QStringList given = QString::fromUtf8(args.readAll()).split(u'\n');
    EXPECT_EQ(given.value(0), "-e");
    EXPECT_TRUE(given.value(2).startsWith("file://")) << given.value(2).toStdString();
    EXPECT_TRUE(given.value(2).endsWith("/tools/insights_simulator.mjs"));
    EXPECT_EQ(given.value(3), "Chapter 5 drop-off");  // an argument of its own

    // Local test analytics compare two simulated books, never the service's.
    page->compare_button()->click();
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }, 15000));
    EXPECT_EQ(page->status_line()->text(), "LOCAL TEST COMPARISON");
    auto* compared = page->tabs()->widget(0)->findChild<QTableWidget*>();
    ASSERT_TRUE(compared);
    ASSERT_EQ(compared->rowCount(), 2);
    EXPECT_EQ(compared->item(0, 0)->text(), "Test Book A");
    EXPECT_EQ(compared->item(1, 0)->text(), "Test Book B");

    button("Clear test analytics")->click();
    EXPECT_EQ(page->tabs()->count(), 0);
    EXPECT_EQ(page->status_line()->text(), "Test analytics cleared.");

    // The test analytics were just cleared, so a simulator that ends with a failure code and
    // prints nothing leaves no results to fall back on, and "Try again" has to appear.
    stub("exit 3\n");
    page->generate_test_analytics();
    ASSERT_TRUE(testing::wait_until([this] { return !page->request_pending(); }, 15000));
    EXPECT_EQ(page->status_line()->text(),
              "Insights couldn’t update. Your existing data is safe. Use Refresh saved Insights to try again.");
    EXPECT_TRUE(button("Try again"));
}

// Developer mode needs the exact value "1"; any other text, even "yes", leaves it off.
TEST_F(InsightsPageTest, NoDeveloperModeUnlessAskedForExactly) {
    qputenv("EVRELLE_INSIGHTS_DEV", "yes");
    make({listed_book("p1", "pub-1")});
    enter();
    // This test uses the plain fixture, which has no TearDown to restore the variable, so it is
    // removed here before the checks.
    qunsetenv("EVRELLE_INSIGHTS_DEV");
    EXPECT_FALSE(page->developer());
    for (QPushButton* found : page->findChildren<QPushButton*>()) EXPECT_NE(found->text(), "Generate LOCAL TEST ANALYTICS");
}

// The program's own client against a real service of the test build, found through a data folder
// of the test's own.
class InsightsPageService : public ::testing::Test {
protected:
    // Writes the test service's address details where the program's client looks for them, which
    // must happen before a client or page is made. The folder is created first because writing the
    // file would not create it.
    void SetUp() override {
        ASSERT_TRUE(service_.running());
        QDir().mkpath(data_.app_folder() + QStringLiteral("/service"));
        testing::write_bytes(data_.app_folder() + QStringLiteral("/service/accounts.json"),
                             QByteArray::fromStdString(service_.accounts_config().dump()));
    }
    // Signs in with a client that lives only for this call. The page makes its requests without
    // being handed this client, so it depends on the sign-in being kept outside it. The returned
    // account supplies the owner id under which results are stored.
    Json sign_in(const QString& email) {
        accounts::EvrelleAccountClient client = accounts::account_client();
        client.sign_in(email, QStringLiteral("correct horse"), true);
        return client.profile()["account"];
    }
    // Looks for a piece of text in the targets the service received, in the form they were sent,
    // so percent-encoding can be checked too.
    bool saw_request(const QString& part) {
        for (const Json& request : service_.requests())
            if (json_text(request, "target").contains(part)) return true;
        return false;
    }

    testing::ScopedDataFolder data_;
    testing::TestService service_{testing::TestServiceOptions{true, 60, {}}};
};

TEST_F(InsightsPageService, ReadsTheStoredResultsFromTheAccountService) {
    // Results are stored for this owner, so the id has to come from the sign-in and cannot be made
    // up by the test.
    const QString owner = json_text(sign_in(QStringLiteral("ann@example.com")), "accountId");
    const QString stored = QStringLiteral(R"({"accountId": "%1", "bookId": "pub/1", "current": {"context": "published",
        "operational": {"reactions": {"loved": 4, "obsessed": 4}}, "behavior": {"sessionCount": 3}},
        "snapshots": [{"snapshotId": "s1", "createdAt": "2026-01-05T09:05:00Z", "bookTitle": "The Storm"}]})").arg(owner);
    ASSERT_EQ(service_.call("POST", QStringLiteral("/test/insights"), stored.toUtf8()).status, 200);
    InsightsPage* page = nullptr;
    const Json account{{"accountId", owner.toStdString()}, {"signedIn", true}};
    // The empty loader makes the page use the program's own reader, so the results travel through
    // the service.
    std::unique_ptr<AuthorHub> hub = insights_hub({listed_book("p1", "pub/1")}, [account] { return account; }, {}, page);
    hub->show_page(AuthorHub::PAGE_INSIGHTS);
    ASSERT_TRUE(testing::wait_until([page] { return !page->request_pending(); }, 15000));
    ASSERT_TRUE(page->dashboard()) << page->status_line()->text().toStdString();
    EXPECT_EQ(page->dashboard()->model().metrics[3].value, "Loved it");  // the first of equal counts, as sent
    // The slash in "pub/1" must be sent as %2F; left as it is, it would split the id into two
    // parts of the path.
    EXPECT_TRUE(saw_request(QStringLiteral("/v1/author/insights/published/pub%2F1")));

    // A saved report opens on the page, in place of the current results.
    page->open_owned_snapshot(QStringLiteral("s1"));
    ASSERT_TRUE(testing::wait_until([page] { return !page->request_pending(); }, 15000));
    ASSERT_TRUE(page->data());
    EXPECT_TRUE(is_snapshot(*page->data()));
    EXPECT_EQ(page->tabs()->tabText(0), "Snapshot");

    // Another book of nobody's: the failure display, never the client's own sentence.
    hub = insights_hub({listed_book("p2", "pub-unknown")}, [account] { return account; }, {}, page);
    hub->show_page(AuthorHub::PAGE_INSIGHTS);
    ASSERT_TRUE(testing::wait_until([page] { return !page->request_pending(); }, 15000));
    EXPECT_FALSE(page->dashboard());
    EXPECT_EQ(page->status_line()->text(),
              "Insights couldn’t update. Your existing data is safe. Use Refresh saved Insights to try again.");
}

// Lists eleven published books with a beta document after the second. The request must skip the
// beta without counting it and stop after ten, so it runs from pub-1 to pub-10.
TEST_F(InsightsPageService, ComparesTheFirstTenListedPublications) {
    const QString owner = json_text(sign_in(QStringLiteral("ann@example.com")), "accountId");
    // Only two of the listed books get stored results, which is why the table has two rows
    // although ten ids are sent.
    for (const char* book : {"pub-1", "pub-2"}) {
        const QString stored = QStringLiteral(R"({"accountId": "%1", "bookId": "%2", "current": {"context": "published",
            "basic": {"started": 9}, "behavior": {"sessionCount": 3, "chapters": [{"rereads": 2}, {"rereads": 1}]}}})")
                                   .arg(owner, QLatin1String(book));
        ASSERT_EQ(service_.call("POST", QStringLiteral("/test/insights"), stored.toUtf8()).status, 200);
    }
    author_hub::Projects projects;
    for (int book = 1; book <= 11; ++book) {
        projects.push_back(listed_book(QStringLiteral("p%1").arg(book), QStringLiteral("pub-%1").arg(book)));
        if (book == 2) {
            author_hub::ProjectPtr beta = listed_book(QStringLiteral("beta-doc"), QStringLiteral("beta-remote"));
            beta->kind = author_hub::AuthorProjectKind::BETA;
            projects.push_back(beta);
        }
    }
    InsightsPage* page = nullptr;
    const Json account{{"accountId", owner.toStdString()}, {"signedIn", true}};
    std::unique_ptr<AuthorHub> hub = insights_hub(projects, [account] { return account; }, {}, page);
    hub->show_page(AuthorHub::PAGE_INSIGHTS);
    ASSERT_TRUE(testing::wait_until([page] { return !page->request_pending(); }, 15000));
    page->compare_button()->click();
    ASSERT_TRUE(testing::wait_until([page] { return !page->request_pending(); }, 15000));
    // The ids form a single query value, joined by commas sent as %2C, in the order of the
    // listing.
    EXPECT_TRUE(saw_request(QStringLiteral("/v1/author/insights/comparison?books=pub-1%2Cpub-2%2Cpub-3%2Cpub-4%2Cpub-5%2Cpub-6"
                                           "%2Cpub-7%2Cpub-8%2Cpub-9%2Cpub-10")));
    EXPECT_FALSE(saw_request(QStringLiteral("pub-11")));
    ASSERT_EQ(page->tabs()->count(), 1);
    EXPECT_EQ(page->tabs()->tabText(0), "Book comparison");
    EXPECT_TRUE(page->details_menu()->isHidden());
    EXPECT_EQ(page->status_line()->text(), "Daily Insights comparison · small cohorts remain suppressed");
    auto* table = page->tabs()->widget(0)->findChild<QTableWidget*>();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 2);  // the books the service holds results of
    EXPECT_EQ(table->item(1, 0)->text(), "p2");
    EXPECT_EQ(table->item(1, 8)->text(), "3");

    QPushButton* back = nullptr;
    for (QPushButton* button : page->tabs()->widget(0)->findChildren<QPushButton*>())
        if (button->text() == u"← Back to this book") back = button;
    ASSERT_TRUE(back);
    back->click();
    // Going back starts no request, so waiting on request_pending() would prove nothing; the first
    // tab's name shows when the page has been built again.
    ASSERT_TRUE(testing::wait_until([page] { return page->tabs()->tabText(0) == u"Overview"; }));
    EXPECT_FALSE(page->request_pending());  // the held results, shown again
}

// Opens a report while the current results are held up for two seconds. The later choice must win,
// even though the read it replaces was started first.
TEST_F(InsightsPageService, ASavedReportOpenedWhileCurrentResultsLoad) {
    const QString owner = json_text(sign_in(QStringLiteral("ann@example.com")), "accountId");
    const QString stored = QStringLiteral(R"({"accountId": "%1", "bookId": "pub-1", "current": {"context": "published"},
        "snapshots": [{"snapshotId": "s1", "createdAt": "2026-01-05T09:05:00Z", "bookTitle": "The Storm"}]})").arg(owner);
    ASSERT_EQ(service_.call("POST", QStringLiteral("/test/insights"), stored.toUtf8()).status, 200);
    service_.fault(Json{{"path", "/v1/author/insights/published/pub-1"}, {"delaySeconds", 2}});
    InsightsPage* page = nullptr;
    const Json account{{"accountId", owner.toStdString()}, {"signedIn", true}};
    std::unique_ptr<AuthorHub> hub = insights_hub({listed_book("p1", "pub-1")}, [account] { return account; }, {}, page);
    hub->show_page(AuthorHub::PAGE_INSIGHTS);
    ASSERT_TRUE(page->request_pending());
    page->open_owned_snapshot(QStringLiteral("s1"));
    EXPECT_EQ(page->status_line()->text(), "Loading frozen Snapshot...");
    ASSERT_TRUE(testing::wait_until([page] { return !page->request_pending(); }, 15000));
    ASSERT_TRUE(page->data());
    EXPECT_TRUE(is_snapshot(*page->data()));
    // The current results never got to list s1 in the chooser, so the report is added as an entry
    // of its own, with the "Frozen Snapshot - " wording instead of that of a listed one.
    EXPECT_EQ(page->period_chooser()->currentText(), "Frozen Snapshot - " + payload_text(*page->data(), "createdAt"));
}

// Takes the saved list through paging, filters, opening, a report without an id, a failed load and
// a change of account, all on one list so that each load has to replace what the last one left.
TEST_F(InsightsPageService, SavedReportsPageByPageWithFiltersAndOpen) {
    const QString owner = json_text(sign_in(QStringLiteral("ann@example.com")), "accountId");
    OrderedJson snapshots = OrderedJson::array();
    // 45 reports are enough to need three loads: the "more" button must still be there after the
    // second and be gone after the third, with every report on display.
    for (int day = 1; day <= 45; ++day) {
        OrderedJson report = OrderedJson::object();
        append_member(report, "snapshotId", QStringLiteral("r%1").arg(day).toStdString());
        // day % 28 + 1 stays between 1 and 28, so each date is valid: day 27 gives 28, day 28
        // gives 01 and day 45 gives 18. Dates therefore repeat, while the ids stay distinct.
        append_member(report, "createdAt", QStringLiteral("2026-01-%1T09:00:00Z").arg(day % 28 + 1, 2, 10, QLatin1Char('0')).toStdString());
        append_member(report, "bookTitle", "The Storm");
        append_member(report, "readerCount", 0);
        append_member(report, "sampleSize", 7);
        append_member(report, "context", "published");
        snapshots.push_back(report);
    }
    OrderedJson stored = OrderedJson::object();
    append_member(stored, "accountId", owner.toStdString());
    append_member(stored, "bookId", "pub-1");
    append_member(stored, "snapshots", snapshots);
    ASSERT_EQ(service_.call("POST", QStringLiteral("/test/insights"), QByteArray::fromStdString(stored.dump())).status, 200);

    // Captured by reference below, so the test can change the signed-in account while a load is
    // still out.
    QString account_id = owner;
    auto shared = std::make_shared<SharedIdentity>();
    shared->set(owner);
    QStringList opened;
    InsightsLibrary list([&account_id] { return account_id; }, shared, [&opened](const QString& id) { opened << id; });
    const auto settle = [&list] { ASSERT_TRUE(testing::wait_until([&list] { return !list.pending(); }, 15000)); };
    list.load();
    settle();
    EXPECT_TRUE(saw_request(QStringLiteral("/v1/author/insights/snapshots?")));
    EXPECT_TRUE(list.more_button()->isVisibleTo(&list));
    EXPECT_EQ(list.book_filter()->count(), 2);  // one entry for the book of all the reports
    EXPECT_EQ(list.book_filter()->itemData(1).toString(), "pub-1");
    bool seven = false;
    for (QLabel* line : list.findChildren<QLabel*>()) seven = seven || line->text().contains(" · 7 readers\nReport r");
    EXPECT_TRUE(seven);  // readerCount 0: the sample size
    list.more_button()->click();
    settle();
    EXPECT_TRUE(list.more_button()->isVisibleTo(&list));
    list.more_button()->click();
    settle();
    EXPECT_FALSE(list.more_button()->isVisibleTo(&list));
    int opens = 0;
    for (QPushButton* button : list.findChildren<QPushButton*>()) opens += button->text() == u"Open Snapshot";
    EXPECT_EQ(opens, 45);

    list.book_filter()->setCurrentIndex(1);
    // The blanks around the date are deliberate; the request must carry it trimmed.
    list.date_filter()->setText(QStringLiteral("  2026-01-01 "));
    list.load();
    settle();
    bool filtered = false;
    // Matching the end of the target also shows that nothing follows the date, so a filtered load
    // starts from the first page and does not carry on from the earlier paging.
    for (const Json& request : service_.requests())
        filtered = filtered || json_text(request, "target").endsWith(QStringLiteral("snapshots?bookId=pub-1&since=2026-01-01"));
    EXPECT_TRUE(filtered);
    for (QPushButton* button : list.findChildren<QPushButton*>()) {
        if (button->text() == u"Open Snapshot") {
            button->click();
            break;
        }
    }
    ASSERT_TRUE(testing::wait_until([&opened] { return !opened.isEmpty(); }));

    // A report without an id is listed but offers no open; a failed load keeps the rows and says so.
    service_.fault(Json{{"path", "/v1/author/insights/snapshots"},
                        {"status", 200},
                        {"body", R"({"snapshots": [{"createdAt": "2026-02-01", "bookTitle": "The Storm"}]})"},
                        {"times", 1}});
    list.load();
    settle();
    int nameless_opens = 0;
    for (QPushButton* button : list.findChildren<QPushButton*>()) nameless_opens += button->text() == u"Open Snapshot";
    // The one-report answer has replaced the rows of the earlier load, and that report gives no
    // button, so none may be left.
    EXPECT_EQ(nameless_opens, 0);
    bool dash = false;
    for (QLabel* line : list.findChildren<QLabel*>()) dash = dash || line->text().endsWith("readers\nReport —");
    EXPECT_TRUE(dash);
    service_.fault(Json{{"path", "/v1/author/insights/snapshots"}, {"status", 500}, {"body", ""}});
    list.load(true);
    settle();
    EXPECT_EQ(list.status_line()->text(), "Your saved reports couldn’t be loaded. Use Refresh to try again.");
    EXPECT_TRUE(list.refresh_button()->isEnabled());
    service_.reset();

    // Another account by the time the answer arrives: dropped, and the list asks to refresh.
    list.load();
    // Changed after load() and before the answer is taken in, so the list must ask for the account
    // again on arrival and not trust the one it started with.
    account_id = QStringLiteral("someone-else");
    settle();
    EXPECT_EQ(list.status_line()->text(), "Refresh to load this account’s reports.");
    // Just the general entry remains. The book filter and the date belonged to the previous
    // account and must not carry over to the next.
    EXPECT_EQ(list.book_filter()->count(), 1);
    EXPECT_TRUE(list.date_filter()->text().isEmpty());
}

}  // namespace
}  // namespace evrelle::library
