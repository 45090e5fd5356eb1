// The beta dashboard in a window with the hub and the reader controller over a journal in its data
// folder: what a render shows, the responsive layout, and what the actions do with results that
// the test hands the page as finished or pending work.
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "author_hub/hub/hub_window.h"
#include "author_hub/hub/hub_plugins.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/contact_list.h"
#include "beta/ui/beta_page_card.h"
#include "beta/ui/dashboard_page.h"
#include "common/error.h"
#include "beta_ui/beta_window_test.h"
#include "reader_integration/ui/reader_controller.h"
#include "reader_integration/ui/reader_screens.h"
#include "shell/author_hub_hooks.h"
#include "shell/main_window.h"
#include "support/service/data_folder.h"
#include "support/service/test_service.h"
#include "support/window/window_test.h"
#include "workspace/workspace_plugins.h"
#include "support/answer_dialog.h"

#include <QAccessible>
#include <QPointer>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QtEndian>
#include <map>

namespace evrelle::beta {
namespace {

// Drives a real dashboard page inside a signed-in window and checks what it shows and what its
// actions start. A test hands the page its input in one of two ways: with_cloud sets the rows and
// renders at once, or a future is put in the page's load or invitation slot and finish() collects
// it. The page's timers are stopped, so nothing is collected until a test calls finish(). Results
// render only while the page is visible, so tests of finished work call show_page first. Menu
// tests arrange their answer before opening the menu, because an open menu may run its own event
// loop.
constexpr const char* DOCUMENT = "5b0e6a1c-2d3f-4a5b-8c7d-9e0f1a2b3c4d";

using window_testing::ready;

// Repeats one letter 43 times, so rows made with different letters have different ids and a test
// can name an id again by its letter alone.
std::string invitation(char letter) { return std::string(43, letter); }

// Builds one reader as the cloud lists it. The progress is a fraction, so 0.5 stands for 50%, and
// the same string serves as invitation id and reader key.
OrderedJson row(char letter, const char* state, double fraction, const char* email, const char* name) {
    return OrderedJson{{"invitationId", invitation(letter)}, {"readerKey", invitation(letter)}, {"state", state},
                       {"progress", fraction}, {"email", email}, {"displayName", name}};
}

// A signed-in window with the dashboard of one beta read.
class DashboardTest : public window_testing::BetaWindowTest {
protected:
    // The visible button of `in` named `name` for assistive technology, if any.
    static QPushButton* named_button(const QWidget& in, const QString& name) {
        // Visibility is judged relative to `in`, so a button counts even when the window itself
        // was never shown, as long as nothing between the two is hidden.
        for (QPushButton* button : in.findChildren<QPushButton*>())
            if (button->isVisibleTo(&in) && button->accessibleName() == name) return button;
        return nullptr;
    }
    // A signed-in window with its reader controller; `journal_row` gives the beta read its row.
    BetaDashboard& open(bool journal_row = true, bool verified = true) {
        // The order matters: the window sets `store`, the journal row is written through it, and
        // only then is the dashboard made. With `journal_row` false the beta read is on the hub
        // but unknown to the journal, which is the case the pause test needs.
        shell::MainWindow& made = signed_in_window(verified);
        if (journal_row) {
            store->save_beta_setup(QLatin1String(DOCUMENT), QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("c"));
            store->set_beta_state(QLatin1String(DOCUMENT), QStringLiteral("active"));
        }
        // The fixture keeps its own reference to the record, so tests can read the counts that the
        // page writes into it and change its extra fields before a render.
        record = author_hub::make_project(QLatin1String(DOCUMENT), QStringLiteral("Salt Road"));
        record->kind = author_hub::AuthorProjectKind::BETA;
        record->extra["beta_state"] = "active";
        BetaDashboard* page = show_dashboard(made, record);
        EXPECT_NE(page, nullptr);
        // With both timers stopped, no result is collected behind the test's back: each finish()
        // or refresh() happens where the test calls it.
        page->result_poll->stop();
        page->refresh_timer->stop();
        // The page's own first load would go to the network: a pending one stands in for it.
        page->future = pending.future();
        return *page;
    }

    // The dashboard on screen: a hidden one keeps results for its next show.
    void show_page(const BetaDashboard& page) {
        // A widget is visible only when all its ancestors are, so the window, the hub's workspace
        // page and the stack's current widget must all be set. Leaving one out makes finish() put
        // its render off.
        window->show();
        author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
        window->show_workspace_page(hub, QStringLiteral("Author"));
        hub->stack()->setCurrentWidget(hub->transient_page(author_hub::TransientSlot::BETA));
        ASSERT_TRUE(page.isVisible());
    }

    // Replaces the whole cloud result and renders directly, past the load future and finish().
    // Rows of an earlier call are gone afterwards, and the pending load stays pending.
    void with_cloud(BetaDashboard& page, OrderedJson rows) {
        page.cloud = OrderedJson{{"betaProgress", std::move(rows)}};
        page.render();
    }

    template <class W>
    static std::vector<W*> all(const QWidget& page) {
        std::vector<W*> found;
        for (W* child : page.findChildren<W*>())
            if (!child->isHidden() || child->parentWidget()->isVisible()) found.push_back(child);
        return found;
    }
    // Finds a button by the text it shows, unlike named_button, which goes by the accessible name.
    // With several matches the first in child order is returned, as for the "Invite" buttons of
    // the contact list.
    static QPushButton* button_named(const BetaDashboard& page, const QString& text) {
        for (QPushButton* button : page.findChildren<QPushButton*>())
            if (button->text() == text && button->isVisibleTo(const_cast<BetaDashboard*>(&page))) return button;
        return nullptr;
    }
    // The whole label text must match, so a count line is checked with all its numbers at once.
    static bool shows(const BetaDashboard& page, const QString& text) {
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(const_cast<BetaDashboard*>(&page))) return true;
        return false;
    }

