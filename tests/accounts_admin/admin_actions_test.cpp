// The page's account actions and their request ids, confirmations, notes, the directory sync,
// announcements with their preview and retry ids, and the activity log with its local filter.
#include "admin_page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace evrelle::testing {
namespace {

// The request ids of the action requests the service saw since the last reset, in order.
QStringList action_ids(std::vector<Json> sent) {
    QStringList ids;
    for (const Json& request : sent) {
        const std::optional<Json> body = parse_json(json_text(request, "body").toStdString());
        // An unreadable body adds an empty id, so the list keeps one entry per request and its
        // indexes match their order.
        ids.append(body ? json_text(*body, "requestId") : QString());
    }
    return ids;
}

// Makes the next POSTs to the path, times in number, end with a 500. GET requests to the same path
// are left alone, which matters for announcements, where the history is read from the same
// address.
void fail_next(TestService& service, const char* path, int times = 1) {
    service.fault(Json{{"method", "POST"}, {"path", path}, {"status", 500}, {"body", "{}"}, {"times", times},
                       {"headers", Json{{"Content-Type", "application/json"}}}});
}

// Repeating a change right after its failure must send the same id, which marks it as the same
// action. After a success, or after an action on another account, the same change must carry a new
// id.
TEST_F(AdminPageTest, ARepeatedFailedActionReusesItsRequestId) {
    add_accounts(2);
    open_account(QStringLiteral("bulk0001@example.com"));
    const char* first_path = "/v1/admin/accounts/bulk-0001/actions";
    fail_next(service, first_path);
    page->role_boxes[1]->setChecked(true);
    page->save_roles();
    settle();
    EXPECT_EQ(page->status->text(), QString::fromUtf8(accounts::admin::UNAVAILABLE_ACCOUNT_MESSAGE));
    EXPECT_FALSE(page->role_boxes[1]->isChecked());  // the last known roles again
    // The failure has put the box back, so the change must be made again before it can be sent a
    // second time.
    page->role_boxes[1]->setChecked(true);
    page->save_roles();
    settle();
    EXPECT_EQ(page->status->text(), QStringLiteral("Roles Updated."));
    EXPECT_TRUE(page->role_boxes[1]->isChecked());
    // Unchecking is a different change, and checking again repeats the first one after it
    // succeeded; these give the third and fourth ids.
    page->role_boxes[1]->setChecked(false);
    page->save_roles();
    settle();
    page->role_boxes[1]->setChecked(true);
    page->save_roles();
    settle();
    QStringList ids = action_ids(requests(QString::fromUtf8(first_path)));
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0].size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(ids[0]).hasMatch());
    EXPECT_NE(ids[2], ids[1]);
    EXPECT_NE(ids[3], ids[1]);  // the same change after a success is a new one

    // A failure for one account, an action for another, then the first again: a new id.
    service.reset();
    fail_next(service, first_path);
    // The account has the Author role at this point, so unchecking is a real change that the
    // queued 500 turns down.
    page->role_boxes[1]->setChecked(false);
    page->save_roles();
    settle();
    open_account(QStringLiteral("bulk0002@example.com"));
    // The note is an action on another account. After it, the earlier failure must no longer lend
    // its id when the first account is opened again.
    page->note_editor->setPlainText(QStringLiteral("checked"));
    page->save_note();
    settle();
    open_account(QStringLiteral("bulk0001@example.com"));
    page->role_boxes[1]->setChecked(false);
    page->save_roles();
    settle();
    // The path holds the account's id, so the note for the second account is not counted.
    ids = action_ids(requests(QString::fromUtf8(first_path)));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(AdminPageTest, OnlyDisablingAndRemovingPrivilegeAsk) {
    // Starts with the Author and Admin roles, so that the cases can take both away.
    add_accounts(1, "[\"USER\",\"READER\",\"AUTHOR\",\"ADMIN\"]");
    open_account(QStringLiteral("bulk0001@example.com"));
    struct Case {
        const char* what;
        std::function<void()> act;
        std::optional<QMessageBox::StandardButton> answer;  // none: no question expected
        const char* question;
        bool sent;
    };
    accounts::admin::AdminPage& shown = *page;
    // The cases run in order on one account and build on each other. The declined answers must
    // leave role and status as they were, or the accepted case that follows would have nothing to
    // do. Index 1 is the Author box and 2 the Admin box. Enabling comes last and needs an account
    // that has been disabled.
    const Case cases[] = {
        {"uncheck Author", [&] { shown.role_boxes[1]->setChecked(false); shown.save_roles(); }, std::nullopt, nullptr, true},
        {"uncheck Admin, declined", [&] { shown.role_boxes[2]->setChecked(false); shown.save_roles(); }, QMessageBox::No,
         "Remove administrative access from this account?", false},
        {"uncheck Admin", [&] { shown.role_boxes[2]->setChecked(false); shown.save_roles(); }, QMessageBox::Yes,
         "Remove administrative access from this account?", true},
        {"disable, declined", [&] { shown.toggle_status(); }, QMessageBox::No, "Disable sign-in and access for this account?", false},
        {"disable", [&] { shown.toggle_status(); }, QMessageBox::Yes, "Disable sign-in and access for this account?", true},
        {"enable", [&] { shown.toggle_status(); }, std::nullopt, nullptr, true},
    };
    for (const Case& item : cases) {
        service.reset();
        prompts.shown.clear();
        // Queued just where a question is expected, so that no answer is left over for the next
        // case.
        if (item.answer) prompts.answers.push_back(*item.answer);
        item.act();
        settle();
        EXPECT_EQ(prompts.shown.size(), item.answer ? 1u : 0u) << item.what;
        if (item.question && !prompts.shown.empty()) {
            EXPECT_EQ(prompts.shown[0].text, QString::fromUtf8(item.question)) << item.what;
        }
        EXPECT_EQ(requests(QStringLiteral("/v1/admin/accounts/bulk-0001/actions")).size(), item.sent ? 1u : 0u) << item.what;
    }
    // Disable and enable cancel out, and of the four starting roles the two that were unchecked
    // are gone.
    EXPECT_EQ(json_text(page->data->at("account"), "status"), QStringLiteral("active"));
    EXPECT_EQ(page->data->at("roles"), Json::array({"USER", "READER"}));
}

