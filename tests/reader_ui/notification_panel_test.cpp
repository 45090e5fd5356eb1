/*
 * Drives the notification panel against a real cache and a scripted answer to the access check.
 * Tests merge made-up records into the store, call refresh to build the list from them, then
 * choose, click, open or dismiss a row and read the detail text. Opening is asynchronous: open
 * starts the check, and the answer reaches the panel through poll, which settle repeats until
 * nothing is pending. The cache, the login and the answer can be changed between steps to imitate
 * a sync, an account switch or a failed check.
 */
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/ui/notification_panel.h"
#include "reader_ui/screen_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace evrelle::reader::testing {
namespace {

class NotificationPanelTest : public ScreenTest {
protected:
    // A higher n gives both a later sequence and a later date: record(2) has fifteen zeros before
    // its 2 and the date 2026-03-02. The day has room for one digit, so n must stay within 1 to 9.
    static Json record(int n, Json extra = Json::object()) {
        Json made{{"schema_version", 1},
                  {"recipient_user_id", ACCOUNT},
                  {"id", QStringLiteral("n-%1").arg(n).toStdString()},
                  {"sequence", QStringLiteral("%1").arg(n, 16, 10, QLatin1Char('0')).toStdString()},
                  {"title", "A reader commented"},
                  {"body", "Two new comments"},
                  {"created_at", QStringLiteral("2026-03-0%1T11:00:00Z").arg(n).toStdString()},
                  {"type", "beta_comment_received"},
                  {"action_payload", Json{{"project_id", "d0c00000-0000-4000-8000-00000000000a"}}}};
        // Keys in extra replace the defaults whole; nested objects are not merged, so a new
        // action_payload must carry everything it needs.
        made.update(extra);
        return made;
    }

    void cache(const std::vector<Json>& records) {
        // Merging goes by id: a record sent again updates the cached one, and records left out of
        // a later call stay cached.
        NotificationCache(*store, QString::fromLatin1(ACCOUNT)).merge(records, std::nullopt);
    }

    static QStringList texts(const NotificationPanel& panel) {
        QStringList found;
        for (int row = 0; row < panel.listing()->count(); ++row) found << panel.listing()->item(row)->text();
        return found;
    }

    void settle(NotificationPanel& panel) {
        // The panel takes in its answer only when polled, so the wait has to call poll itself. A
        // timeout after 5 seconds ends this helper but not the calling test, whose next
        // expectations still run.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            panel.poll();
            return !panel.resolving();
        }, 5000));
    }
};

TEST_F(NotificationPanelTest, ItemsShowMarksCountsAndOutcomes) {
    // The list runs newest first, so these records appear as 4, 3, 2, 1. A count of 1 reads "1
    // comment" and 3 reads "3 comments". Records with acted_at lose the mark; number 3 shows its
    // own outcome and nothing for its count of 0, while number 2 has no outcome and falls back to
    // "Completed".
    cache({record(1, {{"metadata", {{"count", 3}}}}), record(2, {{"acted_at", "2026-03-06T10:00:00Z"}}),
           record(3, {{"acted_at", "2026-03-06T10:00:00Z"}, {"metadata", {{"outcome", "Published"}, {"count", 0}}}}),
           record(4, {{"metadata", {{"count", 1}}}})});
    NotificationPanel panel(*this);
    panel.refresh();
    EXPECT_EQ(texts(panel), (QStringList{QStringLiteral("● A reader commented · 1 comment · 2026-03-04"),
                                         QStringLiteral("A reader commented · Published · 2026-03-03"),
                                         QStringLiteral("A reader commented · Completed · 2026-03-02"),
                                         QStringLiteral("● A reader commented · 3 comments · 2026-03-01")}));
    EXPECT_EQ(panel.listing()->accessibleName(), QStringLiteral("Account notifications"));
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Choose a notification to view its details."));
    EXPECT_FALSE(panel.listing()->isHidden());
    EXPECT_FALSE(panel.dismiss_button()->isHidden());
}

TEST_F(NotificationPanelTest, AClickMarksReadAndTheNextRefreshRebuilds) {
    // The body is markup on purpose: the detail label has to show it letter for letter and not
    // load an image.
    cache({record(1, {{"body", "<img src=\"/etc/hostname\">"}})});
    NotificationPanel panel(*this);
    panel.refresh();
    panel.listing()->setCurrentRow(0);
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("<img src=\"/etc/hostname\">"));
    EXPECT_EQ(panel.detail()->textFormat(), Qt::PlainText);
    // The pointer is kept to tell an untouched list from a rebuilt one, since a rebuild makes new
    // items.
    QListWidgetItem* item = panel.listing()->item(0);
    const QRect place = panel.listing()->visualItemRect(item);
    panel.show();
    QTest::mouseClick(panel.listing()->viewport(), Qt::LeftButton, {}, place.center());
    // Marked in the cache, the list left as it was until the refresh; the hub's bell reads it now.
    EXPECT_EQ(panel.listing()->item(0), item);
    EXPECT_TRUE(item->text().startsWith(u"● "));
    EXPECT_EQ(top_bar_refreshes, 1);
    // This refresh rebuilds the list, so the old item pointer must not be read after it; the row
    // is fetched again instead.
    panel.refresh();
    EXPECT_FALSE(panel.listing()->item(0)->text().startsWith(u"● "));

    // An unchanged cache builds nothing.
    QListWidgetItem* kept = panel.listing()->item(0);
    panel.refresh();
    // Comparing pointers, not texts, is what shows that the row was left alone: a rebuilt row
    // would have the same text.
    EXPECT_EQ(panel.listing()->item(0), kept);

    // The dismissal applies to the chosen row, so one is chosen explicitly first.
    panel.listing()->setCurrentRow(0);
    panel.dismiss();
    EXPECT_EQ(panel.listing()->count(), 0);
    EXPECT_TRUE(panel.listing()->isHidden());
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("You’re all caught up. Cached notifications are available offline."));
}