    // Shared with the page and, in one test, compared with a second record of the same document.
    author_hub::ProjectPtr record;
    // Stands for the page's load. It stays unfinished until a test calls start(), adds a result or
    // an exception, and calls finish(), in that order; until then the page behaves as if it were
    // still loading.
    QPromise<CloudDashboard> pending;
};

TEST_F(DashboardTest, OpensOnTheHubAsTheBetaPageAndReplacesThePreviousOne) {
    BetaDashboard& first = open();
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    auto* area = qobject_cast<QScrollArea*>(hub->transient_page(author_hub::TransientSlot::BETA));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), &first);
    EXPECT_EQ(hub->stack()->currentWidget(), area);
    EXPECT_TRUE(hub->nav_buttons()[author_hub::AuthorHub::PAGE_BETAS]->isChecked());
    EXPECT_EQ(first.minimumSizeHint().width(), 600);
    // A QPointer turns null when its widget is deleted, so it can be asked about the old page
    // after that page is gone, where the reference `first` could not.
    const QPointer<BetaDashboard> old = &first;
    registry.get<author_hub::BetaHubHooks>().show_beta_of(*window, QLatin1String(DOCUMENT));
    // Runs pending deleteLater() calls, so the check below sees the old page already destroyed and
    // not merely replaced in its slot.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(DashboardTest, ReaderProgressListsTwoRowsAndCountsTheRest) {
    BetaDashboard& page = open();
    // A single reader fits on the card, so its button carries no count. With three readers below,
    // the same button says how many there are in all.
    with_cloud(page, {row('a', "claimed", 0.5, "a@example.com", "Ada")});
    EXPECT_NE(button_named(page, QStringLiteral("Manage Readers")), nullptr);
    // The two fractions are chosen for their rounding: 0.125 is 12.5% and gives 12, 0.135 is 13.5%
    // and gives 14. Rounding halves up would show 13 for the first.
    with_cloud(page, {row('a', "claimed", 0.125, "a@example.com", "Ada"), row('b', "claimed", 0.135, "b@example.com", "Bo"),
                      row('c', "claimed", 0.9, "c@example.com", "Cy")});
    EXPECT_NE(button_named(page, QStringLiteral("Manage Readers (3)")), nullptr);
    int manage = 0;
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->isVisibleTo(&page) && button->accessibleName().startsWith(QStringLiteral("Manage "))) ++manage;
    // Three readers but two row buttons: the third is left out of the card's rows and only
    // counted.
    EXPECT_EQ(manage, 2);
    EXPECT_TRUE(shows(page, QStringLiteral("12%")));
    EXPECT_TRUE(shows(page, QStringLiteral("14%")));
    // All three rows are claimed and have progress, so each counts as invited, as accepted and as
    // reading.
    EXPECT_TRUE(shows(page, QStringLiteral("3 invited · 3 accepted · 0 declined · 3 reading · 0 finished · 0 comments")));
    with_cloud(page, OrderedJson::array());
    EXPECT_TRUE(shows(page, QStringLiteral("No readers invited yet. Reader activity will appear once they begin reading.")));
}

TEST_F(DashboardTest, HalvesRoundToEvenAndTheContactListHasItsHeights) {
    const struct {
        double progress;
        int whole;
    } rounding[] = {{12.5, 12}, {13.5, 14}, {0.4, 0}, {99.5, 100}};
    // A half goes to the even neighbour: 12.5 to 12, 13.5 to 14 and 99.5 to 100. Only 12.5 tells
    // this rule apart from rounding halves up.
    for (const auto& c : rounding) EXPECT_EQ(BetaDashboard::whole_percent(c.progress), c.whole) << c.progress;
    const struct {
        int count;
        bool expanded;
        int height;
    } heights[] = {{0, false, 28}, {1, false, 48}, {2, false, 96}, {5, false, 96}, {5, true, 240}, {12, true, 384}};
    // Each contact takes 48 pixels. Collapsed, the list stops at two rows, so five contacts give
    // 96; expanded, five give 5 * 48 = 240, while twelve would need 576 and are held at 384.
    // Without contacts 28 pixels remain for the sentence.
    for (const auto& c : heights)
        EXPECT_EQ(BetaDashboard::contact_list_height(c.count, c.expanded), c.height) << c.count;
}

TEST_F(DashboardTest, ContactsMatchInvitationsWithoutRegardToCase) {
    BetaDashboard& page = open();
    // Each contact is named after the first two letters of its address: "ad", "bo" and "cy". These
    // differ from the cloud's "Ada", so a check can tell which name a button uses.
    for (const char* email : {"ada@example.com", "bo@example.com", "cy@example.com"})
        store->add_reader(QLatin1String(email), QString::fromLatin1(email).left(2));
    with_cloud(page, {row('a', "pending", 0, "ADA@Example.com", "Ada")});
    QPushButton* invited = button_named(page, QStringLiteral("Invited"));
    ASSERT_NE(invited, nullptr);
    EXPECT_FALSE(invited->isEnabled());
    // The button takes the contact's own name "ad", not the invitation's "Ada": the match lends
    // the row its state, not its name.
    EXPECT_EQ(invited->accessibleName(), QStringLiteral("Invited ad"));
    EXPECT_FALSE(invited->property("readerId").toString().isEmpty());
    QPushButton* invite = button_named(page, QStringLiteral("Invite"));
    ASSERT_NE(invite, nullptr);
    EXPECT_TRUE(invite->isEnabled());
    // Collapsed, the list has room for two of the three contacts, so the button offers the rest
    // and gives the full count.
    EXPECT_NE(button_named(page, QStringLiteral("View all (3)")), nullptr);
    page.show_contacts();
    EXPECT_NE(button_named(page, QStringLiteral("Show fewer")), nullptr);
    // Three contacts at 48 pixels each, now that the list is expanded: 3 * 48 = 144.
    EXPECT_EQ(page.contact_scroll->height(), 144);
}

TEST_F(DashboardTest, TheLayoutFollowsTheWidth) {
    BetaDashboard& page = open();
    // Out of its scroll area, which would fit it to its own width.
    auto* area = qobject_cast<QScrollArea*>(author_hub::bridge(*window)->hub->transient_page(author_hub::TransientSlot::BETA));
    // takeWidget() hands the page over to the caller, so this pointer must delete it. It lives to
    // the end of the test, as `page` refers to the same widget.
    std::unique_ptr<QWidget> owned(area->takeWidget());
    // Each limit is tried one pixel below and exactly on it: the form goes into one row from 900,
    // and the page has two columns from 740.
    const struct {
        int width;
        bool form_in_one_row;
        bool two_columns;
    } cases[] = {{899, false, true}, {900, true, true}, {739, false, false}, {740, false, true}};
    for (const auto& c : cases) {
        page.resize(c.width, 900);
        ASSERT_EQ(page.width(), c.width);
        // Taken out of its area, the page is a hidden window of its own, and Qt puts off the
        // resize event of a hidden widget. Sending one by hand makes the page lay itself out for
        // the new width now.
        QResizeEvent resized(page.size(), QSize());
        QCoreApplication::sendEvent(&page, &resized);
        auto* form = static_cast<QGridLayout*>(page.form_host->layout());
        int row = 0, column = 0, span = 0;
        // Only the column matters here, so both spans go into one variable nobody reads. The add
        // button in column 2 means that it stands beside the fields and not below them.
        form->getItemPosition(form->indexOf(page.add_button.data()), &row, &column, &span, &span);
        EXPECT_EQ(column == 2, c.form_in_one_row) << c.width;
        auto* columns = static_cast<QGridLayout*>(page.columns_host->layout());
        columns->getItemPosition(columns->indexOf(page.right_column.data()), &row, &column, &span, &span);
        EXPECT_EQ(column == 1, c.two_columns) << c.width;
        auto* metrics = static_cast<QGridLayout*>(page.metrics_host->layout());
        // The last metric card tells how the cards wrap: it stays in row 0 while the page has two
        // columns and drops to row 1 below 740.
        metrics->getItemPosition(metrics->indexOf(page.metric_cards.back().data()), &row, &column, &span, &span);
        EXPECT_EQ(row, c.two_columns ? 0 : 1) << c.width;
    }
}