TEST_F(AdminPageTest, APasswordResetIsAskedForItsAddressFirst) {
    add_accounts(1);
    open_account(QStringLiteral("bulk0001@example.com"));
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        service.reset();
        prompts.shown.clear();
        // Cleared because the case for No expects an empty status, which an older text would
        // spoil.
        page->status->clear();
        prompts.answers.push_back(answer);
        page->reset_selected_password();
        settle();
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Send password reset"));
        EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Send an Evrelle password reset email to bulk0001@example.com?"));
        const bool sent = answer == QMessageBox::Yes;
        EXPECT_EQ(requests(QStringLiteral("/v1/accounts:sendOobCode")).size(), sent ? 1u : 0u);
        EXPECT_EQ(page->status->text(),
                  sent ? QStringLiteral("Password reset requested. Eligible accounts receive an email with next steps.") : QString());
    }
}

TEST_F(AdminPageTest, NotesAreCountedInCharactersAfterTrimming) {
    add_accounts(1);
    open_account(QStringLiteral("bulk0001@example.com"));
    // One character outside the basic plane, which takes two UTF-16 units in a QString.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString text;
        bool sent;
        bool refused;
    };
    // Blank text is dropped without a message. The second text is 504 units long, 501 after
    // trimming, yet has 499 + 1 = 500 characters and is sent, so counting units would refuse it.
    // The third has 501 and is refused.
    const Case cases[] = {
        {QStringLiteral("   \n "), false, false},
        {QStringLiteral("  ") + QString(499, u'n') + astral + QStringLiteral(" "), true, false},  // 500 characters
        {QString(501, u'n'), false, true},
    };
    for (const Case& item : cases) {
        service.reset();
        page->status->clear();
        page->note_editor->setPlainText(item.text);
        page->save_note();
        settle();
        EXPECT_EQ(requests(QStringLiteral("/v1/admin/accounts/bulk-0001/actions")).size(), item.sent ? 1u : 0u) << item.text.size();
        EXPECT_EQ(page->status->text() == QStringLiteral("Keep notes to 500 characters."), item.refused);
    }
    // Text in the other editor is there to show that a note saved from the overview clears both
    // editors.
    page->note_editor->setPlainText(QStringLiteral("stale"));
    page->overview_note->setPlainText(QStringLiteral("From the overview"));
    page->save_overview_note();
    settle();
    EXPECT_EQ(page->status->text(), QStringLiteral("Internal Note Added."));
    EXPECT_TRUE(page->note_editor->toPlainText().isEmpty());
    EXPECT_TRUE(page->overview_note->toPlainText().isEmpty());
    EXPECT_EQ(page->recent_note->text(), QStringLiteral("From the overview"));
    EXPECT_TRUE(page->notes_text->text().startsWith(QStringLiteral("admin · ")));
}

