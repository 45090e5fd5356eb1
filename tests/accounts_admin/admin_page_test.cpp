// The administrators' page: search with its pager and filters, one request at a time, results of
// an abandoned request never applied, the account detail, failures, and the responsive layout.
#include "accounts/admin/admin_widgets.h"
#include "admin_page_fixture.h"
#include "shell/error_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>

namespace evrelle::testing {
namespace {

using accounts::admin::AccountNameCell;

// QTableWidget returns null for a cell that was never given an item; such a cell reads as empty
// text here.
QString cell_text(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Reads the tip as rich text and returns what a user would see. A name containing "<b>" survives
// this only if it was escaped when the tip was set; otherwise the tags would be taken as markup
// and disappear.
QString shown_tip(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST_F(AdminPageTest, SearchPagesByAStackOfCursors) {
    add_accounts(30);  // with the administrator, 31 accounts: pages of 25 and 6
    EXPECT_EQ(page->page_label->text(), QStringLiteral("Find an account to get started."));
    page->next_page();  // no next cursor yet: nothing is asked
    page->previous_page();
    EXPECT_FALSE(page->pending());

    page->reset_search();
    settle();
    EXPECT_EQ(page->results->rowCount(), 25);
    EXPECT_EQ(page->page_label->text(), QStringLiteral("25 accounts on this page"));
    EXPECT_EQ(page->status->text(), QStringLiteral("Select an account to manage access."));
    EXPECT_FALSE(page->previous_button->isEnabled());
    EXPECT_TRUE(page->next_button->isEnabled());
    // The cast is unchecked and relies on column 0 holding an AccountNameCell. The name is kept as
    // a string because the next page replaces the rows.
    const QString first_name = static_cast<AccountNameCell*>(page->results->cellWidget(0, 0))->name();

    page->next_page();
    settle();
    EXPECT_EQ(page->results->rowCount(), 6);  // pages replace each other
    EXPECT_TRUE(page->previous_button->isEnabled());
    EXPECT_FALSE(page->next_button->isEnabled());
    // Empties the record of requests, so the count below covers both the refused step forward and
    // the step back. A request from the refused step would make it two.
    service.reset();
    page->next_page();  // the last page has no next cursor
    EXPECT_FALSE(page->pending());

    page->previous_page();
    settle();
    EXPECT_EQ(page->results->rowCount(), 25);
    EXPECT_EQ(static_cast<AccountNameCell*>(page->results->cellWidget(0, 0))->name(), first_name);
    EXPECT_FALSE(page->previous_button->isEnabled());
    const std::vector<Json> sent = requests(QStringLiteral("/v1/admin/accounts"));
    ASSERT_EQ(sent.size(), 1u);
    // Going back to the first page asks without any cursor, just as the first search did.
    EXPECT_FALSE(json_text(sent[0], "target").contains(QStringLiteral("cursor=")));

    struct Case {
        const char* query;
        int rows;
        const char* label;
        const char* status;
    };
    // The label uses the singular for exactly one row, and an empty result changes the status line
    // as well.
    const Case cases[] = {
        {"bulk0007@example.com", 1, "1 account on this page", "Select an account to manage access."},
        {"nobody here", 0, "0 accounts on this page", "No accounts matched your search. Try a different name, email, or filter."},
    };
    for (const Case& item : cases) {
        page->query->setText(QString::fromUtf8(item.query));
        page->reset_search();
        settle();
        EXPECT_EQ(page->results->rowCount(), item.rows) << item.query;
        EXPECT_EQ(page->page_label->text(), QString::fromUtf8(item.label));
        EXPECT_EQ(page->status->text(), QString::fromUtf8(item.status));
    }
}

TEST_F(AdminPageTest, RowsShowNamesRolesAndStatusAsWritten) {
    // Written straight into the store to get a name with markup characters and a disabled status.
    // The name must come through each label and tip letter for letter.
    sql("INSERT INTO accounts(id, email, password_hash, email_verified, status, roles, display_name, created_at) VALUES "
        "('odd', 'odd@example.com', 'x', 1, 'disabled', '[\"USER\",\"READER\",\"AUTHOR\"]', '<b>Bold</b> & co', "
        "'2024-01-01T00:00:00+00:00')");
    page->query->setText(QStringLiteral("odd@"));
    page->reset_search();
    settle();
    ASSERT_EQ(page->results->rowCount(), 1);
    auto* cell = static_cast<AccountNameCell*>(page->results->cellWidget(0, 0));
    EXPECT_EQ(cell->name(), QStringLiteral("<b>Bold</b> & co"));
    // The first two words of the name are "<b>Bold</b>" and "&", so the initials are their first
    // characters.
    EXPECT_EQ(cell->portrait()->text(), QStringLiteral("<&"));
    EXPECT_EQ(shown_tip(page->results->item(0, 0)->toolTip()), QStringLiteral("<b>Bold</b> & co"));
    EXPECT_EQ(shown_tip(page->results->item(0, 2)->toolTip()), QStringLiteral("Reader · Author"));
    EXPECT_EQ(shown_tip(page->results->item(0, 3)->toolTip()), QStringLiteral("● Disabled"));
    EXPECT_EQ(cell_text(page->results, 0, 1), QStringLiteral("odd@example.com"));

    page->select_account(0);
    settle();
    EXPECT_EQ(page->name->text(), QStringLiteral("<b>Bold</b> & co"));
    EXPECT_EQ(page->name->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown_tip(page->name->toolTip()), QStringLiteral("<b>Bold</b> & co"));
    // The button offers the opposite of the current status, so a disabled account gets "Enable".
    EXPECT_EQ(page->status_button->text(), QStringLiteral("Enable Account"));
    EXPECT_EQ(page->status->text(), QStringLiteral("Account refreshed."));
    EXPECT_TRUE(page->role_boxes[0]->isChecked());
    EXPECT_TRUE(page->role_boxes[1]->isChecked());
    EXPECT_FALSE(page->role_boxes[2]->isChecked());
    // The first box is ticked but locked, so that role cannot be taken away on the page.
    EXPECT_FALSE(page->role_boxes[0]->isEnabled());
    // The page is never shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() tells whether the label would appear if the page did.
    EXPECT_TRUE(page->history_empty->isVisibleTo(page.get()));
    EXPECT_EQ(page->notes_text->text(), QStringLiteral("No internal notes have been added yet."));
}

TEST_F(AdminPageTest, OneRequestAtATimeAndNothingQueued) {
    // All three accounts are authors, so the filtered search further down finds exactly these and
    // leaves out the administrator.
    add_accounts(3, "[\"USER\",\"READER\",\"AUTHOR\"]");
    page->reset_search();
    settle();
    service.reset();
    // The delay keeps the search pending while the calls below try to start other work.
    service.fault(Json{{"method", "GET"}, {"path", "/v1/admin/accounts"}, {"delaySeconds", 1.0}});
    page->reset_search();
    ASSERT_TRUE(page->pending());
    EXPECT_FALSE(page->results->isEnabled());
    EXPECT_FALSE(page->sync_button->isEnabled());
    page->choose_filter(1);  // the chip takes effect, the search waits for the next one
    EXPECT_TRUE(page->chips[1]->isChecked());
    EXPECT_FALSE(page->chips[0]->isChecked());
    page->select_account(0);
    page->main_tabs->setCurrentIndex(2);  // the activity log is not loaded behind the search
    settle();
    EXPECT_EQ(page->activity->rowCount(), 0);
    EXPECT_TRUE(page->results->isEnabled());
    // The wide prefix also catches requests for an account's detail or the activity log. Exactly
    // one means that neither the selection nor the tab change reached the service, not even after
    // the search ended.
    const std::vector<Json> during = requests(QStringLiteral("/v1/admin/"));
    ASSERT_EQ(during.size(), 1u);
    // The running search keeps the filter it was started with; the new one first appears in the
    // search after it.
    EXPECT_FALSE(json_text(during[0], "target").contains(QStringLiteral("filter=authors")));

    service.reset();
    page->main_tabs->setCurrentIndex(0);
    page->reset_search();
    settle();
    const std::vector<Json> next = requests(QStringLiteral("/v1/admin/accounts"));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(json_text(next[0], "target").contains(QStringLiteral("filter=authors")));
    EXPECT_EQ(page->results->rowCount(), 3);
    service.reset();
    page->choose_filter(1);  // already selected: nothing starts
    EXPECT_FALSE(page->pending());
}

TEST_F(AdminPageTest, AResultArrivingAfterClearIsDropped) {
    add_accounts(2);
    // Fills the detail, the selection and, on the next line, the recipients, so that clear() has
    // something to empty in each.
    open_account(QStringLiteral("bulk0001@example.com"));
    page->recipient_ids.append({QStringLiteral("bulk-0001"), QStringLiteral("Bulk 0001")});
    page->query->setText(QString());
    service.fault(Json{{"method", "GET"}, {"path", "/v1/admin/accounts"}, {"delaySeconds", 0.5}});
    page->reset_search();
    ASSERT_TRUE(page->pending());
    // A marker: clear() leaves the status line alone, so a changed text at the end would mean the
    // late result was applied.
    page->status->setText(QStringLiteral("kept"));
    page->clear();
    // The page is free at once, although the service is still holding back its answer.
    EXPECT_FALSE(page->pending());
    EXPECT_TRUE(page->results->isEnabled());
    // 900 ms outlasts the 500 ms delay, and qWait keeps the event loop running so a late answer
    // could be delivered. settle() would return immediately, since nothing is pending any more.
    QTest::qWait(900);
    EXPECT_EQ(page->results->rowCount(), 0);
    EXPECT_EQ(page->status->text(), QStringLiteral("kept"));
    EXPECT_FALSE(page->data || page->selected_id);
    EXPECT_TRUE(page->recipient_ids.isEmpty());
    EXPECT_EQ(page->recipients_label->text(), QStringLiteral("No accounts selected."));
    EXPECT_EQ(page->name->text(), QStringLiteral("Select an account"));
    EXPECT_FALSE(page->detail_tabs->isVisibleTo(page.get()));
    EXPECT_FALSE(page->view_activity_button->isVisibleTo(page.get()));
}

TEST_F(AdminPageTest, FailuresShowTheirFixedMessageAndAreLogged) {
    add_accounts(1);
    struct Case {
        const char* path;
        Json fault;
        const char* message;
    };
    // The bodies carry texts of their own, "secret" and "boom", which must not reach the status
    // line. A 403 gives the session message, while a 500 and an incomplete detail both give the
    // unavailable one.
    const Case cases[] = {
        {"/v1/admin/accounts", Json{{"status", 403}, {"body", "{\"error\":{\"message\":\"<b>secret</b>\"}}"}}, accounts::admin::SESSION_MESSAGE},
        {"/v1/admin/accounts", Json{{"status", 500}, {"body", "{\"error\":{\"message\":\"boom\"}}"}},
         accounts::admin::UNAVAILABLE_ACCOUNT_MESSAGE},
        // A detail without its e-mail cannot be shown.
        {"/v1/admin/accounts/bulk-0001",
         Json{{"status", 200}, {"body", "{\"account\":{\"accountId\":\"bulk-0001\",\"status\":\"active\"},\"roles\":[]}"}},
         accounts::admin::UNAVAILABLE_ACCOUNT_MESSAGE},
    };
    for (const Case& item : cases) {
        page->clear();
        page->query->setText(QStringLiteral("bulk0001@example.com"));
        // The detail case needs a row to select, so an ordinary search runs first, before the
        // fault is set.
        if (QString::fromUtf8(item.path) != QLatin1String("/v1/admin/accounts")) {
            page->reset_search();
            settle();
        }
        // The table is const, so the request's method, path and headers are added to a copy.
        Json fault = item.fault;
        fault["method"] = "GET";
        fault["path"] = item.path;
        fault["headers"] = Json{{"Content-Type", "application/json"}};
        service.fault(fault);
        if (QString::fromUtf8(item.path) == QLatin1String("/v1/admin/accounts")) page->reset_search();
        else page->select_account(0);
        settle();
        EXPECT_EQ(page->status->text(), QString::fromUtf8(item.message)) << item.path;
    }
    // The state left by the last case: the row was selected, but its detail could not be used, so
    // no account data is held.
    EXPECT_EQ(page->name->text(), QStringLiteral("Account unavailable — retry the account."));
    EXPECT_FALSE(page->data.has_value());
    QFile log(shell::user_data_folder() + QStringLiteral("/application-error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One entry for each case; the successful search before the third adds none. The exact count
    // needs a log without earlier entries of this kind.
    EXPECT_EQ(log.readAll().count("Administrative operation failed"), 3);
}

TEST_F(AdminPageTest, CardsStackBelowEightHundredEightyPixels) {
    struct Case {
        int width;
        Qt::Orientation orientation;
        int splitter_minimum;
    };
    // Qt holds back resize events for a hidden widget, so the page must be visible for each resize
    // to take effect at once.
    page->show();
    // 879 and 880 are the two sides of the limit. The later widths cross it again in both
    // directions, which shows that the minimum heights return to 0 when the cards stand side by
    // side. Stacked, 1052 is the 580 and 460 of the two cards plus 12.
    for (const Case& item : {Case{879, Qt::Vertical, 1052}, Case{880, Qt::Horizontal, 0}, Case{700, Qt::Vertical, 1052},
                             Case{1200, Qt::Horizontal, 0}}) {
        page->resize(item.width, 800);
        EXPECT_EQ(page->splitter->orientation(), item.orientation) << item.width;
        EXPECT_EQ(page->splitter->minimumHeight(), item.splitter_minimum);
        EXPECT_EQ(page->search_card->minimumHeight(), item.splitter_minimum ? 580 : 0);
        EXPECT_EQ(page->detail_card->minimumHeight(), item.splitter_minimum ? 460 : 0);
    }
}

TEST_F(AdminPageTest, TheBadgeFollowsTheRole) {
    page->show();
    EXPECT_TRUE(page->banner->badge()->isVisible());
    // The role is read through the callback given to the page, and changing the flag notifies
    // nobody. Hiding and showing the page again makes it pick up the new value.
    page->hide();
    granted = false;
    page->show();
    EXPECT_FALSE(page->banner->badge()->isVisible());
    EXPECT_EQ(page->sync_button->toolTip(), QStringLiteral("Reconcile existing sign-in accounts without creating duplicates."));
    // In a tab title a single ampersand marks a shortcut key, so it is doubled to be displayed as
    // one.
    EXPECT_EQ(page->detail_tabs->tabText(1), QStringLiteral("Access && Permissions"));
}

}  // namespace
}  // namespace evrelle::testing
