/*
 * Runs a ReaderController against a real journal store and checks what a user or the author hub
 * would see of it: bell count, status bar, rows, anchors and read marks. Work moves in steps: a
 * request or a write is noted, a refresh submits a pass to the worker, and a later refresh
 * collects the result once the worker is done. Several tests therefore depend on the exact number
 * of refresh and settle calls between an action and its check. The fixture's counters and
 * switches, such as passes, removal_jobs, cache_owner and pass_failure, are set or read around
 * those steps.
 */
#include "reader_ui/controller_fixture.h"

#include "model/mapping/record_snapshot.h"
#include "reader_integration/ui/bell.h"
#include "shell/author_hub_hooks.h"
#include "shell/notes_panel.h"

#include <QDockWidget>
#include <QStatusBar>
#include <QToolBar>
#include <SQLiteCpp/SQLiteCpp.h>

namespace evrelle::reader::testing {
namespace {

// Lets the worker finish what the refresh submitted, then collects it with another refresh.
void settle(ReaderController& controller) {
    // Draining comes first because a refresh made while the job still runs would have no result to
    // collect. The refresh that follows can also submit the next job, so work requested in the
    // meantime needs a second settle.
    controller.worker().drain();
    controller.refresh();
}

// Builds one account notification in the shape NotificationCache merges. The recipient is fixed to
// author-1, the same id the tests put into cache_owner, and the sequence is fixed too, so this
// suits tests that cache a single row. The project id sits inside action_payload, where the hub
// test reads it back.
Json cached_notification(const QString& id, const QString& project, const char* type = "beta_comment_received") {
    return Json{{"schema_version", 1},
                {"recipient_user_id", "author-1"},
                {"id", id.toStdString()},
                {"sequence", "0000000000000001"},
                {"title", "A reader commented"},
                {"body", "New feedback"},
                {"created_at", "2026-03-05T11:00:00Z"},
                {"type", type},
                {"action_payload", Json{{"project_id", project.toStdString()}}}};
}

TEST_F(ControllerTest, TheBellCountsTheUnreadCommentsOfTheInboxItOpens) {
    ReaderController& controller = make_controller();
    QToolBar row;
    controller.install_notifications(row);
    ASSERT_TRUE(controller.bell());
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString comment = comment_on(controller, QStringLiteral("harbour"));

    // Signed out: nothing is owned, even with a cache.
    cache_owner = QStringLiteral("author-1");
    // cache_owner alone does not sign the author in: the comment exists in the journal and a cache
    // owner is named, yet owned_comments stays empty until own() is called below.
    controller.refresh();
    EXPECT_TRUE(controller.owned_comments().empty());
    EXPECT_EQ(controller.bell()->unread(), 0);
    EXPECT_EQ(controller.bell()->toolTip(), QStringLiteral("Reader feedback"));

    // Signed in: the unread comment counts, with or without cached account notifications, and an
    // unread account notification (which the inbox does not list) adds nothing.
    own(controller, QStringLiteral("author-1"));
    // Clearing the owner takes the account cache away, which shows that the count of 1 comes from
    // the comment itself and does not need a cache.
    cache_owner.clear();
    controller.refresh();
    EXPECT_EQ(controller.owned_comments().size(), 1u);
    EXPECT_EQ(controller.bell()->unread(), 1);
    cache_owner = QStringLiteral("author-1");
    // The merged row is unread and belongs to the same project, so a bell that added both sources
    // would show 2. The count has to stay 1, because the inbox behind the bell lists the comment
    // but not this notification.
    NotificationCache(controller.store(), cache_owner)
        .merge({cached_notification(QStringLiteral("n-1"), project_of(controller))}, std::nullopt);
    controller.refresh();
    EXPECT_EQ(controller.bell()->unread(), 1);
    EXPECT_EQ(controller.bell()->accessibleName(), QStringLiteral("Reader feedback · 1 unread"));
    // The mark goes straight to the store, behind the controller's back. The bell follows at the
    // next refresh, and at zero its accessible name loses the count suffix altogether instead of
    // saying 0 unread.
    controller.store().mark_read(comment);
    controller.refresh();
    EXPECT_EQ(controller.bell()->unread(), 0);
    EXPECT_EQ(controller.bell()->accessibleName(), QStringLiteral("Reader feedback"));
}

TEST_F(ControllerTest, TheHubReadsBothNotificationSourcesAndMarksEachInItsOwnStore) {
    ReaderController& controller = make_controller();
    const shell::ReaderHubOperations& operations = *controller.hub_operations();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString comment = comment_on(controller, QStringLiteral("harbour"));

    // The operations read the store when they are called. No refresh stands between the comment,
    // the read mark and the checks, so a result cached from an earlier pass would fail here.
    Json comments = operations.reader_comments();
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(json_text(comments[0], "comment_id"), comment);
    EXPECT_EQ(json_text(comments[0], "document_id"), project_of(controller));
    EXPECT_EQ(comments[0]["unread"], true);
    operations.mark_comment_read(comment);
    // An unknown id must pass without an exception, since the hub may hold a list that is older
    // than the store. The known comment keeps the read mark it was given one line earlier.
    operations.mark_comment_read(QStringLiteral("no-such-comment"));
    EXPECT_EQ(operations.reader_comments()[0]["unread"], false);

    EXPECT_FALSE(operations.account_notifications());  // signed out: no cache
    cache_owner = QStringLiteral("author-1");
    NotificationCache(controller.store(), cache_owner)
        .merge({cached_notification(QStringLiteral("n-1"), project_of(controller))}, std::nullopt);
    // With an owner set the optional is filled and names that owner beside its rows. An empty
    // optional, as checked above, means there is no account cache, which differs from a cache with
    // no rows.
    std::optional<Json> cache = operations.account_notifications();
    ASSERT_TRUE(cache);
    EXPECT_EQ(json_text(*cache, "owner"), cache_owner);
    ASSERT_EQ((*cache)["rows"].size(), 1u);
    const Json& row = (*cache)["rows"][0];
    EXPECT_EQ(json_text(row, "id"), QStringLiteral("n-1"));
    EXPECT_EQ(json_text(row, "body"), QStringLiteral("New feedback"));
    EXPECT_EQ(json_text(row["action_payload"], "project_id"), project_of(controller));
    EXPECT_EQ(row["unread"], true);
    // This mark lands in the account cache, not among the comment reads. It shows at once in the
    // next call and also leaves one entry in the outbox.
    operations.mark_account_notification_read(QStringLiteral("n-1"));
    EXPECT_EQ(operations.account_notifications()->at("rows")[0]["unread"], false);
    // The read mark waits for the next sync with the service.
    const auto outbox = NotificationCache(controller.store(), cache_owner).outbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].id, QStringLiteral("n-1"));
}