TEST_F(AdminPageTest, DirectorySyncKeepsARunningTotal) {
    add_accounts(236);  // with the administrator, 237 accounts: steps of 100, 100 and 37
    // No cursor and a count of 0 start the run from the beginning; the page then takes the later
    // steps by itself.
    page->sync_directory(std::nullopt, 0);
    // Waiting for the texts in this order shows the total being carried from step to step: 100,
    // 200, then 200 + 37.
    for (const char* expected : {"Synchronizing existing accounts… 100 checked.", "Synchronizing existing accounts… 200 checked.",
                                 "237 existing accounts synchronized."}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->status->text() == QString::fromUtf8(expected); }, 20000)) << expected;
    }
    settle();
    EXPECT_EQ(page->status->text(), QStringLiteral("Select an account to manage access."));
    EXPECT_EQ(requests(QStringLiteral("/v1/admin/directory-sync")).size(), 3u);
    const std::vector<Json> searches = requests(QStringLiteral("/v1/admin/accounts"));
    // One search after three steps: the list is loaded once for the whole run, and from its start,
    // hence no cursor.
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_FALSE(json_text(searches[0], "target").contains(QStringLiteral("cursor=")));
}

TEST_F(AdminPageTest, AnnouncementsAreCheckedPreviewedAndRetriedUnderOneId) {
    add_accounts(2);
    struct Case {
        QString subject;
        QString message;
        const char* audience;
        const char* status;  // nullptr: the preview opens
    };
    // The checks apply to trimmed text: two spaces are no subject, and 2000 letters between two
    // spaces pass while 2001 do not. The selected audience also needs a recipient, and none has
    // been added yet.
    const Case cases[] = {
        {QStringLiteral("  "), QStringLiteral("Body"), "all", "Enter a subject and message."},
        {QStringLiteral("Hi"), QString(2001, u'm'), "all", "Keep announcements to 2,000 characters."},
        {QStringLiteral("Hi"), QStringLiteral(" ") + QString(2000, u'm') + QStringLiteral(" "), "all", nullptr},
        {QStringLiteral("Hi"), QStringLiteral("Body"), "selected", "Select at least one account."},
    };
    for (const Case& item : cases) {
        prompts.shown.clear();
        page->status->clear();
        page->subject->setText(item.subject);
        page->message->setPlainText(item.message);
        page->audience->setCurrentIndex(page->audience->findData(QString::fromUtf8(item.audience)));
        // A preview that opens is closed with Cancel, so none of these cases may send anything.
        if (!item.status) prompts.choices.push_back(QStringLiteral("Cancel"));
        page->preview_announcement();
        EXPECT_EQ(page->status->text(), item.status ? QString::fromUtf8(item.status) : QString()) << item.message.size();
        EXPECT_EQ(prompts.shown.size(), item.status ? 0u : 1u);
    }
    EXPECT_TRUE(requests(QStringLiteral("/v1/admin/announcements")).empty());
    const QString astral = QString::fromUcs4(U"\U0001F4D6");
    // The subject holds 200 characters, not units: 250 book signs are cut to 200, which is 400
    // units, and the mixed text keeps its 100 signs and 100 letters. The cut is at the end and
    // does not split a pair.
    for (const QString& typed : {QString(250, u's'), astral.repeated(250), astral.repeated(100) + QString(150, u's')}) {
        page->subject->setText(typed);
        EXPECT_EQ(page->subject->text().toUcs4().size(), 200) << typed.size();
        EXPECT_TRUE(typed.startsWith(page->subject->text()));
    }

    open_account(QStringLiteral("bulk0001@example.com"));
    page->add_recipient();
    page->add_recipient();
    EXPECT_EQ(page->recipients_label->text(), QStringLiteral("Bulk 0001"));
    page->subject->setText(QStringLiteral("<i>Hello</i>"));
    page->message->setPlainText(QStringLiteral("Body"));
    page->audience->setCurrentIndex(page->audience->findData(QStringLiteral("authors")));
    service.reset();
    // Three failures cover the send from the preview, its repeat and the send with a second
    // recipient; the fourth attempt goes through.
    fail_next(service, "/v1/admin/announcements", 3);
    prompts.choices.push_back(QStringLiteral("Send Announcement"));
    page->preview_announcement();
    settle();
    EXPECT_EQ(prompts.shown.back().title, QStringLiteral("Preview Announcement"));
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("<i>Hello</i>\n\nAudience: Authors only\n\nBody"));
    page->send_announcement();  // unchanged: the same id
    settle();
    open_account(QStringLiteral("bulk0002@example.com"));
    page->add_recipient();
    page->send_announcement();  // one more recipient: a new id
    settle();
    // Nothing has changed since the last failure, so this send keeps the id and, with the faults
    // used up, succeeds.
    page->send_announcement();
    settle();
    EXPECT_EQ(page->status->text(), QStringLiteral("Announcement saved. Recipients receive it on their next sync."));
    EXPECT_TRUE(page->subject->text().isEmpty());
    EXPECT_EQ(page->recipient_ids.size(), 2);
    std::vector<Json> sent;
    // Reads of the history use the same path, so the sends are picked out by their method.
    for (const Json& request : requests(QStringLiteral("/v1/admin/announcements"))) {
        if (json_text(request, "method") == QLatin1String("POST")) sent.push_back(request);
    }
    const QStringList ids = action_ids(sent);
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_EQ(ids[2], ids[3]);
    const std::optional<Json> last = parse_json(json_text(sent.back(), "body").toStdString());
    EXPECT_EQ((*last)["recipients"], Json::array({"bulk-0001", "bulk-0002"}));  // sent whatever the audience
    EXPECT_TRUE((*last)["expiresAt"].is_null());

    // The history: an expired one, and one without a sender.
    sql("INSERT INTO announcements(id, title, message, audience, recipients, created_at, expires_at, source_user_id) VALUES "
        "('old', 'Old news', 'm', 'readers', '[]', '2024-01-01T00:00:00+00:00', '2024-01-02T10:00:00+05:00', NULL)");
    // Opening the tab loads the history, now with the sent announcement and the row just inserted.
    page->main_tabs->setCurrentIndex(1);
    settle();
    ASSERT_EQ(page->announcements->rowCount(), 2);
    EXPECT_EQ(page->status->text(), QStringLiteral("Announcement history refreshed."));
    // Finds rows by title, so the checks do not depend on the sort order; -1 trips the asserts
    // below.
    const auto row_of = [&](const QString& title) {
        for (int row = 0; row < page->announcements->rowCount(); ++row) {
            if (page->announcements->item(row, 0)->text() == title) return row;
        }
        return -1;
    };
    const int old_row = row_of(QStringLiteral("Old news"));
    const int new_row = row_of(QStringLiteral("<i>Hello</i>"));
    ASSERT_GE(old_row, 0);
    ASSERT_GE(new_row, 0);
    EXPECT_EQ(page->announcements->item(old_row, 1)->text(), QStringLiteral("Readers"));
    EXPECT_EQ(page->announcements->item(old_row, 3)->text(), QStringLiteral("Expired"));
    EXPECT_EQ(page->announcements->item(old_row, 4)->text(), QStringLiteral("—"));
    EXPECT_EQ(page->announcements->item(new_row, 3)->text(), QStringLiteral("Sent"));
    EXPECT_EQ(page->announcements->item(new_row, 4)->text(), QStringLiteral("admin"));
}