TEST_F(DashboardTest, TypedTextsAndConfirmedInvitationsSurviveRenders) {
    BetaDashboard& page = open();
    page.name_field->setText(QStringLiteral("Rae"));
    page.email_field->setText(QStringLiteral("rae@exa"));
    // Stands for an invitation that was confirmed here but that no cloud result lists yet. The key
    // is the address in lower case.
    page.confirmed_invites[QStringLiteral("rae@example.com")] =
        OrderedJson{{"readerKey", "confirmed:rae@example.com"}, {"email", "rae@example.com"}, {"displayName", "Rae"},
                    {"state", "pending"}, {"progress", 0}};
    page.render();
    EXPECT_EQ(page.name_field->text(), QStringLiteral("Rae"));
    // A half-typed address must come through as it is: a render is no moment to check or tidy what
    // the user is still typing.
    EXPECT_EQ(page.email_field->text(), QStringLiteral("rae@exa"));
    ASSERT_EQ(page.data.readers.size(), 1u);
    EXPECT_EQ(page.data.readers[0]["status"], "Invited");
    // The cloud now names the address as removed, and that outranks the confirmed invitation.
    // Without this rule a removed reader would come back with each render.
    page.cloud = OrderedJson{{"betaProgress", OrderedJson::array()}, {"removedEmails", {"rae@example.com"}}};
    page.render();
    EXPECT_TRUE(page.data.readers.empty());
}

TEST_F(DashboardTest, AddingAReaderSaysWhatIsMissingOrRefused) {
    BetaDashboard& page = open();
    store->add_reader(QStringLiteral("bo@example.com"), QStringLiteral("Bo"));
    const struct {
        const char *name, *email, *line;
    } cases[] = {{"", "x@example.com", "Reader Name is required."},
                 {"Ann", " ", "Email Address is required."},
                 {"Ann", "not-an-address", "Enter a valid reader email address"},
                 {"Bob", "BO@example.com", "A reader with this email address is already in your reader list"}};
    // The name is checked before the address, and an address of blanks counts as missing, not as
    // malformed. Each case has one thing wrong, so its line can come from that check alone.
    for (const auto& c : cases) {
        page.name_field->setText(QLatin1String(c.name));
        page.email_field->setText(QLatin1String(c.email));
        page.add_reader_contact();
        EXPECT_EQ(page.contact_line->text(), QLatin1String(c.line)) << c.email;
    }
    page.name_field->setText(QStringLiteral("Ann"));
    page.email_field->setText(QStringLiteral("Ann@Example.com"));
    page.add_reader_contact();
    EXPECT_TRUE(page.contact_line->isVisibleTo(&page));
    EXPECT_EQ(page.contact_line->text(), QStringLiteral("Reader added"));
    EXPECT_TRUE(page.name_field->text().isEmpty());
    EXPECT_EQ(store->readers().front().email.value_or(QString()), QStringLiteral("ann@example.com"));
    // A later action's outcome takes the success line's place, also after the page renders again.
    page.operation_message = QStringLiteral("Invitation sent.");
    // The successful add emptied both fields, so this second one fails on the missing name. It
    // must also clear the operation message, or two outcomes would stand on the page together.
    page.add_reader_contact();
    EXPECT_EQ(page.contact_line->text(), QStringLiteral("Reader Name is required."));
    EXPECT_TRUE(page.operation_message.isEmpty());
    EXPECT_FALSE(page.operation_line->isVisibleTo(&page));
    page.render();
    EXPECT_FALSE(page.contact_line->isVisibleTo(&page)) << "\"Reader added\" does not come back";
}

TEST_F(DashboardTest, RefreshWhileALoadIsPendingStartsNoSecondLoadAndASendWaitsForIt) {
    BetaDashboard& page = open();
    window->show();
    // A load is already in the page's slot, so refresh() must leave it there. A second one would
    // replace it and the result added below would never be collected.
    page.refresh();
    ASSERT_TRUE(page.future.has_value());
    EXPECT_FALSE(page.future->isFinished());
    // While the load runs, send() only sets a flag and tells the user what it waits for. The send
    // goes on in the finish() that collects the load, so it works with the current list of
    // readers.
    page.send();
    EXPECT_TRUE(page.send_requested);
    EXPECT_EQ(page.sync_line->text(), QStringLiteral("Checking current beta readers before sending the update…"));
    // The load has no result yet, so finish() must leave both the future and the waiting send
    // alone.
    page.finish();
    EXPECT_TRUE(page.future.has_value());
    // The load lists a declined and a paused reader only: nobody to send to.
    pending.start();
    pending.addResult(OrderedJson{{"betaProgress", {row('a', "declined", 0, "a@example.com", "Ada")}}});
    pending.finish();
    // The kept load is the pending one: its result is what the page collects.
    EXPECT_TRUE(page.future->isFinished());
    // Collects the load and goes on with the waiting send. The only reader has declined, so it
    // ends in a message box, and the flag is cleared so that a later load does not send.
    page.finish();
    EXPECT_FALSE(page.send_requested);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].title, QStringLiteral("Send Updated Manuscript"));
    // Readers exist, but none can receive it: the box says who and why.
    EXPECT_EQ(prompts->shown[0].text,
              QStringLiteral("No reader can receive this update: Ada (declined). Resume or invite a reader first."));
}

TEST_F(DashboardTest, TheHubsRecordFollowsEachLoadSoTheBetaReadingCardAgrees) {
    BetaDashboard& page = open();
    // A load of the hub replaced the record the page opened with.
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    // Same document id but another object, so the page's own record and the hub's are now two
    // records to keep in step.
    const author_hub::ProjectPtr reloaded = author_hub::make_project(QLatin1String(DOCUMENT), QStringLiteral("Salt Road"));
    reloaded->kind = author_hub::AuthorProjectKind::BETA;
    reloaded->extra["beta_state"] = "active";
    hub->projects() = {reloaded};
    pending.start();
    pending.addResult(OrderedJson{{"betaProgress", {row('a', "claimed", 0.5, "a@example.com", "Ada"),
                                                    row('b', "declined", 0, "b@example.com", "Bo"),
                                                    row('c', "pending", 0, "c@example.com", "Cy")}}});
    pending.finish();
    page.finish();
    // Both records must have been updated: the one the page opened with and the one the hub now
    // lists. Updating only the first would leave the hub showing old numbers.
    for (const author_hub::ProjectPtr& each : {record, reloaded}) {
        EXPECT_EQ(invited_count(*each), 3);
        // Only the claimed invitation counts as accepted. The declined and the pending one add to
        // the 3 invited but not to this count.
        EXPECT_EQ(accepted_count(*each), 1);
        EXPECT_EQ(beta_status(*each), QStringLiteral("Active"));
        ASSERT_EQ(each->extra["invitations"].size(), 3u);
        EXPECT_EQ(each->extra["invitations"][1]["state"], "declined");
        EXPECT_EQ(each->extra["invitations"][2]["email"], "c@example.com");
    }
}