TEST_F(ControllerTest, AFailingSyncShowsTheRetryAndThePassGoesOn) {
    ReaderController& controller = make_controller();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString id = comment_on(controller, QStringLiteral("harbour"));
    // Set before the refresh that submits the pass, so that the job meets the failure when it runs
    // on the worker.
    pass_failure = QStringLiteral("Could not reach your account.");
    controller.transport().start();
    controller.refresh();  // submits the pass
    settle(controller);    // collects its failure
    // The failed pass counts as one, and collecting it does not throw: the error text ends up in
    // the status bar behind a fixed retry prefix.
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(controller.window().statusBar()->currentMessage(),
              QStringLiteral("Reader sync needs retry: Could not reach your account."));
    // The notes of the same pass were read.
    ASSERT_TRUE(controller.cached_rows().count(project_of(controller)));
    // row_of gives a pointer that is null when the id is not among the rows, so its truth value is
    // the check that the comment was read despite the failure.
    EXPECT_TRUE(row_of(controller.cached_rows().at(project_of(controller)), id));
    // isVisibleTo asks whether the dock would show if the window did, so the check does not depend
    // on the test window being on screen.
    EXPECT_TRUE(controller.window().notes().notes_dock->isVisibleTo(&controller.window()));
}

TEST_F(ControllerTest, OpeningEitherBellAsksForAPassWhoseEndTellsTheHub) {
    int told = 0;
    registry.edit<shell::AuthorHubHooks>().notifications_changed = [&told](shell::MainWindow&) { ++told; };
    ReaderController& controller = make_controller();
    QToolBar row;
    controller.install_notifications(row);
    // Gets the controller's first pass out of the way. The counters are read only after it, so the
    // differences below belong to the bell alone.
    controller.refresh();
    settle(controller);
    const int passes_before = passes;
    const int told_before = told;
    // The click only leaves a request. The pass is submitted by the next refresh, and the hook is
    // told when a later refresh collects the end of it.
    controller.bell()->click();
    controller.refresh();  // submits the pass
    settle(controller);    // collects it
    EXPECT_EQ(passes, passes_before + 1);
    EXPECT_EQ(told, told_before + 1);

    // The hub's bell asks through the same operations; a request while a pass runs starts another
    // only once that one was collected.
    controller.hub_operations()->request_sync();
    controller.refresh();
    controller.hub_operations()->request_sync();
    settle(controller);  // collects the first, submits the second
    settle(controller);
    // Counted from the baseline: one pass for the bell, one for the first hub request and one for
    // the request made while that was running. The second settle is needed because the first can
    // only submit the third pass. The hook is told once for each collected pass, hence the same
    // number.
    EXPECT_EQ(passes, passes_before + 3);
    EXPECT_EQ(told, told_before + 3);
}