// Opening marks the notification read, which rebuilds the list while or after its answer comes:
// the answer stays on the screen with its notification chosen.
TEST_F(NotificationPanelTest, AnOpenedNotificationKeepsItsAnswerThroughTheRebuild) {
    cache({record(1), record(2)});
    answer = [](const QString&) { return Json{{"available", false}, {"reason", "This beta read was deleted."}}; };
    NotificationPanel panel(*this);
    panel.refresh();
    // Newest first puts record 2 in row 0 and record 1 in row 1, so this chooses record 1.
    panel.listing()->setCurrentRow(1);
    panel.open();
    settle(panel);
    ASSERT_EQ(panel.detail()->text(), QStringLiteral("This beta read was deleted."));
    // Record 3 enters at the top and pushes record 1 from row 1 to row 2. The choice therefore has
    // to follow the notification's id; keeping the row number would land on record 2. The read_at
    // value also takes the mark off record 1.
    cache({record(3), record(1, {{"read_at", "2026-03-07T10:00:00Z"}, {"updated_at", "2026-03-07T10:00:00Z"}}), record(2)});
    panel.refresh();
    ASSERT_EQ(panel.listing()->count(), 3);
    ASSERT_NE(panel.listing()->currentItem(), nullptr);
    EXPECT_EQ(panel.listing()->currentItem()->text(), QStringLiteral("A reader commented · 2026-03-01"));
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("This beta read was deleted."));

    // The chosen one dismissed elsewhere: nothing is chosen any more.
    cache({record(1, {{"dismissed_at", "2026-03-08T10:00:00Z"}, {"updated_at", "2026-03-08T10:00:00Z"}})});
    panel.refresh();
    // The stored answer must go together with the choice, or the old reason would stand beside a
    // list with nothing chosen.
    EXPECT_EQ(panel.listing()->currentRow(), -1);
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Choose a notification to view its details."));
}

TEST_F(NotificationPanelTest, SignedOutShowsNothing) {
    cache({record(1)});
    // The record is cached before the sign-out, so the empty list comes from the login state and
    // not from an empty cache.
    login->signed_in = false;
    NotificationPanel panel(*this);
    panel.refresh();
    EXPECT_TRUE(panel.listing()->isHidden());
    for (QPushButton* button : {panel.open_button(), panel.mark_all_button(), panel.dismiss_button()})
        EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(panel.sync_button()->isHidden());
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("You’re all caught up. Cached notifications are available offline."));
}

TEST_F(NotificationPanelTest, OpenResolvesOnTheWorkerOnceAndFollowsTheAnswer) {
    cache({record(1), record(2)});
    // The library has to hold the project named in the reply, otherwise opening ends in the "not
    // in the current library" text tested below.
    library << QStringLiteral("d0c00000-0000-4000-8000-00000000000a");
    int asked = 0;
    Json reply{{"available", true}, {"action_type", "open_beta_feedback"},
               {"action_payload", {{"project_id", "d0c00000-0000-4000-8000-00000000000a"}}}};
    // The lambda reads reply by reference, so later steps change the answer by assigning to reply.
    // They do so only after settle, when no check is still running.
    answer = [&](const QString&) {
        ++asked;
        return reply;
    };
    NotificationPanel panel(*this);
    panel.refresh();
    panel.listing()->setCurrentRow(1);
    panel.open();
    // The second call comes while the first check is pending and must be dropped; asked stays at
    // 1.
    panel.open();
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Checking access…"));
    settle(panel);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(managed, QStringList{QStringLiteral("d0c00000-0000-4000-8000-00000000000a")});
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Two new comments")) << "no longer checking";

    struct Case {
        Json answer;
        const char* detail;
    };
    // The first reason is shown as literal text, tags included. The string "yes" does not count as
    // the boolean true, and with no reason given the stock sentence appears. The third answer
    // grants access but names a project outside the library.
    const Case cases[] = {
        {Json{{"available", false}, {"reason", "<b>Gone</b>"}}, "<b>Gone</b>"},
        {Json{{"available", "yes"}}, "This item is no longer available."},
        {Json{{"available", true}, {"action_payload", {{"project_id", "other"}}}},
         "Open Beta Reading to view this item. Its project is not in the current library."},
    };
    for (const Case& row : cases) {
        reply = row.answer;
        panel.open();
        settle(panel);
        EXPECT_EQ(panel.detail()->text(), QString::fromUtf8(row.detail)) << row.answer.dump();
    }

    // This action needs no payload, and a count of 1 also shows that none of the earlier answers
    // opened the publication view.
    reply = Json{{"available", true}, {"action_type", "open_publication_status"}};
    panel.open();
    settle(panel);
    EXPECT_EQ(publication_views, 1);

    // Without an answer the check fails, which must read differently from a refusal: the
    // notification stays usable for another try.
    answer = {};
    panel.open();
    settle(panel);
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Access could not be checked. Your cached notification is still "
                                                     "available; try again when online."));

    // Another account signed in while the answer was on its way.
    answer = [&](const QString&) {
        // The switch happens inside the answer, after open accepted the old account and before
        // poll delivers the result, so the panel has to compare accounts again on arrival.
        login->account = QStringLiteral("author-2");
        return reply;
    };
    panel.open();
    settle(panel);
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Your account changed. Open notifications again."));
    // Now the account differs before the call, so open refuses at once and no settle is needed.
    panel.open();
    EXPECT_EQ(panel.detail()->text(), QStringLiteral("Sign in to the account that received this notification."));
}

}  // namespace
}  // namespace evrelle::reader::testing