TEST(SendSummary, SaysWhatTheSendDidAndWhomItSkipped) {
    const std::map<QString, QString> names{{QStringLiteral("ada@example.com"), QStringLiteral("Ada")},
                                           {QStringLiteral("bo@example.com"), QStringLiteral("Bo")}};
    const OrderedJson reached{{"email", "ada@example.com"}, {"readerId", "r-1"}, {"queued", true}};
    // Queued with an error means saved for a later try. The summary takes the "Saved for retry."
    // start off the error and puts the remaining reason after the reader's name.
    const OrderedJson waiting{{"email", "BO@example.com"}, {"readerId", "r-2"}, {"queued", true},
                              {"error", "Saved for retry. The service is down."}};
    // An error without the queued mark means the send was refused for good. No name is known for
    // this address, so the summary shows the address itself.
    const OrderedJson refused{{"email", "cy@example.com"}, {"error", "Enter a valid reader email."}};
    const OrderedJson also{{"email", "bo@example.com"}, {"readerId", "r-2"}, {"queued", true}};
    const struct {
        std::vector<OrderedJson> results;
        QStringList skipped;
        const char* text;
    } cases[] = {
        {{reached}, {}, "Manuscript sent to 1 reader: Ada."},
        {{reached, also}, {QStringLiteral("Di (declined)")}, "Manuscript sent to 2 readers: Ada, Bo. Skipped: Di (declined)."},
        {{waiting},
         {QStringLiteral("Di (declined)"), QStringLiteral("Ed (deliveries paused)")},
         "The manuscript was not sent. Saved for retry: Bo — The service is down. Evrelle sends it again by itself. "
         "Skipped: Di (declined), Ed (deliveries paused)."},
        {{reached, refused}, {}, "Manuscript sent to 1 reader: Ada. Not sent: cy@example.com (Enter a valid reader email.)."},
    };
    // When nobody was reached, the text opens with "The manuscript was not sent."; otherwise it
    // opens with the count and the names. Retries, refusals and skipped readers follow only where
    // there are some.
    for (const auto& c : cases) EXPECT_EQ(send_summary(c.results, names, c.skipped), QString::fromUtf8(c.text)) << c.text;
}

