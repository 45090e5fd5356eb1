// The Beta Reading page in a signed-in window over a temporary journal: the carousel and the book
// selector that each rebuild makes of the hub's records, the arrows, the reader choice and the
// roster, the invitation steps with results the test hands the page, the invite form's two
// arrangements and the beta manuscript's catalog entry.
#include "author_hub/catalog.h"
#include "author_hub/hub/author_hub.h"
#include "author_hub/hub/beta_hooks.h"
#include "beta/records/dashboard_data.h"
#include "beta/records/ordered_members.h"
#include "beta/ui/beta_dash.h"
#include "beta/ui/beta_page_card.h"
#include "beta/ui/beta_reading_page.h"
#include "beta/ui/roster.h"
#include "beta_ui/beta_window_test.h"
#include "common/digest.h"
#include "common/error.h"
#include "common/json.h"
#include "reader_integration/ui/reader_screens.h"
#include "shell/author_hub_hooks.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QListWidget>
#include <QPromise>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace evrelle::beta {
namespace {

using author_hub::AuthorProjectStatus;
using window_testing::ready;

// Pads the number with zeros to twelve digits, so page_id(7) ends in 000000000007. The same number
// gives the same id, which lets a test name a record again without keeping it.
QString page_id(int n) { return QStringLiteral("0b7a4c1e-2d3f-4a5b-8c7d-%1").arg(n, 12, 10, QLatin1Char('0')); }

// The parsed value is dereferenced at once, so extra must be valid JSON. Left out, it is an empty
// object, a beta read without counts, invitations or flags.
author_hub::ProjectPtr page_beta(int n, const QString& title, AuthorProjectStatus status, const char* extra = "{}") {
    author_hub::ProjectPtr record = author_hub::make_project(page_id(n), title);
    record->kind = author_hub::AuthorProjectKind::BETA;
    record->status = status;
    record->extra = *parse_ordered_json(extra);
    return record;
}

// The placeholder at index 0 is part of the list, so the first book or reader is at index 1.
QStringList items(const QComboBox* box) {
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    return shown;
}

// Titles come in the order in which the cards became children of the strip, and that is the order
// the tests compare. A card whose work the page can't find gives "?", so it fails a comparison
// instead of vanishing from it.
QStringList card_titles(const BetaReadingPage& page) {
    QStringList titles;
    for (const BetaBookCard* card : page.strip->findChildren<BetaBookCard*>()) {
        if (card->isHidden()) continue;  // replaced by a rebuild, deleted at the next turn
        const library::AuthorWork* work = page.work(card->project_id());
        titles << (work ? work->beta()->title : QStringLiteral("?"));
    }
    return titles;
}

class ReadingPageTest : public window_testing::BetaWindowTest {
protected:
    // A page of its own over the signed-in window's hub, built once the controller exists.
    BetaReadingPage& page_with(const author_hub::Projects& records, bool verified = true) {
        shell::MainWindow& made = signed_in_window(verified);
        hub = author_hub::bridge(made)->hub;
        // The records go in before the page is built, because the constructor already fills the
        // carousel and the selector from them. Several tests read both without calling rebuild.
        hub->projects() = records;
        // The hub owns it, as it owns its own.
        page = new BetaReadingPage(*hub);
        // With the polling stopped, a result placed in invite_future stays there until the test
        // itself calls finish_invite.
        page->invite_poll->stop();
        return *page;
    }