TEST_F(ControllerTest, OneRemovalJobPerSyncGeneration) {
    ReaderController& controller = make_controller();
    controller.refresh();  // the very first pass always starts one
    settle(controller);
    EXPECT_EQ(removal_jobs, 1);
    // A further refresh with no new sync generation must leave the count at 1, otherwise each
    // refresh would start the removal work again.
    controller.refresh();
    settle(controller);
    EXPECT_EQ(removal_jobs, 1);
    // start() opens a new generation but submits nothing that the first settle could already
    // drain. That settle's refresh submits the work and the second settle collects it, which is
    // why two are needed.
    controller.transport().start();
    settle(controller);
    settle(controller);
    EXPECT_EQ(removal_jobs, 2);
    // Two removal jobs against one sync pass in the whole test: the job of the very first refresh
    // does not depend on a sync having been started.
    EXPECT_EQ(passes, 1);
}

TEST_F(ControllerTest, AReplyWithoutItsLocalReplyQueuesNothing) {
    ReaderController& controller = make_controller();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString id = comment_on(controller, QStringLiteral("harbour"));
    // The reply is not yet in the manuscript's own record, so there is no local id to send with
    // it. The action has to fail before anything is queued, which the empty delivery list
    // confirms.
    EXPECT_EQ(failure([&] { controller.comment_action(id, QStringLiteral("reply"), Json("Thank you")); }),
              QStringLiteral("Evrelle could not identify the local reply that was just created. "
                             "The manuscript reply was retained."));
    EXPECT_TRUE(controller.service().comment_action_deliveries().empty());

    // The newest author reply with the same trimmed text gives the id; other roles and shapes are skipped.
    Json& settings = session_of(controller).notes_record().settings;
    const QString newest = uid();
    // Four entries, of which the last must win. The first has the same text but is older, the
    // second is a bare string instead of an object, and the third was written by a reader. The
    // last is stored as " Thank you " and asked for as "Thank you ", so both sides have to be
    // trimmed before they compare equal.
    settings["readerCommentReview"][id.toStdString()]["replies"] =
        Json::array({Json{{"id", uid().toStdString()}, {"role", "author"}, {"text", "Thank you"}}, Json("not a reply"),
                     Json{{"id", uid().toStdString()}, {"role", "reader"}, {"text", "Thank you"}},
                     Json{{"id", newest.toStdString()}, {"role", "you"}, {"text", " Thank you "}}});
    const QString action = controller.comment_action(id, QStringLiteral("reply"), Json("Thank you "));
    const std::optional<OrderedJson> stored = controller.store().comment_action(action);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["reply_id"], newest.toStdString());
    settle(controller);
    // The total covers both attempts, so the refused reply and the queued one together account for
    // a single pass.
    EXPECT_EQ(passes, 1);
}