TEST_F(AdminPageTest, ActivityShowsRoleChangesAndFiltersLocally) {
    add_accounts(2);
    open_account(QStringLiteral("bulk0001@example.com"));
    page->role_boxes[1]->setChecked(true);
    page->save_roles();
    settle();
    open_account(QStringLiteral("bulk0002@example.com"));
    page->note_editor->setPlainText(QStringLiteral("Needs a Look"));
    page->save_note();
    settle();

    service.reset();
    page->main_tabs->setCurrentIndex(2);
    settle();
    ASSERT_EQ(page->activity->rowCount(), 2);
    EXPECT_EQ(page->status->text(), QStringLiteral("Activity refreshed."));
    // The two entries may come in either order; the other row is the note.
    int roles_row = page->activity->item(0, 2)->text() == QLatin1String("Roles Updated") ? 0 : 1;
    EXPECT_EQ(page->activity->item(roles_row, 1)->text(), QStringLiteral("Bulk 0001"));
    EXPECT_EQ(page->activity->item(roles_row, 3)->text(), QStringLiteral("Reader → Reader · Author"));
    EXPECT_EQ(page->activity->item(roles_row, 4)->text(), QStringLiteral("admin"));
    const std::vector<Json> sent = requests(QStringLiteral("/v1/admin/activity"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(json_text(sent[0], "target").contains(QStringLiteral("type=all")));
    EXPECT_FALSE(json_text(sent[0], "target").contains(QStringLiteral("start=")));

    struct Case {
        const char* filter;
        int visible;
    };
    // Matching ignores case and looks for part of a text: ROLES upd finds the action, ADMIN finds
    // both rows through their actor, and the arrow text finds the change of roles.
    for (const Case& item : {Case{"", 2}, Case{"bulk 0002", 1}, Case{"ROLES upd", 1}, Case{"needs a look", 1}, Case{"ADMIN", 2},
                             Case{"reader → reader", 1}, Case{"nothing", 0}}) {
        page->activity_filter->setText(QString::fromUtf8(item.filter));
        int visible = 0;
        // Filtered rows are hidden, not removed, so rowCount stays 2 and the visible ones must be
        // counted.
        for (int row = 0; row < page->activity->rowCount(); ++row) visible += page->activity->isRowHidden(row) ? 0 : 1;
        EXPECT_EQ(visible, item.visible) << item.filter;
    }
    // Still the one read from opening the tab: typing a filter sends nothing.
    EXPECT_TRUE(requests(QStringLiteral("/v1/admin/activity")).size() == 1u);

    // Restricted to the account shown; the filter stays applied to the reloaded rows.
    page->activity_filter->setText(QStringLiteral("nothing"));
    // The account opened last is bulk-0002, so the log narrows to its note.
    page->view_account_activity();
    settle();
    EXPECT_EQ(page->activity->rowCount(), 1);
    EXPECT_TRUE(page->activity->isRowHidden(0));
    const std::vector<Json> restricted = requests(QStringLiteral("/v1/admin/activity"));
    // The record was not emptied in between, so the first read is still index 0 and this one is
    // index 1.
    ASSERT_EQ(restricted.size(), 2u);
    EXPECT_TRUE(json_text(restricted[1], "target").contains(QStringLiteral("account=bulk-0002")));
}

}  // namespace
}  // namespace evrelle::testing