// The service stops while a reader is invited: both cards show the queued invitation alike, and a
// send refused for want of the service takes away the line of the earlier send.
TEST_F(DashboardTest, AnInvitationSavedForRetryReadsTheSameInBothCards) {
    BetaDashboard& page = open();
    show_page(page);
    const QString cy = store->add_reader(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
    // Puts finished work into the page's invitation slot, so finish() takes it as if the service
    // had just answered. The load in the other slot stays pending meanwhile.
    page.invite_future = ready(std::vector<OrderedJson>{OrderedJson{{"email", "cy@example.com"},
                                                                    {"readerId", cy.toStdString()},
                                                                    {"queued", true},
                                                                    {"error", "Saved for retry. The service is down."}}});
    page.finish();
    ASSERT_EQ(page.data.readers.size(), 1u);
    // The cloud lists no reader here, so this row comes from the invitation's own result. The same
    // status must reach the contact list's entry, checked below.
    EXPECT_EQ(page.data.readers[0]["status"], SAVED_FOR_RETRY);
    ASSERT_EQ(page.contact_scroll->entries().size(), 1u);
    EXPECT_EQ(page.contact_scroll->entries()[0].status, QString::fromUtf8(SAVED_FOR_RETRY));
    EXPECT_TRUE(page.contact_scroll->entries()[0].invited);

    // Sent once the service is back: an ordinary invited reader.
    page.invite_future = ready(std::vector<OrderedJson>{OrderedJson{{"email", "cy@example.com"},
                                                                    {"readerId", cy.toStdString()},
                                                                    {"queued", true},
                                                                    {"invitationId", invitation('c')}}});
    // The second result for the same address has an invitation id and no error, so it replaces the
    // retry state and does not add a second row.
    page.finish();
    EXPECT_EQ(page.data.readers[0]["status"], "Invited");
    // The record's count is raised as well, so the hub can show the invitation before a load
    // confirms it.
    EXPECT_EQ(member(record->extra, "invited_count"), 1);

    page.operation_message = QStringLiteral("Manuscript sent to 1 reader.");
    page.render();
    // The load is still pending, so this send waits for it and is decided by the failure put into
    // the load below.
    page.send();
    pending.start();
    // The future carries the exception to the page, where finish() must catch it and turn it into
    // a line on the page instead of letting it escape.
    pending.setException(std::make_exception_ptr(Error("The service is down.")));
    pending.finish();
    page.finish();
    // "Manuscript sent to 1 reader." belongs to an earlier send. Left standing, it would
    // contradict the line that says this one could not go ahead.
    EXPECT_TRUE(page.operation_message.isEmpty());
    EXPECT_TRUE(page.operation_line->isHidden());
    EXPECT_TRUE(page.sync_line->text().startsWith(QStringLiteral("Could not confirm current invitations.")));
}

TEST_F(DashboardTest, FinishedInvitationWorkTellsItsOutcome) {
    BetaDashboard& page = open();
    show_page(page);
    with_cloud(page, {row('a', "pending", 0, "ada@example.com", "Ada"), row('b', "pending", 0, "bo@example.com", "Bo")});
    // Hands over one batch of finished results, lets the page collect it and returns the line it
    // shows. The calls build on each other: a reader removed by one is still gone in the next.
    const auto collect = [&](std::vector<OrderedJson> results) {
        page.invite_future = ready(std::move(results));
        page.finish();
        return page.operation_line->text();
    };
    EXPECT_EQ(collect({OrderedJson{{"email", "bo@example.com"}, {"action", "resend"}}}), QStringLiteral("Invitation resent."));
    EXPECT_EQ(page.data.readers.size(), 2u);
    EXPECT_EQ(collect({OrderedJson{{"email", "BO@example.com"}, {"action", "remove"}}}), QStringLiteral("Reader removed."));
    ASSERT_EQ(page.data.readers.size(), 1u);
    // Failed results are listed one by one, each with its address and its own error, and joined by
    // a dot.
    EXPECT_EQ(collect({OrderedJson{{"email", "x@example.com"}, {"error", "Refused"}},
                       OrderedJson{{"email", "y@example.com"}, {"error", "Saved for retry. Offline"}}}),
              QStringLiteral("x@example.com: Refused · y@example.com: Saved for retry. Offline"));
    // Two successes get the plural sentence, the single one below gets the singular.
    EXPECT_EQ(collect({OrderedJson{{"email", "sol@example.com"}, {"readerId", "r-2"}, {"queued", true}},
                       OrderedJson{{"email", "tam@example.com"}, {"readerId", "r-3"}, {"queued", true}}}),
              QStringLiteral("Invitations sent. Each manuscript becomes available automatically when its reader accepts."));
    EXPECT_EQ(collect({OrderedJson{{"email", "rae@example.com"}, {"readerId", "r-1"}, {"queued", true}}}),
              QStringLiteral("Invitation sent. The manuscript becomes available automatically when the reader accepts."));
    // The text is kept in a member as well as in the label, because a render sets the line anew:
    // without it the outcome would vanish with the next render.
    EXPECT_EQ(page.operation_message, page.operation_line->text());
    page.render();
    EXPECT_EQ(page.operation_line->text(), page.operation_message);
    // The cloud rows still list only the first readers, so Rae can be here only through her
    // confirmed invitation.
    bool confirmed = false;
    for (const OrderedJson& reader : page.data.readers)
        confirmed = confirmed || (reader["email"] == "rae@example.com" && reader["status"] == "Invited");
    EXPECT_TRUE(confirmed);
    // finish() must empty the slot, or the same results would be applied and reported again.
    EXPECT_FALSE(page.invite_future.has_value());
}

TEST_F(DashboardTest, MenusOfferWhatTheRowAllows) {
    BetaDashboard& page = open();
    // The four rows differ in what a menu goes by: an invitation id allows resend and remove, a
    // reader id allows pausing, and the paused mark turns pausing into resuming. The last row has
    // neither id and keeps only "View Feedback".
    const OrderedJson invited{{"status", "Invited"}, {"readerId", "r-1"}, {"invitationId", invitation('a')}};
    const OrderedJson reading{{"status", "Reading"}, {"readerId", "r-1"}};
    const OrderedJson paused{{"status", "Paused"}, {"readerId", "r-1"}, {"paused", true}};
    const OrderedJson cloud_only{{"status", "Accepted"}};
    EXPECT_EQ(page.reader_menu_entries(invited),
              QStringList({"View Feedback", "Resend invitation", "Remove invitation"}));
    EXPECT_EQ(page.reader_menu_entries(reading), QStringList({"View Feedback", "Pause deliveries"}));
    EXPECT_EQ(page.reader_menu_entries(paused), QStringList({"View Feedback", "Resume deliveries"}));
    EXPECT_EQ(page.reader_menu_entries(cloud_only), QStringList({"View Feedback"}));
    // The small menu is the reader menu with "Account & Invitations" added at its end.
    EXPECT_EQ(page.small_menu_entries(cloud_only), QStringList({"View Feedback", "Account & Invitations"}));
    EXPECT_EQ(page.small_menu_entries(OrderedJson{{"status", "Invited"}, {"invitationId", invitation('a')}}),
              QStringList({"View Feedback", "Resend invitation", "Remove invitation", "Account & Invitations"}));
    // A row without an invitation id does nothing on resend or remove.
    page.invitation_action(OrderedJson{{"status", "Invited"}}, QStringLiteral("remove"));
    EXPECT_FALSE(page.invite_future.has_value());
}

TEST_F(DashboardTest, TheMainActionOfARowTakesTheFirstThatApplies) {
    int deliveries = 0, inboxes = 0;
    reader::ReaderScreens& screens = registry.edit<reader::ReaderScreens>();
    // Counters take the place of the real screens, so the test can tell which one an action opened
    // without showing it.
    screens.deliveries = [&deliveries](reader::ReaderController&) { ++deliveries; };
    screens.show_notifications = [&inboxes](reader::ReaderController&, const QString&) { ++inboxes; };
    BetaDashboard& page = open();
    page.data.final_reviews = {OrderedJson{{"invitationId", invitation('a')}, {"readerName", "Ada"}}};
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    // This row has both a delivery issue and a waiting final review. The review comes first, so
    // its page opens and the deliveries screen is not called.
    page.reader_action(OrderedJson{{"status", "Delivery Issue"}, {"invitationId", invitation('a')}});
    EXPECT_NE(hub->transient_page(author_hub::TransientSlot::BETA_FINAL_REVIEW), nullptr);
    EXPECT_EQ(deliveries, 0);
    // The same status with an invitation that has no final review: now the delivery issue decides.
    page.reader_action(OrderedJson{{"status", "Delivery Issue"}, {"invitationId", invitation('b')}});
    EXPECT_EQ(deliveries, 1);
    // Neither a review nor a delivery issue applies, so each of the two goes to the notifications,
    // which makes 2.
    for (const char* status : {"Reading", "Finished"}) page.reader_action(OrderedJson{{"status", status}});
    EXPECT_EQ(inboxes, 2);
}

// The small menu shows "Account & Invitations" with its ampersand, not as a shortcut mark, and
// choosing it opens the account.
TEST_F(DashboardTest, TheSmallMenuShowsItsAmpersandAndLeadsToTheAccount) {
    count_account_dialogs();
    BetaDashboard& page = open();
    QStringList shown;
    // Set before the action because the open menu runs its own event loop and reader_action does
    // not return until it ends. The timer fires inside that loop and answers the menu.
    QTimer::singleShot(0, [&shown] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions()) shown << entry->text();
        // The account entry is the last one. Making it active and sending Return chooses it as a
        // keyboard user would, which also ends the menu.
        menu->setActiveAction(menu->actions().back());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
    });
    page.reader_action(OrderedJson{{"status", "Accepted"}, {"readerId", "r-1"}});
    // In a menu a single "&" marks the next character as a shortcut, and a doubled one shows as
    // "&". The pause entry is there because the row has a reader id and the beta read has a
    // journal row.
    EXPECT_EQ(shown, QStringList({"View Feedback", "Pause deliveries", "Account && Invitations"}));
    EXPECT_EQ(account_dialogs, 1);
}

// All Beta Readers lists the readers the progress card leaves out: an invitation there is removed
// from its own menu, and the outcome shows on that page.
TEST_F(DashboardTest, AnInvitationIsRemovedFromAllBetaReadersWhichShowsTheOutcome) {
    BetaDashboard& page = open();
    show_page(page);
    with_cloud(page, {row('d', "pending", 0, "dan@example.com", "Dan")});
    page.expand_readers();
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    QWidget* readers = hub->transient_page(author_hub::TransientSlot::BETA_READERS);
    hub->stack()->setCurrentWidget(readers);
    // The dashboard itself is no longer the stack's current widget here. The page must know that
    // All Beta Readers is showing, so that it renders there and does not put the outcome off.
    ASSERT_TRUE(page.readers_shown());
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->text() == QStringLiteral("Remove invitation")) entry->trigger();
        // Without this a missing entry would leave the menu open and the test waiting in its loop
        // for good.
        if (menu->isVisible()) menu->close();  // no such entry
    });
    page.reader_action(page.data.readers.at(0));
    ASSERT_TRUE(page.invite_future.has_value());
    // This removal is real work and not a prepared future, hence the long limit. finish() is
    // called only when the result is there.
    ASSERT_TRUE(testing::wait_until([&] { return page.invite_future->isFinished(); }, 20000));
    page.finish();
    const QString outcome = page.operation_line->text();
    // The wording depends on what the service answers, so the test asks only for some outcome and
    // then for the same text on the other page.
    EXPECT_FALSE(outcome.isEmpty());
    QStringList shown;
    // The page is fetched from its slot again, since a redraw may have put a new widget there.
    readers = hub->transient_page(author_hub::TransientSlot::BETA_READERS);
    for (const QLabel* label : readers->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(outcome)) << shown.join(u'|').toStdString();
}