    // Both are null until page_with runs and then point into the window it made last. A test that
    // calls it once per case must use the newest page, not one kept from an earlier case.
    author_hub::AuthorHub* hub = nullptr;
    BetaReadingPage* page = nullptr;
};

// A read counts as archived by its status or by a "beta_state" of "archived", which is why the
// second case counts 2. A completed read keeps its card but moves last, and the selector offers
// neither it nor a draft nor one with a pending removal.
TEST_F(ReadingPageTest, RebuildListsTheBetaWorks) {
    const struct {
        const char* name;
        author_hub::Projects records;
        bool archive;
        QStringList cards;
        QStringList offered;
        const char* toggle;  // empty: hidden
        const char* empty;   // empty: hidden
        // The strip's minimum width: 210 for each card and 6 between two. Two cards need 210 + 6 +
        // 210 = 426, five need 5 × 210 + 4 × 6 = 1074, and none need 0.
        int strip;
    } cases[] = {
        {"no beta", {}, false, {}, {"Select beta-read book"}, "", "No active beta reads yet", 0},
        {"two archived",
         {page_beta(1, "Old One", AuthorProjectStatus::ARCHIVED), page_beta(2, "Old Two", AuthorProjectStatus::ACTIVE_BETA, R"({"beta_state": "archived"})")},
         false, {}, {"Select beta-read book"}, "View Archived (2) →", "You don’t currently have an active beta read.", 0},
        {"two archived shown",
         {page_beta(1, "Old One", AuthorProjectStatus::ARCHIVED), page_beta(2, "Old Two", AuthorProjectStatus::ARCHIVED)},
         true, {"Old One", "Old Two"}, {"Select beta-read book"}, "Hide Archived", "", 426},
        {"completed last, closed ones never offered",
         {page_beta(1, "Done", AuthorProjectStatus::COMPLETED_BETA),
          page_beta(2, "Live", AuthorProjectStatus::ACTIVE_BETA, R"({"cloud_beta": true, "accepted_count": 1})"),
          page_beta(3, "Draft", AuthorProjectStatus::BETA_DRAFT),
          page_beta(4, "Leaving", AuthorProjectStatus::ACTIVE_BETA, R"({"removal_pending": true})"),
          page_beta(5, "Waiting", AuthorProjectStatus::ACTIVE_BETA, R"({"cloud_beta": true})")},
         false, {"Live", "Draft", "Leaving", "Waiting", "Done"}, {"Select beta-read book", "Live", "Waiting"}, "", "", 1074},
        {"three cards", {page_beta(1, "A", AuthorProjectStatus::ACTIVE_BETA), page_beta(2, "B", AuthorProjectStatus::ACTIVE_BETA),
                         page_beta(3, "C", AuthorProjectStatus::ACTIVE_BETA)},
         false, {"A", "B", "C"}, {"Select beta-read book", "A", "B", "C"}, "", "", 642},
        {"one card", {page_beta(1, "A", AuthorProjectStatus::ACTIVE_BETA)}, false, {"A"}, {"Select beta-read book", "A"}, "", "", 210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BetaReadingPage& shown = page_with(c.records);
        // Setting an unchecked toggle to false emits no signal, so those cases check what the
        // constructor built. Only true makes the page rebuild with the archived cards.
        shown.archive_toggle->setChecked(c.archive);
        // Deletes what the toggle's rebuild replaced. Deferred deletions otherwise wait for the
        // event loop, which doesn't run here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(card_titles(shown), c.cards);
        EXPECT_EQ(items(shown.book_choice), c.offered);
        // The placeholder alone is nothing to choose from, so the selector works only from its
        // second entry on.
        EXPECT_EQ(shown.book_choice->isEnabled(), c.offered.size() > 1);
        EXPECT_EQ(shown.strip->minimumWidth(), c.strip);
        EXPECT_EQ(shown.carousel->isHidden(), c.cards.isEmpty());
        EXPECT_EQ(shown.archive_toggle->isHidden(), QString::fromUtf8(c.toggle).isEmpty());
        if (!shown.archive_toggle->isHidden()) {
            EXPECT_EQ(shown.archive_toggle->text(), QString::fromUtf8(c.toggle));
        }
        EXPECT_EQ(shown.empty_panel->isHidden(), QString::fromUtf8(c.empty).isEmpty());
        if (!shown.empty_panel->isHidden()) {
            EXPECT_EQ(shown.empty_title->text(), QString::fromUtf8(c.empty));
        }
        // Archived reads count as records too: an author who has only those still sees the button,
        // and it is hidden just in the "no beta" case.
        EXPECT_EQ(shown.start_button->isHidden(), c.records.empty());
    }
}

// The texts a sub-page shows, cut labels by their whole text.
QStringList texts_of(const QWidget* page) {
    QStringList texts;
    for (const QLabel* line : page->findChildren<QLabel*>()) {
        const auto* elided = qobject_cast<const beta_dash::ElidedLabel*>(line);
        texts << (elided ? elided->full_text() : line->text());
    }
    return texts;
}

// Compares the whole text, arrows included, and gives the first match or null. Callers therefore
// assert the result before they click it.
QPushButton* button_in(const QWidget* page, const QString& text) {
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// A final review has to outlive its beta read. The test saves two reads, removes one of them, and
// then walks from the link to the list, to the review and back again.
TEST_F(ReadingPageTest, FinalReviewsOfRemovedBetaReadsStayReadable) {
    BetaReadingPage& shown = page_with({});
    EXPECT_TRUE(shown.kept_reviews_link->isHidden());
    const QString removed = page_id(7), live = page_id(8);
    for (const QString& document : {removed, live})
        store->save_beta_setup(document, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("c"));
    // The removal is requested and then carried out in the journal. Only this document goes
    // through both steps; the other stays a live beta read.
    store->request_beta_removal(removed, QStringLiteral("Salt Road"));
    store->delete_beta_project(removed);
    // Writes a review row straight into the journal, so that the owner, the document and the
    // reader can each be varied.
    const auto keep = [&](const char* owner, const QString& document, const char* reader) {
        const OrderedJson review{{"readerName", reader},
                                 {"feedback", {{"strongestParts", "The lighthouse chapters"}}},
                                 {"feedbackSubmittedAt", "2026-03-05T10:00:00Z"}};
        store->write([&](SQLite::Database& database) {
            // This runs before every insert, three times in all, so the statement must accept a
            // table that already exists.
            database.exec(FINAL_REVIEWS_TABLE);
            SQLite::Statement save(database, "INSERT INTO beta_final_reviews VALUES (?, ?, ?, 's1', ?)");
            save.bind(1, owner);
            save.bind(2, document.toStdString());
            save.bind(3, reader);
            save.bind(4, review.dump());
            save.exec();
        });
    };
    // Of the three rows only the first has both the signed-in account and a removed document. The
    // second belongs to a live read and the third to another account, so the link must say (1).
    keep("acct-1", removed, "Rita");
    keep("acct-1", live, "Live reader");
    keep("acct-2", removed, "Another author's reader");
    shown.rebuild();
    ASSERT_FALSE(shown.kept_reviews_link->isHidden());
    EXPECT_EQ(shown.kept_reviews_link->text(), QStringLiteral("Final reviews of removed beta reads (1) →"));

    shown.kept_reviews_link->click();
    // The list and the review sit in different slots, so opening a review leaves the list alive.
    // The way back further down relies on that, as it expects the same widget again.
    QWidget* list = hub->transient_page(author_hub::TransientSlot::BETA_KEPT_REVIEWS);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(hub->stack()->currentWidget(), list);
    EXPECT_TRUE(texts_of(list).contains(QStringLiteral("Salt Road")));
    EXPECT_TRUE(texts_of(list).contains(QStringLiteral("Rita")));
    EXPECT_FALSE(texts_of(list).contains(QStringLiteral("Live reader")));
    ASSERT_NE(button_in(list, QStringLiteral("Read final review")), nullptr);
    button_in(list, QStringLiteral("Read final review"))->click();

    QWidget* review = hub->transient_page(author_hub::TransientSlot::BETA_FINAL_REVIEW);
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(hub->stack()->currentWidget(), review);
    EXPECT_TRUE(texts_of(review).contains(QStringLiteral("Final Review · Rita")));
    EXPECT_TRUE(texts_of(review).contains(QStringLiteral("The lighthouse chapters")));
    // Each page leads back to the one it was opened from.
    ASSERT_NE(button_in(review, QStringLiteral("← Final Reviews")), nullptr);
    button_in(review, QStringLiteral("← Final Reviews"))->click();
    EXPECT_EQ(hub->stack()->currentWidget(), list);
    ASSERT_NE(button_in(list, QStringLiteral("← Beta Reading")), nullptr);
    button_in(list, QStringLiteral("← Beta Reading"))->click();
    EXPECT_EQ(hub->stack()->currentIndex(), author_hub::AuthorHub::PAGE_BETAS);
}

// One click moves by 432, twice a card and its gap (2 × 216), and stops at the ends of the range.
// From 0 it goes to 432, then to 500 instead of 864, back to 68, and then to 0 instead of below
// it.
TEST_F(ReadingPageTest, ArrowsScrollTwoCardsAtATimeWithinTheRange) {
    BetaReadingPage& shown = page_with({page_beta(1, "A", AuthorProjectStatus::ACTIVE_BETA)});
    QScrollBar* bar = shown.carousel->horizontalScrollBar();
    // The page is never shown: once the pending layout is done, nothing resets the range.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Set by hand, since a page that is never shown has no real overflow. The arrows follow the
    // bar's range, so this also brings them out.
    bar->setRange(0, 500);
    const struct {
        QPushButton* arrow;
        int value;
        bool previous, next;
    } steps[] = {
        {shown.next_arrow, 432, true, true},
        {shown.next_arrow, 500, true, false},
        {shown.previous_arrow, 68, true, true},
        {shown.previous_arrow, 0, false, true},
    };
    // At the start there is nothing to go back to, but there is something to scroll: the arrow is
    // disabled and still takes its place.
    EXPECT_FALSE(shown.previous_arrow->isEnabled());
    EXPECT_FALSE(shown.previous_arrow->isHidden());
    for (const auto& step : steps) {
        step.arrow->click();
        // The bar reaches its value through an animation. Reading it before the animation stops
        // would give a position on the way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.scroll_animation->state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(bar->value(), step.value);
        EXPECT_EQ(shown.previous_arrow->isEnabled(), step.previous) << step.value;
        EXPECT_EQ(shown.next_arrow->isEnabled(), step.next) << step.value;
    }
    // With an empty range the arrow is hidden, not just disabled.
    bar->setRange(0, 0);
    EXPECT_TRUE(shown.next_arrow->isHidden());
}

TEST_F(ReadingPageTest, ClickingACardSelectsItsBookAndOpensItsDashboard) {
    BetaReadingPage& shown = page_with({page_beta(1, "Live", AuthorProjectStatus::ACTIVE_BETA),
                                        page_beta(2, "Done", AuthorProjectStatus::COMPLETED_BETA)});
    // Looks the card up anew each time, because a rebuild replaces the cards. A replaced one can
    // still be a child of the strip with the same id, but it is hidden.
    const auto card_of = [&](const QString& id) -> BetaBookCard* {
        for (BetaBookCard* card : shown.strip->findChildren<BetaBookCard*>())
            if (card->project_id() == id && !card->isHidden()) return card;
        return nullptr;
    };
    card_of(page_id(1))->click();
    EXPECT_EQ(shown.book_choice->currentText(), QStringLiteral("Live"));
    // A completed read isn't offered in the selector, so clicking its card puts the selector back
    // on the placeholder. The dashboard opens all the same.
    card_of(page_id(2))->click();
    EXPECT_EQ(shown.book_choice->currentIndex(), 0);
    EXPECT_NE(hub->transient_page(author_hub::TransientSlot::BETA), nullptr);
    // The last clicked card stays checked across rebuilds; the selector keeps its offered book.
    shown.book_choice->setCurrentIndex(1);
    // At this point the checked card is "Done" and the selector says "Live". The rebuild must
    // restore each from its own state and not derive one from the other.
    shown.rebuild();
    EXPECT_TRUE(card_of(page_id(2))->isChecked());
    EXPECT_FALSE(card_of(page_id(1))->isChecked());
    EXPECT_EQ(shown.book_choice->currentText(), QStringLiteral("Live"));
}

TEST_F(ReadingPageTest, ReaderChoiceKeepsItsContactAndTheRosterFollowsTheBook) {
    author_hub::ProjectPtr live = page_beta(1, "Live", AuthorProjectStatus::ACTIVE_BETA,
                                            R"({"invitations": [{"email": "zed@example.com", "state": "pending"}]})");
    BetaReadingPage& shown = page_with({live});
    ASSERT_NE(shown.reader_roster, nullptr);
    // These contacts go straight into the journal, so the page doesn't list them until
    // reload_readers is called.
    const QString ann = store->add_reader(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    store->add_reader(QStringLiteral("bob@example.com"), QStringLiteral("Bob"));
    // The controller's Add Reader reaches the hub's own page through the hook.
    registry.get<reader::BetaHooks>().reload_readers(*window);
    // The hub has its own Beta Reading page besides the one the fixture built. The hook reloads
    // only that one, so the fixture's page is reloaded separately below.
    auto* hub_page = qobject_cast<BetaReadingPage*>(hub->page(author_hub::AuthorHub::PAGE_BETAS).widget);
    ASSERT_NE(hub_page, nullptr);
    EXPECT_EQ(items(hub_page->reader_choice), (QStringList{"Choose a reader…", "Ann · ann@example.com", "Bob · bob@example.com"}));

    shown.reload_readers();
    EXPECT_EQ(shown.reader_choice->accessibleName(), QStringLiteral("Choose an existing reader to invite"));
    shown.reader_choice->setCurrentIndex(shown.reader_choice->findData(ann));
    // An invitation needs a reader and a book. With the reader alone the button stays disabled,
    // and choosing the book enables it without losing the reader.
    EXPECT_FALSE(shown.invite_button->isEnabled());
    shown.book_choice->setCurrentIndex(1);
    EXPECT_EQ(shown.reader_choice->currentData().toString(), ann);
    EXPECT_TRUE(shown.invite_button->isEnabled());
    EXPECT_EQ(shown.reader_roster->document(), page_id(1));
    EXPECT_EQ(shown.reader_roster->assigned()->item(0)->text(), QStringLiteral("Beta reader · zed@example.com · Invited"));
    // Aaron sorts before Ann and moves her from index 1 to 2. She stays chosen only because the
    // selection is restored by her id and not by her position.
    store->add_reader(QStringLiteral("aaron@example.com"), QStringLiteral("Aaron"));
    shown.reload_readers();
    EXPECT_EQ(shown.reader_choice->currentData().toString(), ann);
    // The roster's "Invite Selected Reader" goes through the page's own steps.
    shown.reader_choice->setCurrentIndex(0);
    shown.reader_roster->available()->setCurrentRow(1);  // Ann, after Aaron
    shown.reader_roster->invite_button()->click();
    EXPECT_EQ(shown.reader_choice->currentData().toString(), ann);
    EXPECT_EQ(shown.message->text(), QStringLiteral("Open the source manuscript before inviting readers."));
    // Going back to the placeholder must empty the roster too, or it would go on showing the
    // readers of a book that is no longer chosen.
    shown.book_choice->setCurrentIndex(0);
    EXPECT_TRUE(shown.reader_roster->document().isEmpty());
    EXPECT_FALSE(shown.invite_button->isEnabled());
}

// A reload first renders the local records alone, without the beta reads: the book the author
// chose comes back with them, and so does the roster's beta read.
TEST_F(ReadingPageTest, TheChosenBookOutlastsARenderWithoutTheBetaReads) {
    const author_hub::Projects betas{page_beta(1, "One", AuthorProjectStatus::ACTIVE_BETA),
                                     page_beta(2, "Two", AuthorProjectStatus::ACTIVE_BETA)};
    BetaReadingPage& shown = page_with(betas);
    shown.rebuild();
    shown.book_choice->setCurrentIndex(2);
    // Only a local project is left, so the selector falls back to the placeholder. That fallback
    // is the page's doing and must not overwrite the author's choice of "Two".
    hub->projects() = {author_hub::make_project(QStringLiteral("local-1"), QStringLiteral("A draft"))};
    shown.rebuild();
    EXPECT_EQ(shown.book_choice->currentIndex(), 0);
    hub->projects() = betas;
    shown.rebuild();
    EXPECT_EQ(shown.book_choice->currentText(), QStringLiteral("Two"));
    EXPECT_EQ(shown.reader_roster->document(), page_id(2));
    // Choosing no book is a choice too.
    shown.book_choice->setCurrentIndex(0);
    // The beta reads are all present, so a page that still remembered "Two" would bring it back
    // here. Choosing the placeholder has to replace that memory.
    shown.rebuild();
    EXPECT_EQ(shown.book_choice->currentIndex(), 0);
}

// Each case meets a different obstacle: no book, an unverified account, no contact, and a refusal
// by the controller. Only the unverified account also opens the account dialog.
TEST_F(ReadingPageTest, InvitationStepsThatStopShowTheirReason) {
    count_account_dialogs();
    const struct {
        const char* name;
        bool verified;
        bool choose_book;
        const char* email;  // the chosen contact's; null: no contact chosen
        const char* message;
        bool account_dialog;
    } cases[] = {
        {"no book", true, false, "ann@example.com", "Choose an active beta-read book first.", false},
        {"unverified account", false, true, "bea@example.com", "Verify your email address to continue.", true},
        {"no contact", true, true, nullptr, "Choose a saved reader first. Add new contacts on the main dashboard.", false},
        // No manuscript belongs to this beta read: the controller refuses in its own words.
        {"refused", true, true, "cat@example.com", "Open the source manuscript before inviting readers.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on across the cases, so it starts again at zero for each.
        account_dialogs = 0;
        BetaReadingPage& shown = page_with({page_beta(1, "Live", AuthorProjectStatus::ACTIVE_BETA)}, c.verified);
        // Every window of the test shares one journal.
        const QString contact = c.email ? store->add_reader(QLatin1String(c.email), QStringLiteral("Reader")) : QString();
        shown.reload_readers();
        if (c.choose_book) shown.book_choice->setCurrentIndex(1);
        if (c.email) shown.reader_choice->setCurrentIndex(shown.reader_choice->findData(contact));
        // Called directly, because the button is disabled while no book is chosen and a click
        // would do nothing.
        shown.invite_reader();
        EXPECT_EQ(shown.message->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(account_dialogs, c.account_dialog ? 1 : 0);
        // A step that stops must leave no operation behind, or the page would wait for a result
        // that never comes.
        EXPECT_FALSE(shown.invite_future.has_value());
        if (!c.choose_book) {
            // Choosing a book answers the request for one.
            shown.book_choice->setCurrentIndex(1);
            EXPECT_EQ(shown.message->text(),
                      QStringLiteral("Invitations appear in the reader’s account. Send the manuscript from the book dashboard."));
        }
    }
}

// The button stays enabled even without a book, so that a click can say what is needed. The invite
// button, by contrast, is disabled in that state.
TEST_F(ReadingPageTest, ManageOpenBetaSaysWhyNoDialogOpens) {
    count_account_dialogs();
    const struct {
        const char* name;
        bool verified;
        bool choose_book;
        const char* message;
        bool account_dialog;
    } cases[] = {
        {"no book", true, false, "Choose an active beta-read book first.", false},
        {"unverified account", false, true, "Verify your email address to continue.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account_dialogs = 0;
        BetaReadingPage& shown = page_with({page_beta(1, "Live", AuthorProjectStatus::ACTIVE_BETA)}, c.verified);
        ASSERT_TRUE(shown.open_beta_button->isEnabled());
        if (c.choose_book) shown.book_choice->setCurrentIndex(1);
        shown.open_beta_button->click();
        EXPECT_EQ(shown.message->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(account_dialogs, c.account_dialog ? 1 : 0);
    }
}

TEST_F(ReadingPageTest, FinishedInvitationsExtendTheBetaRecordOnce) {
    // The record starts with one invitation and a count of 1. The results below either repeat its
    // id or bring another one.
    const char* listed = R"({"invited_count": 1, "invitations": [{"invitationId": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "state": "claimed", "email": "ann@example.com"}]})";
    const auto result = [](const char* json) { return *parse_ordered_json(json); };
    // The invitation id decides whether a result is new: the repeated one leaves the count at 1,
    // the new one raises it to 2. Failed readers are listed after a single prefix, separated by "
    // · ", each with its own reason.
    const struct {
        const char* name;
        std::vector<OrderedJson> results;
        bool throws;
        const char* message;
        int invited;
    } cases[] = {
        {"a repeated id adds nothing",
         {result(R"({"email": "ann@example.com", "readerId": "r1", "queued": true, "invitationId": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})")},
         false, "Invitation sent. The manuscript becomes available automatically when the reader accepts.", 1},
        {"a new id is added",
         {result(R"({"email": "bob@example.com", "readerId": "r2", "queued": true, "invitationId": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})")},
         false, "Invitation sent. The manuscript becomes available automatically when the reader accepts.", 2},
        {"failed readers are joined",
         {result(R"({"email": "bob@example.com", "error": "No route"})"),
          result(R"({"email": "cy@example.com", "readerId": "r3", "queued": true, "invitationId": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})"),
          result(R"({"email": "dee@example.com", "error": "Saved for retry. Offline"})")},
         false, "Unable to invite reader: bob@example.com: No route · dee@example.com: Saved for retry. Offline", 1},
        {"the whole operation failed", {}, true, "Unable to invite reader: Sign in with your verified author account first.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        author_hub::ProjectPtr live = page_beta(1, "Live", AuthorProjectStatus::ACTIVE_BETA, listed);
        BetaReadingPage& shown = page_with({live});
        // Builds a future that has already finished with an exception. The future shares the
        // promise's state, so it stays valid after the local promise is gone. The page shows the
        // exception's text after its usual prefix.
        if (c.throws) {
            QPromise<std::vector<OrderedJson>> failing;
            failing.start();
            failing.setException(std::make_exception_ptr(Error("Sign in with your verified author account first.")));
            failing.finish();
            shown.invite_future = failing.future();
        } else {
            shown.invite_future = ready(c.results);
        }
        // Names the read that the results belong to. No book is chosen in this test, so
        // finish_invite has to find the record by this id and not through the selector.
        shown.invite_target = page_id(1);
        shown.finish_invite();
        EXPECT_EQ(shown.message->text(), QString::fromUtf8(c.message));
        // The page works on the same shared record that the test holds, so its changes can be read
        // here. The count and the list of invitations must agree, or the card and the roster would
        // show different numbers.
        EXPECT_EQ(invited_count(*live), c.invited);
        EXPECT_EQ(member(live->extra, "invitations").size(), std::size_t(c.invited));
        // The future is cleared after success and failure alike, so the same results can't be
        // applied a second time.
        EXPECT_FALSE(shown.invite_future.has_value());
    }
}

TEST_F(ReadingPageTest, TheInvitationSentLineGoesWhenTheAuthorActsAgain) {
    const QString invited =
        QStringLiteral("Invitation sent. The manuscript becomes available automatically when the reader accepts.");
    const QString first =
        QStringLiteral("Invitations appear in the reader’s account. Send the manuscript from the book dashboard.");
    // The new contact comes from the Add Reader popup, answered here.
    registry.edit<reader::ReaderScreens>().ask_reader = [](reader::ReaderController&) {
        return std::optional<reader::NewReader>(reader::NewReader{QStringLiteral("eve@example.com"), QStringLiteral("Eve")});
    };
    // Both actions come from the author: moving to another book, and adding a contact through the
    // roster's button. Either one must bring back the page's usual line.
    const struct {
        const char* name;
        std::function<void(BetaReadingPage&)> act;
    } cases[] = {
        {"another book", [](BetaReadingPage& shown) { shown.book_choice->setCurrentIndex(2); }},
        {"a new contact", [](BetaReadingPage& shown) { shown.reader_roster->add_button()->click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BetaReadingPage& shown = page_with({page_beta(1, "One", AuthorProjectStatus::ACTIVE_BETA),
                                            page_beta(2, "Two", AuthorProjectStatus::ACTIVE_BETA)});
        shown.rebuild();
        shown.book_choice->setCurrentIndex(1);
        shown.invite_future = ready(std::vector<OrderedJson>{*parse_ordered_json(
            R"({"email": "ann@example.com", "readerId": "r1", "queued": true, "invitationId": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})")});
        // The invitation is for the first book, which is still chosen when the result arrives.
        // Only then does the case act.
        shown.invite_target = page_id(1);
        shown.finish_invite();
        ASSERT_EQ(shown.message->text(), invited);
        // A render of the page is no action of the author's: the line stays.
        shown.rebuild();
        EXPECT_EQ(shown.message->text(), invited);
        c.act(shown);
        EXPECT_EQ(shown.message->text(), first);
    }
}

TEST_F(ReadingPageTest, TheInviteButtonMovesUnderTheReaderBelow820Pixels) {
    BetaReadingPage& shown = page_with({});
    const struct {
        int width;
        // Below 820 the button is in row 3 under the reader, from 820 on in row 1 beside it, and
        // only then does column 2 take the spare width. The widths go from narrow to wide and back
        // to 500, so both switches are covered.
        int row, column, stretch;
    } cases[] = {{819, 3, 1, 0}, {820, 1, 3, 1}, {1200, 1, 3, 1}, {500, 3, 1, 0}};
    for (const auto& c : cases) {
        const QSize before = shown.size();
        shown.resize(c.width, 700);
        // The page isn't shown, so resize() alone would put off its event until a show that never
        // comes. The event is sent by hand to make the page rearrange its grid.
        QResizeEvent resized(shown.size(), before);
        QCoreApplication::sendEvent(&shown, &resized);
        // No cell has the index -1, so a button missing from the grid could not pass as correctly
        // placed.
        int row = -1, column = -1, row_span = 0, column_span = 0;
        shown.invite_grid->getItemPosition(shown.invite_grid->indexOf(shown.invite_button), &row, &column, &row_span,
                                           &column_span);
        EXPECT_EQ(row, c.row) << c.width;
        EXPECT_EQ(column, c.column) << c.width;
        EXPECT_EQ(shown.invite_grid->columnStretch(2), c.stretch) << c.width;
        EXPECT_EQ(shown.invite_wide, c.width >= 820);
    }
}

TEST_F(ReadingPageTest, TheIntroGrowsWithItsWrappedLinesSoNoneIsCut) {
    // Takes the page away from the hub, and clearing the parent makes it a window of its own that
    // can be shown and laid out. It is deleted at the end of this test, after which the fixture's
    // page pointer must not be used.
    std::unique_ptr<BetaReadingPage> shown(&page_with({}));
    shown->setParent(nullptr);
    shown->show();
    // The widths shrink, so the same text wraps onto more lines at each step.
    for (const int width : {1200, 700, 520}) {
        SCOPED_TRACE(width);
        shown->resize(width, 900);
        // The new size reaches the labels only when the pending layout events have run.
        QCoreApplication::processEvents();
        // 136 is the least height of the intro. It may grow for wrapped text but not shrink below
        // that on a wide page.
        EXPECT_GE(shown->intro->height(), 136);
        for (QLabel* line : shown->intro->findChildren<QLabel*>()) {
            if (!line->wordWrap() || line->text().isEmpty()) continue;
            SCOPED_TRACE(line->text().toStdString());
            // Two ways of cutting text are ruled out: a label lower than its wrapped text needs at
            // its width, and a label that reaches below the intro's contents.
            EXPECT_GE(line->height(), line->heightForWidth(line->width()));
            EXPECT_LE(line->geometry().bottom(), shown->intro->contentsRect().bottom());
        }
    }
}

// This window gets an author profile but isn't made by signed_in_window, so it has a hub and no
// reader controller. The page must still open, with a null roster and only the placeholder as
// reader.
TEST_F(ReadingPageTest, WithoutAReaderControllerThereIsNoRosterAndNoContact) {
    shell::MainWindow& made = make_window();
    author_hub::refresh_author_access(made, window_testing::ready_profile());
    author_hub::AuthorHub* own = author_hub::bridge(made)->hub;
    own->projects() = {page_beta(1, "Live", AuthorProjectStatus::ACTIVE_BETA)};
    // Built on the stack, so it is destroyed before the test returns and the hub never gets to
    // delete it.
    BetaReadingPage shown(*own);
    EXPECT_EQ(shown.reader_roster, nullptr);
    EXPECT_EQ(items(shown.reader_choice), QStringList{"Choose a reader…"});
    // With a controller this button is enabled even when no book is chosen. Without one a click
    // could lead nowhere, so it is disabled and its tip gives the reason.
    EXPECT_FALSE(shown.open_beta_button->isEnabled());
    EXPECT_EQ(shown.open_beta_button->toolTip(),
              QStringLiteral("Local reader contacts are unavailable. Your manuscript can still be opened."));
    // The page says why nothing here can invite, and the hub opens it in that state.
    EXPECT_TRUE(shown.message->text().startsWith(QStringLiteral("Reader contacts and invitations are unavailable")));
    own->show_page(author_hub::AuthorHub::PAGE_BETAS);
    EXPECT_EQ(own->stack()->currentIndex(), author_hub::AuthorHub::PAGE_BETAS);
}

// The hook is called twice on the same window, and only the journal changes in between. The
// missing file after the first call and the written one after the second therefore both come down
// to the saved row.
TEST_F(ReadingPageTest, TheBetaManuscriptIsRememberedOnlyWithItsJournalRow) {
    shell::MainWindow& made = signed_in_window();
    const QString id = json_text(made.project().manifest, "projectId");
    ASSERT_FALSE(id.isEmpty());
    // The entry's file name is the SHA-256 of the project id in hex, not the id itself, so the
    // test has to compute the same path to find it.
    const QString entry = author_hub::catalog::directory(made.location(), QLatin1String(author_hub::catalog::BETA_MANUSCRIPTS)) +
                          QLatin1Char('/') + QString::fromLatin1(sha256_hex(id.toUtf8())) + QStringLiteral(".json");
    const auto& remember = registry.get<author_hub::BetaHubHooks>().remember_manuscript;
    // Calling an empty hook would end the test with an exception, so its presence is asserted
    // first.
    ASSERT_TRUE(remember);
    remember(made);
    EXPECT_FALSE(QFile::exists(entry));
    // This is the row the hook looks for. It must carry the id of the project open in the window.
    store->save_beta_setup(id, QStringLiteral("Salt Road"), OrderedJson::object(), QByteArray("c"));
    remember(made);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json written = Json::parse(file.readAll().toStdString());
    const QString title = json_text(made.project().manifest, "title");
    EXPECT_EQ(json_text(written, "projectId"), id);
    // A manuscript without a title is entered as "Untitled Book", so the catalog has a name to
    // show for it.
    EXPECT_EQ(json_text(written, "title"), title.isEmpty() ? QStringLiteral("Untitled Book") : title);
    EXPECT_EQ(json_text(written, "manuscriptPath"), QString());
}

}  // namespace
}  // namespace evrelle::beta