TEST_F(ControllerTest, PassagesAnchorOnceAndFollowTheLayout) {
    ReaderController& controller = make_controller();
    shell::DocumentSession& session = session_of(controller);
    type(session, QStringLiteral("The harbour lay quiet under the moon."));
    const QString found = comment_on(controller, QStringLiteral("harbour"));
    const QString doomed = comment_on(controller, QStringLiteral("moon"));
    controller.refresh();
    // A copy, so the row pointers taken from it stay valid through the refreshes and edits below
    // and still describe the comments as they were before the cut.
    const Json rows = controller.rows();
    ASSERT_EQ(rows.size(), 2u);

    const std::optional<QTextCursor> cursor = controller.anchor(*row_of(rows, found));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->selectedText(), QStringLiteral("harbour"));

    // The passage's text deleted: the cursor keeps no selection, which is no anchor.
    ASSERT_TRUE(controller.anchor(*row_of(rows, doomed)));
    // A separate cursor on the same document, so the edit reaches the text like a user's would and
    // Qt moves the other cursors on that document along with it.
    QTextCursor cut(session.editor()->core().document());
    const int moon = text_of(session).indexOf(QStringLiteral("moon"));
    cut.setPosition(moon);
    // KeepAnchor leaves the anchor at the start of the word and moves only the position, which
    // selects the four letters of moon and leaves the full stop after it.
    cut.setPosition(moon + 4, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    EXPECT_FALSE(controller.anchor(*row_of(rows, doomed)));
    // navigate depends on the anchor and gives false without one. It must also leave the comment
    // unread, which the loop at the end of the test checks.
    EXPECT_FALSE(controller.navigate(*row_of(rows, doomed)));

    // The manuscript installed anew in the same editor: a new layout resolves the passage again.
    const model::ProjectRecord record = controller.window().snapshot().record();
    // The record was taken after the cut and goes into the same session. Cursors resolved against
    // the old layout cannot be reused, so the anchor has to be found again from the row.
    session.install_project(record, std::nullopt);
    const std::optional<QTextCursor> again = controller.anchor(*row_of(controller.rows(), found));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->selectedText(), QStringLiteral("harbour"));

    EXPECT_TRUE(controller.navigate(*row_of(controller.rows(), found)));
    EXPECT_EQ(session.editor()->core().cursor().selectedText(), QStringLiteral("harbour"));
    // Exactly the comment that was navigated to is read. For the one whose passage was deleted the
    // earlier navigate failed, so it has to be unread still.
    for (const Notification& notification : controller.store().notifications())
        EXPECT_EQ(notification.unread, notification.annotation["comment_id"] != found.toStdString());
}

TEST_F(ControllerTest, AMissingSnapshotRowIsNoAnchorAndNothingIsMarkedRead) {
    ReaderController& controller = make_controller();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    const QString id = comment_on(controller, QStringLiteral("harbour"));
    {
        // Another program's hands took the row; this connection does not enforce the references.
        SQLite::Database database(controller.store().path().toStdString(), SQLite::OPEN_READWRITE);
        // Both tables are emptied while the comments stay, which leaves a comment whose snapshot
        // is gone. The inner block closes this connection before the controller refreshes.
        database.exec("DELETE FROM deliveries");
        database.exec("DELETE FROM snapshots");
    }
    controller.refresh();
    // The row itself is copied out, so it does not depend on how long the result of rows() lives.
    // The comment is still listed although its snapshot is missing.
    const Json row = *row_of(controller.rows(), id);
    EXPECT_FALSE(controller.anchor(row));
    EXPECT_FALSE(controller.navigate(row));
    EXPECT_TRUE(controller.store().notifications().front().unread);
}

TEST_F(ControllerTest, RevisionMovesOnlyWhenTheRowsChange) {
    ReaderController& controller = make_controller();
    type(session_of(controller), QStringLiteral("The harbour lay quiet."));
    // The first refresh takes in the typed text, so the baseline below is that of a settled state
    // and the next refresh has nothing new to report.
    controller.refresh();
    const long long quiet = controller.revision();
    controller.refresh();
    EXPECT_EQ(controller.revision(), quiet);
    comment_on(controller, QStringLiteral("harbour"));
    controller.refresh();
    // The number has to grow, but by how much is left open. Callers may compare revisions, not
    // count changes with them.
    EXPECT_GT(controller.revision(), quiet);
}