// Pressed through assistive technology, a reader's menu opens at its "Manage" button, not at a
// pointer far away, and its entries are there to be read and pressed.
TEST_F(DashboardTest, AReaderMenuPressedByAssistiveTechnologyOpensAtItsButton) {
    int inboxes = 0;
    registry.edit<reader::ReaderScreens>().show_notifications = [&inboxes](reader::ReaderController&, const QString&) {
        ++inboxes;
    };
    BetaDashboard& page = open();
    show_page(page);
    with_cloud(page, {row('a', "claimed", 0.5, "a@example.com", "Ada")});
    QPushButton* manage = named_button(page, QStringLiteral("Manage Ada"));
    ASSERT_NE(manage, nullptr);
    // Puts the pointer at the window's corner, so a menu that opened at the pointer would fail the
    // position checks below.
    QCursor::setPos(manage->window()->mapToGlobal(QPoint(0, 0)));
    QRect menu_at;
    QStringList names;
    // The press may open the menu a moment later: the answer waits for it.
    const evrelle::testing::MenuAnswers answer([&](QMenu& menu) {
        // Only the first menu is answered. A later call would overwrite the position and press an
        // entry again.
        if (!names.isEmpty()) return;
        menu_at = menu.geometry();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_NE(face, nullptr);
        // Reads the names through the accessibility interface, as a screen reader would, and not
        // from the actions.
        for (int index = 0; index < face->childCount(); ++index) names << face->child(index)->text(QAccessible::Name);
        ASSERT_GT(face->childCount(), 0);
        ASSERT_NE(face->child(0)->actionInterface(), nullptr);
        face->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    QAccessible::queryAccessibleInterface(manage)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return !names.isEmpty(); }, 5000));
    EXPECT_EQ(names.value(0), QStringLiteral("View Feedback"));
    // Below its button (or above, where the screen ends), sharing its columns.
    const QRect button(manage->mapToGlobal(QPoint(0, 0)), manage->size());
    // Allows two pixels either way, as QRect::bottom() is the last row inside the button and not
    // the first one below it. Either the menu's top meets the button's bottom, or its bottom meets
    // the button's top.
    EXPECT_TRUE(qAbs(menu_at.top() - button.bottom()) <= 2 || qAbs(menu_at.bottom() - button.top()) <= 2)
        << menu_at.top() << " " << button.bottom();
    EXPECT_TRUE(menu_at.left() <= button.right() && menu_at.right() >= button.left());
    // Ada has accepted, so the pressed first entry, "View Feedback", leads to the notifications.
    EXPECT_TRUE(evrelle::testing::wait_until([&] { return inboxes == 1; }, 5000));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// For a reader who has not accepted, the menu's "View Feedback" opens the reader's options: that
// second menu opens under the same button too, and both are named after it.
TEST_F(DashboardTest, TheOptionsAReaderMenuLeadsToOpenUnderTheSameButton) {
    BetaDashboard& page = open();
    show_page(page);
    with_cloud(page, {row('a', "pending", 0, "a@example.com", "Ada")});
    QPushButton* manage = named_button(page, QStringLiteral("Manage Ada"));
    ASSERT_NE(manage, nullptr);
    QCursor::setPos(manage->window()->mapToGlobal(QPoint(0, 0)));
    struct Seen {
        QRect at;
        QString name;
        QStringList entries;
    };
    std::vector<Seen> seen;
    const evrelle::testing::MenuAnswers answer([&](QMenu& menu) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&menu);
        Seen one{menu.geometry(), face->text(QAccessible::Name), {}};
        for (int index = 0; index < face->childCount(); ++index) one.entries << face->child(index)->text(QAccessible::Name);
        seen.push_back(one);
        // The first menu is answered by pressing its first entry, which leads to the second. The
        // second is only recorded and closed, so nothing in it is carried out.
        if (seen.size() == 1) face->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else menu.close();
    });
    QAccessible::queryAccessibleInterface(manage)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Two menus must have been seen and none may still be open: the second opens only after the
    // first was answered.
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return seen.size() == 2 && !QApplication::activePopupWidget(); }, 5000));
    EXPECT_EQ(seen[0].entries.value(0), QStringLiteral("View Feedback"));
    EXPECT_TRUE(seen[1].entries.contains(QStringLiteral("Account & Invitations"))) << seen[1].entries.join(u'|').toStdString();
    const QRect button(manage->mapToGlobal(QPoint(0, 0)), manage->size());
    for (const Seen& menu : seen) {
        // Both menus take the button's accessible name, so a screen reader says whose menu it is
        // even for the second, which was not opened by the button directly.
        EXPECT_EQ(menu.name, QStringLiteral("Manage Ada"));
        EXPECT_TRUE(qAbs(menu.at.top() - button.bottom()) <= 2 || qAbs(menu.at.bottom() - button.top()) <= 2)
            << menu.at.top() << " " << button.bottom();
        EXPECT_TRUE(menu.at.left() <= button.right() && menu.at.right() >= button.left());
    }
}

