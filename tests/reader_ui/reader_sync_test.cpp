/*
 * Drives the Reader Sync dialog against the fixture's journal and delivery scheduler, then reads
 * back list rows, tooltips and stored states. The tests fill the store first and then call
 * dialog(), which refreshes before it returns, so the rows are there at once. Two sources feed the
 * list: snapshots and comment actions from the journal, and refused writes that refuse() plants
 * among the transport's attempts. Retry and discard work on the selected row, so the tests set the
 * current row before calling them.
 */
#include "common/clock.h"
#include "reader_integration/cloud/cloud_transport.h"
#include "reader_integration/cloud/notifications.h"
#include "reader_integration/ui/reader_sync.h"
#include "reader_ui/screen_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace evrelle::reader::testing {
namespace {

class ReaderSyncTest : public ScreenTest {
protected:
    // The factory hands out a new scripted client per call, and they all share the fixture's
    // login, so changing login->signed_in reaches a dialog that is already open.
    std::unique_ptr<ReaderSyncDialog> dialog() {
        auto made = std::make_unique<ReaderSyncDialog>(*service_, *delivery_, [this] { return client(); });
        // Fills the list now instead of waiting for the dialog's timer, which is set to 2000 ms.
        made->refresh();
        return made;
    }

    static QStringList texts(const ReaderSyncDialog& dialog) {
        QStringList found;
        for (int row = 0; row < dialog.listing()->count(); ++row) found << dialog.listing()->item(row)->text();
        return found;
    }

    // Adds two rows to the dialog, not one: the action needs a comment, and the comment needs a
    // snapshot, which is listed too. Returns the action's id, which the state helpers take.
    QString queue_action(const char* kind) {
        const QString snapshot = add_snapshot(reader, document, QStringLiteral("received"));
        return store->queue_comment_action(action_on(add_comment(reader, document, snapshot), kind));
    }

    // This id is not added to the store's readers, so its rows fall back to the label "Reader".
    const QString reader = uid();
    const QString document = uid();

    void age_actions(double seconds) {
        store->write([&](SQLite::Database& database) {
            // There is no WHERE clause: every action gets the same age, so a difference between
            // them afterwards comes from their state alone.
            SQLite::Statement update(database, "UPDATE action_deliveries SET updated = ?");
            update.bind(1, unix_now() - seconds);
            update.exec();
        });
    }

    // A write the service refused with `status`, as the transport's attempt journal keeps it.
    void refuse(const QString& operation, const QString& path, const Json& body, int status) {
        CloudBetaTransport transport(*service_, *client(), QString::fromLatin1(ACCOUNT));
        transport.write([&](SQLite::Database& database) {
            // State, failures and retry_at are literals, so the placeholders count owner 1,
            // operation 2, status 3, path 4, body 5 and error 6.
            SQLite::Statement insert(database, "INSERT INTO attempts (owner, operation, state, failures, retry_at, status, "
                                               "path, body, error) VALUES (?, ?, 'rejected', 1, 0, ?, ?, ?, ?)");
            sqlite::bind_text(insert, 1, QString::fromLatin1(ACCOUNT));
            sqlite::bind_text(insert, 2, operation);
            insert.bind(3, status);
            sqlite::bind_text(insert, 4, path);
            insert.bind(5, body.dump());
            sqlite::bind_text(insert, 6, QStringLiteral("Forbidden <b>here</b>"));
            insert.exec();
        });
    }
};

TEST_F(ReaderSyncTest, ListsDeliveriesAndActionsWithTheirStates) {
    store->add_reader(QStringLiteral("kim@example.org"), QStringLiteral("Kim"));
    const QString kim = store->readers().front().id;
    add_snapshot(kim, QStringLiteral("doc-1"), QStringLiteral("sent"), QStringLiteral("The Sea"));
    add_snapshot(QStringLiteral("gone-reader"), QStringLiteral("doc-1"), QStringLiteral("failed"), QStringLiteral("The Sea"));
    const QString reply = queue_action("reply");

    const auto shown = dialog();
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Reader Sync — Evrelle"));
    EXPECT_EQ(shown->size(), QSize(820, 560));
    EXPECT_EQ(shown->minimumSize(), QSize(700, 470));
    EXPECT_EQ(shown->timer()->interval(), 2000);
    const QString stamp = QString::fromLatin1(STAMP);
    const QStringList listed = texts(*shown);
    // The action's own snapshot was added last, so it is listed first.
    ASSERT_EQ(listed.size(), 4);
    // Snapshots come newest first, and actions follow them even when queued later.
    EXPECT_EQ(listed[1], QStringLiteral("The Sea · Reader · Manuscript · Delivery needs attention · ") + stamp);
    EXPECT_EQ(listed[2], QStringLiteral("The Sea · Kim · Manuscript · Waiting for receipt · ") + stamp);
    EXPECT_EQ(listed[3], QStringLiteral("Reader · Reply · Waiting for reader · ") + stamp);
    EXPECT_FALSE(reply.isEmpty());
}

TEST_F(ReaderSyncTest, OnlyUnsentActionsExpire) {
    const QString pending = queue_action("resolve");
    const QString sent = queue_action("dismiss");
    store->set_comment_action_state(sent, QStringLiteral("sent"));
    age_actions(121);

    const auto shown = dialog();
    // Filtering by label and joining the results puts Resolve first whatever the list order, which
    // fixes indexes 0 and 1 for the checks below.
    const QStringList listed = texts(*shown).filter(QStringLiteral("Resolve")) + texts(*shown).filter(QStringLiteral("Dismiss"));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].contains(u"Delivery needs attention")) << listed[0].toStdString();
    EXPECT_TRUE(listed[1].contains(u"Waiting for receipt")) << listed[1].toStdString();
    for (int row = 0; row < shown->listing()->count(); ++row) {
        if (shown->listing()->item(row)->text().contains(u"Resolve")) {
            EXPECT_TRUE(shown->listing()->item(row)->toolTip().contains(
                u"No receipt acknowledgement. Retry when Reader is connected."));
        }
    }
    EXPECT_EQ(delivery_state(sent), QStringLiteral("sent"));
    // The expiry reaches the stored state, not just the label.
    EXPECT_EQ(delivery_state(pending), QStringLiteral("failed"));
}