TEST_F(ControllerTest, WritesOfAnotherProgramReachTheNextPass) {
    ReaderController& controller = make_controller();
    own(controller, QStringLiteral("author-1"));
    cache_owner = QStringLiteral("author-1");  // an empty account cache: the bell counts unread comments
    QToolBar row;
    controller.install_notifications(row);
    type(session_of(controller), QStringLiteral("The harbour lay quiet under the moon."));
    const QString id = comment_on(controller, QStringLiteral("harbour"));
    controller.refresh();
    controller.refresh();  // a pass over an unchanged journal keeps what it read
    EXPECT_EQ(controller.bell()->unread(), 1);
    const long long quiet = controller.revision();

    // Another program on the same journal file, with its own store and service.
    const ReaderStore other_store(controller.store().directory());
    const ReaderService other(other_store);
    // The controller's own store object is not involved in this write, so its refresh has to
    // notice the change from the journal file itself.
    other_store.mark_read(id);
    controller.refresh();
    EXPECT_EQ(controller.bell()->unread(), 0);

    const OrderedJson stored = *controller.store().comment(id);
    const QString reply_id = uid();
    // A reply repeats the ids of the comment it belongs to, which is why they are copied from the
    // stored payload. Only the reply part is new, with its own id that the row must later show as
    // latestReaderReply.
    const OrderedJson reply = {{"reply", {{"text", "And the moon?"}, {"reply_id", reply_id.toStdString()}, {"sender_id", stored["reader_id"]},
                                          {"created_at", STAMP}, {"sender_type", "reader"}, {"delivery_status", "submitted"}}},
                               {"reader_id", stored["reader_id"]},
                               {"comment_id", stored["comment_id"]},
                               {"document_id", stored["document_id"]},
                               {"snapshot_id", stored["snapshot_id"]}};
    other.receive_reply(reader, reply);
    controller.refresh();
    EXPECT_EQ(controller.bell()->unread(), 1);  // a reply makes the comment unread again
    const Json* replied = row_of(controller.cached_rows().at(project_of(controller)), id);
    ASSERT_TRUE(replied);
    EXPECT_EQ((*replied)["latestReaderReply"], reply_id.toStdString());
    EXPECT_GT(controller.revision(), quiet);

    {
        // Plain SQL from a program that knows nothing of this one.
        SQLite::Database database(controller.store().path().toStdString(), SQLite::OPEN_READWRITE);
        // Marks the comments read without going through a store object, so no code of the program
        // could announce the change. The drop from 1 to 0 shows that the refresh finds such writes
        // as well.
        database.exec("INSERT INTO comment_reads (comment) SELECT id FROM comments");
    }
    controller.refresh();
    EXPECT_EQ(controller.bell()->unread(), 0);
}

// Uses the bell alone, without a controller or a store, so the labels and the badge depend on
// nothing but the count.
TEST(NotificationBellTest, LabelsAndBadge) {
    NotificationBell bell;
    EXPECT_EQ(bell.size(), QSize(BELL_WIDTH, BELL_HEIGHT));
    EXPECT_EQ(bell.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(bell.toolTip(), QStringLiteral("Reader feedback"));
    bell.set_count(3);
    EXPECT_EQ(bell.toolTip(), QStringLiteral("Reader feedback · 3 unread"));
    EXPECT_EQ(bell.accessibleName(), bell.toolTip());
    // The badge has room for one digit: 9 is still written out, and from 10 on it reads 9+. The
    // tooltip has no such limit and gives the number in full.
    for (const auto& [count, badge] : std::vector<std::pair<int, const char*>>{{1, "1"}, {9, "9"}, {10, "9+"}, {250, "9+"}})
        EXPECT_EQ(bell_badge_text(count), QString::fromLatin1(badge)) << count;
}

}  // namespace
}  // namespace evrelle::reader::testing