// Pressed through assistive technology with the pointer far away, the Reader List's options button
// and the reader's button on All Beta Readers, named for the reader, each open the reader's one
// full menu under the button.
TEST_F(DashboardTest, ReaderButtonsPressedByAssistiveTechnologyOpenTheFullMenuAtTheButton) {
    BetaDashboard& page = open();
    show_page(page);
    // Ada is a reader of this beta read in the journal, so her row carries her reader id.
    store->pause_beta_reader(QLatin1String(DOCUMENT), store->add_reader(QStringLiteral("ada@example.com"), QStringLiteral("Ada")), false);
    with_cloud(page, {row('a', "pending", 0, "ada@example.com", "Ada")});
    ASSERT_FALSE(page.data.readers.empty());
    QStringList full = page.small_menu_entries(page.data.readers.at(0));
    // The entries come as plain text, while the menu's actions hold "&&" for an "&" to be shown.
    // Doubling it here makes the two lists comparable.
    full.replaceInStrings(QStringLiteral("&"), QStringLiteral("&&"));
    ASSERT_GT(full.size(), 1);
    QPushButton* options = nullptr;
    // The contact list may build its rows a little later from the event loop, so the button is
    // waited for.
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return (options = named_button(page, QStringLiteral("Options for Ada"))); }, 5000));
    const auto check = [&](QPushButton* button) {
        // The window is larger than the screen: it moves so the button is well inside the screen,
        // where nothing pushes its menu away.
        ASSERT_TRUE(evrelle::testing::wait_until([&] {
            // How far the button is from the point (200, 200). Moving the window back by this much
            // brings it there, and the loop repeats until nothing is left to correct.
            const QPoint off = button->mapToGlobal(QPoint(0, 0)) - QPoint(200, 200);
            if (!off.isNull()) window->move(window->pos() - off);  // again while the new page lays out
            return off.isNull();
        }, 5000));
        // Far from the button at (200, 200), so a menu at the pointer could not pass the checks
        // below.
        QCursor::setPos(QPoint(700, 700));
        QRect menu_at;
        QStringList shown;
        const evrelle::testing::MenuAnswers answer([&](QMenu& menu) {
            menu_at = menu.geometry();
            for (QAction* entry : menu.actions()) shown << entry->text();
            // Closed without a choice: the check is about place and entries, and an action would
            // change the page for the second check.
            menu.close();
        });
        QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(evrelle::testing::wait_until([&] { return !shown.isEmpty(); }, 5000));
        EXPECT_EQ(shown, full);
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(qAbs(menu_at.top() - at.bottom()) <= 2 || qAbs(menu_at.bottom() - at.top()) <= 2)
            << menu_at.top() << " " << at.bottom();
        EXPECT_TRUE(menu_at.left() <= at.right() && menu_at.right() >= at.left());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    };
    {
        SCOPED_TRACE("Reader List");
        check(options);
    }
    page.expand_readers();
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    QWidget* readers = hub->transient_page(author_hub::TransientSlot::BETA_READERS);
    hub->stack()->setCurrentWidget(readers);
    QPushButton* manage = nullptr;
    ASSERT_TRUE(evrelle::testing::wait_until([&] { return (manage = named_button(*readers, QStringLiteral("Manage Ada"))); }, 5000));
    // The button shows the same text whoever the reader is, so only its accessible name tells the
    // readers apart.
    EXPECT_EQ(manage->text(), QStringLiteral("Manage / View Feedback"));
    SCOPED_TRACE("All Beta Readers");
    check(manage);
}

// Pausing or resuming on All Beta Readers redraws that page with the row's new state and the outcome.
TEST_F(DashboardTest, PausingAndResumingOnAllBetaReadersRedrawThatPage) {
    BetaDashboard& page = open();
    show_page(page);
    // Ada is a reader of this beta read in the journal, so her row carries her reader id.
    store->pause_beta_reader(QLatin1String(DOCUMENT), store->add_reader(QStringLiteral("ada@example.com"), QStringLiteral("Ada")), false);
    with_cloud(page, {row('a', "claimed", 0.5, "ada@example.com", "Ada")});
    page.expand_readers();
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    hub->stack()->setCurrentWidget(hub->transient_page(author_hub::TransientSlot::BETA_READERS));
    ASSERT_TRUE(page.readers_shown());
    // The second turn depends on the first: pause() switches the state of the row it is given, so
    // Ada must be paused before she can be resumed.
    for (const auto& [outcome, paused] : {std::pair{"Deliveries paused for Ada.", true},
                                          std::pair{"Deliveries resumed for Ada.", false}}) {
        SCOPED_TRACE(outcome);
        ASSERT_EQ(page.data.readers.size(), 1u);
        // The row is read from the page's data again in each turn, because the call before has
        // rendered new data. An old copy would still say that Ada is not paused.
        page.pause(page.data.readers.at(0));
        EXPECT_EQ(member(page.data.readers.at(0), "paused") == true, paused);
        QStringList shown;
        // Taken from the slot after the call, so the labels are those of the redrawn page.
        for (const QLabel* label : hub->transient_page(author_hub::TransientSlot::BETA_READERS)->findChildren<QLabel*>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(QLatin1String(outcome))) << shown.join(u'|').toStdString();
        // The row's line starts with "Paused · " while deliveries are paused. None may be left
        // after resuming.
        EXPECT_EQ(shown.filter(QStringLiteral("Paused · ")).size(), paused ? 1 : 0) << shown.join(u'|').toStdString();
    }
}

// A screen reader presses a menu entry without ending the menu's own loop: the entry still acts,
// and the contact menu acts on the contact's first row.
TEST_F(DashboardTest, MenuEntriesActHoweverTheyAreTriggered) {
    int deliveries = 0, inboxes = 0;
    reader::ReaderScreens& screens = registry.edit<reader::ReaderScreens>();
    screens.deliveries = [&deliveries](reader::ReaderController&) { ++deliveries; };
    screens.show_notifications = [&inboxes](reader::ReaderController&, const QString&) { ++inboxes; };
    BetaDashboard& page = open();
    // Triggers the first entry from inside the menu's loop. Unlike a click or Return, trigger()
    // does not itself close the menu, so the page must notice the choice and end the menu.
    const auto press_first = [] {
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            menu->actions().front()->trigger();
        });
    };
    press_first();
    page.reader_action(OrderedJson{{"status", "Accepted"}, {"readerId", "r-1"}});
    EXPECT_EQ(inboxes, 1);
    // The menu must be gone although nothing but the entry's action was triggered; otherwise it
    // would still hold the input.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    page.data.final_reviews = {OrderedJson{{"invitationId", invitation('a')}, {"readerName", "Ada"}}};
    // Two rows of one reader that lead to different places: the first has a final review waiting,
    // the second a delivery issue. Which screen opens tells which row the contact menu used.
    page.data.readers = {OrderedJson{{"readerId", "r-1"}, {"invitationId", invitation('a')}, {"status", "Finished"}},
                         OrderedJson{{"readerId", "r-1"}, {"invitationId", invitation('b')}, {"status", "Delivery Issue"}}};
    press_first();
    page.contact_menu(reader::ReaderContact{QStringLiteral("r-1"), QStringLiteral("Ada"), QStringLiteral("ada@example.com")});
    EXPECT_NE(author_hub::bridge(*window)->hub->transient_page(author_hub::TransientSlot::BETA_FINAL_REVIEW), nullptr);
    EXPECT_EQ(deliveries, 0);
}

TEST_F(DashboardTest, TheControllerSeesTheDashboardOnlyWhileItShows) {
    BetaDashboard& page = open();
    // This is the hook by which the reader controller asks for the dashboard. It has to answer
    // null whenever the page exists but is not on screen.
    const auto& visible = registry.get<reader::BetaHooks>().visible_dashboard;
    EXPECT_EQ(visible(*window), nullptr);
    window->show();
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    window->show_workspace_page(hub, QStringLiteral("Author"));
    hub->stack()->setCurrentWidget(hub->transient_page(author_hub::TransientSlot::BETA));
    EXPECT_EQ(visible(*window), &page);
    // The feedback details take the dashboard's place on the hub, so the page still exists but no
    // longer counts as visible.
    page.show_feedback_details();
    EXPECT_EQ(visible(*window), nullptr);
}