TEST_F(ReaderSyncTest, SelectionSurvivesRefreshAndRetryGoesByKind) {
    const QString action = queue_action("reopen");
    store->set_comment_action_state(action, QStringLiteral("failed"), QStringLiteral("Timed out"));
    const auto shown = dialog();
    shown->listing()->setCurrentRow(1);
    const QString chosen = shown->listing()->currentItem()->text();
    // The new snapshot goes in above the action and moves it from row 1 to row 2. Comparing the
    // text rather than the row number then proves that the selection followed the item.
    add_snapshot(QStringLiteral("reader-2"), QStringLiteral("doc-2"));
    shown->refresh();
    EXPECT_EQ(shown->listing()->count(), 3);
    EXPECT_EQ(shown->listing()->currentItem()->text(), chosen);
    // Discard is for refused writes, and this row is a failed action.
    EXPECT_FALSE(shown->discard_button()->isEnabled());

    shown->retry();
    EXPECT_EQ(delivery_state(action), QStringLiteral("pending"));
    EXPECT_TRUE(delivery_->requested());

    // An action the journal no longer knows is refused in the warning popup, and nothing changes.
    exec("DELETE FROM action_deliveries");
    exec("DELETE FROM comment_actions");
    QString title, icon;
    // The dialog has not been refreshed since the deletes, so its selected row still names the
    // lost action. retry() blocks in the popup, so the title and icon are copied out while it is
    // open.
    on_next_dialog([&] { shown->retry(); }, [&](QDialog& popup) {
        title = popup.windowTitle();
        icon = popup.findChild<QLabel*>(QStringLiteral("popupAccentIcon"))->property("iconName").toString();
    });
    EXPECT_EQ(title, QStringLiteral("Delivery unavailable"));
    EXPECT_EQ(icon, QStringLiteral("beta-zap"));
}

TEST_F(ReaderSyncTest, RefusedWritesAreListedSentAgainOrDropped) {
    store->add_reader(QStringLiteral("kim@example.org"), QStringLiteral("Kim"));
    const QString kim = store->readers().front().id;
    // Padding 1 to 40 digits gives "inv", 39 zeros and a 1: 43 characters in all.
    const QString invitation = QStringLiteral("inv%1").arg(1, 40, 10, QLatin1Char('0'));
    // The row's label comes from the body: action resolve and Kim's reader_id become "Resolve ·
    // Kim".
    refuse(QStringLiteral("op-event"), QStringLiteral("/v1/betas/") + invitation + QStringLiteral("/events"),
           Json{{"payload", {{"action", "resolve"}, {"action_id", "a-1"}, {"reader_id", kim.toStdString()}}}}, 403);
    NotificationCache(*store, QString::fromLatin1(ACCOUNT));
    refuse(QStringLiteral("op-state"), QStringLiteral("/v1/notifications/state"),
           Json{{"action", "read"}, {"ids", Json::array({"n-1"})}}, 409);

    const auto shown = dialog();
    const QStringList listed = texts(*shown);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0], QStringLiteral("Resolve · Kim · Refused (HTTP 403)"));
    EXPECT_EQ(listed[1], QStringLiteral("Notification sync · Refused (HTTP 409)"));
    // The refusal shows as typed, never as markup.
    EXPECT_TRUE(shown->listing()->item(0)->toolTip().contains(u"Forbidden &lt;b&gt;here&lt;/b&gt;"));

    shown->listing()->setCurrentRow(1);
    EXPECT_TRUE(shown->discard_button()->isEnabled());
    shown->discard();
    EXPECT_EQ(texts(*shown), QStringList{listed[0]});

    shown->listing()->setCurrentRow(0);
    shown->retry();
    EXPECT_TRUE(texts(*shown).isEmpty());
    EXPECT_TRUE(delivery_->requested());

    // Signed out, no account's refusals are listed.
    refuse(QStringLiteral("op-again"), QStringLiteral("/v1/notifications/ack"), Json{{"cursor", "c"}}, 400);
    // The op-again refusal is still stored, so the list can only be empty because of the sign-out.
    login->signed_in = false;
    shown->refresh();
    EXPECT_TRUE(texts(*shown).isEmpty());
}

}  // namespace
}  // namespace evrelle::reader::testing