TEST_F(DashboardTest, ALoadThatComesWhileThePageIsHiddenRendersOnItsNextShow) {
    BetaDashboard& page = open();
    show_page(page);
    author_hub::AuthorHub* hub = author_hub::bridge(*window)->hub;
    QWidget* beta_page = hub->transient_page(author_hub::TransientSlot::BETA);
    // Moves the hub to another page, which hides the dashboard but does not delete it: `beta_page`
    // can be made current again below.
    hub->show_page(author_hub::AuthorHub::PAGE_BETAS);
    ASSERT_FALSE(page.isVisible());
    pending.start();
    pending.addResult(OrderedJson{{"betaProgress", {row('a', "claimed", 0.5, "ada@example.com", "Ada")}},
                                  {"syncWarning", "Two readers could not be checked."}});
    pending.finish();
    // A render builds a new right column, so the same pointer after finish() proves that none took
    // place.
    const QPointer<QWidget> before = page.right_column.data();
    // The load is taken out of its slot, but its render is only noted as waiting. Both must hold:
    // a load left in the slot would block the next one, and a forgotten render would leave old
    // rows.
    page.finish();
    EXPECT_FALSE(page.future.has_value());
    EXPECT_TRUE(page.render_waiting());
    // Nothing was built for nobody to see.
    EXPECT_TRUE(page.data.readers.empty());
    EXPECT_EQ(page.right_column.data(), before.data());
    EXPECT_FALSE(shows(page, QStringLiteral("1 invited · 1 accepted · 0 declined · 1 reading · 0 finished · 0 comments")));
    EXPECT_TRUE(page.sync_line->isHidden());
    // Showing the page is all it takes: the waiting render runs on show, without another finish()
    // or load.
    hub->stack()->setCurrentWidget(beta_page);
    ASSERT_TRUE(page.isVisible());
    EXPECT_FALSE(page.render_waiting());
    ASSERT_EQ(page.data.readers.size(), 1u);
    EXPECT_TRUE(shows(page, QStringLiteral("1 invited · 1 accepted · 0 declined · 1 reading · 0 finished · 0 comments")));
    // The warning came with the load, so it too must be kept until the page shows.
    EXPECT_EQ(page.sync_line->text(), QStringLiteral("Two readers could not be checked."));
    EXPECT_FALSE(page.sync_line->isHidden());
}

TEST_F(DashboardTest, APauseOnABetaReadWithoutAJournalRowIsNeitherOfferedNorACrash) {
    BetaDashboard& page = open(false);
    const OrderedJson reader{{"status", "Accepted"}, {"readerId", "r-1"}};
    // The row has a reader id, but without a journal row there is nowhere to keep a pause, so the
    // entry is left out of both menus.
    EXPECT_EQ(page.reader_menu_entries(reader), QStringList({"View Feedback"}));
    EXPECT_EQ(page.small_menu_entries(reader), QStringList({"View Feedback", "Account & Invitations"}));
    // Calls the action directly although no menu offers it. The failure must end as a line on the
    // page and not as an escaping exception.
    page.pause(reader);
    EXPECT_TRUE(page.operation_line->isVisibleTo(&page));
    EXPECT_EQ(page.operation_line->text(), QStringLiteral("Beta project not found"));
}

TEST_F(DashboardTest, ASendWithTheAccountNotReadyNamesWhatIsMissing) {
    BetaDashboard& page = open(true, false);
    // The account is checked before anything else: a load is pending here, yet the send is not put
    // in line behind it.
    page.send();
    EXPECT_FALSE(page.send_requested);
    EXPECT_EQ(page.operation_line->text(), QStringLiteral("Verify your email address to continue."));
}

TEST_F(DashboardTest, OutsideNamesAreShownAsTyped) {
    BetaDashboard& page = open();
    with_cloud(page, {row('a', "claimed", 0.5, "a@example.com", "<b>Ada</b>")});
    QPushButton* manage = nullptr;
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->isVisibleTo(&page) && button->accessibleName().startsWith(QStringLiteral("Manage <"))) manage = button;
    ASSERT_NE(manage, nullptr);
    // An accessible name is plain text, so the name stands there exactly as typed, tags included.
    EXPECT_EQ(manage->accessibleName(), QStringLiteral("Manage <b>Ada</b>"));
    // Qt shows a tool tip that looks like markup as rich text. The raw tag must not be in it, or
    // the reader's name would be drawn in bold instead of as typed.
    EXPECT_FALSE(manage->toolTip().contains(QStringLiteral("<b>")));
}

// A PNG whose header claims `side` × `side` pixels and holds no pixel data.
QByteArray png_header(quint32 side) {
    // The length is given because the bytes are not to be read as a zero-terminated string.
    QByteArray header("\x89PNG\r\n\x1a\n", 8);
    // The type comes first in this buffer because a PNG checksum covers the type and the data but
    // not the length, which is written in front at the end.
    QByteArray chunk("IHDR");
    char size[4];
    qToBigEndian(side, size);
    chunk.append(size, 4).append(size, 4).append("\x08\x06\x00\x00\x00", 5);
    // The CRC-32 that PNG prescribes: it starts with all bits set, takes in one byte at a time and
    // is inverted at the end. A wrong sum could get the header refused as damaged before its size
    // is looked at.
    quint32 crc = 0xffffffffu;
    for (const char byte : chunk) {
        crc ^= quint8(byte);
        // The bracket is all ones when the lowest bit is set and zero otherwise, so the constant
        // is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    char length[4], sum[4];
    // The length counts the data alone: 4 bytes of width, 4 of height and 5 more make 13. The four
    // letters of the type are not included.
    qToBigEndian(quint32(13), length);
    qToBigEndian(crc ^ 0xffffffffu, sum);
    return header.append(length, 4).append(chunk).append(sum, 4);
}

TEST_F(DashboardTest, ACoverPastTheSizeLimitGivesThePlaceholder) {
    BetaDashboard& page = open();
    // The header claims 5000 × 5000 pixels in a few bytes, so the size can be judged from the
    // header alone, before any pixels are decoded.
    record->extra["cover_bytes"] = png_header(5000).toBase64().toStdString();
    page.render();
    QLabel* cover = nullptr;
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->isVisibleTo(&page) && label->accessibleName() == QStringLiteral("Cover for Salt Road")) cover = label;
    ASSERT_NE(cover, nullptr);
    // The label keeps its accessible name with either picture, so the placeholder is recognised by
    // the colour in its style.
    EXPECT_TRUE(cover->styleSheet().contains(QStringLiteral("#EEDDC3")));
}

}  // namespace
}  // namespace evrelle::beta
