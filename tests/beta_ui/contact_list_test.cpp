// The Reader List's rows: kept across renders and changed in place, built in sight first and the
// rest while idle, and reached by Tab in the list's order whichever rows were built first.
#include "beta/ui/beta_dash.h"
#include "beta/ui/contact_list.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace evrelle::beta {
namespace {

// Fills a ContactList with numbered contacts inside a plain styled page and checks it through what
// a user or screen reader meets: accessible names, enabled states, child order and the focus
// chain. The fixture's two callbacks only record contact ids, so a test clicks a button and then
// compares the recorded lists. Some rows are built later by the event loop, so tests that need
// them wait until the built count reaches the entry count. The last test builds its own column,
// because it is about the layout around the list.
std::vector<ContactList::Entry> contacts(int count) {
    std::vector<ContactList::Entry> made;
    for (int n = 0; n < count; ++n)
        made.push_back({reader::ReaderContact{QStringLiteral("c%1").arg(n), QStringLiteral("Reader %1").arg(n),
                                              QStringLiteral("r%1@example.com").arg(n)},
                        QStringLiteral("Available"), false, false});
    return made;
}

class ContactListTest : public ::testing::Test {
protected:
    ContactListTest() {
        page.setStyleSheet(beta_dash::STYLE());
        list = new ContactList([this](const reader::ReaderContact& contact) { invited << contact.id; },
                               [this](const reader::ReaderContact& contact, QWidget*) { options << contact.id; }, &page);
        // Rows stand 50 pixels apart with the last gap left off, so two rows need 2 * 50 - 6 = 94
        // pixels: this height keeps about two rows in sight and the others out of it.
        list->setGeometry(0, 0, 500, 96);
        page.resize(500, 96);
        page.show();
    }

    // Looks a button up by its accessible name and passes over explicitly hidden ones, so a null
    // result means absent or hidden. Rows scrolled out of view are still found.
    QPushButton* button(const QString& accessible) const {
        for (QPushButton* found : list->findChildren<QPushButton*>())
            if (found->accessibleName() == accessible && !found->isHidden()) return found;
        return nullptr;
    }
    bool all_built() const { return list->built() == int(list->entries().size()); }

    QWidget page;
    ContactList* list = nullptr;
    QStringList invited, options;
};

TEST_F(ContactListTest, RowsOfTheSameContactsAreKeptAndChangedInPlace) {
    list->set_entries(contacts(3));
    QPushButton* first = button(QStringLiteral("Invite Reader 0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->property("readerId").toString(), QStringLiteral("c0"));
    EXPECT_EQ(button(QStringLiteral("Options for Reader 0")), nullptr);

    std::vector<ContactList::Entry> changed = contacts(3);
    changed[0].status = QStringLiteral("Reading");
    changed[0].invited = changed[0].matched = true;
    changed[0].contact.name = QStringLiteral("Ada <b>King</b>");
    list->set_entries(changed);
    // Comparing pointers proves that the row's widget was kept: a rebuilt row could show the same
    // text but would lose focus. The name also keeps its markup as plain characters.
    EXPECT_EQ(button(QStringLiteral("Invited Ada <b>King</b>")), first);
    EXPECT_EQ(first->text(), QStringLiteral("Invited"));
    EXPECT_FALSE(first->isEnabled());
    QPushButton* more = button(QStringLiteral("Options for Ada <b>King</b>"));
    ASSERT_NE(more, nullptr);
    more->click();
    EXPECT_EQ(options, QStringList{QStringLiteral("c0")});
    auto* pill = list->findChild<QLabel*>(QStringLiteral("BetaPill"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), QStringLiteral("Reading"));
    EXPECT_EQ(pill->property("tone").toString(), QStringLiteral("gold"));

    // The invite rule is the dashboard's: while an invitation runs, nobody else can be invited.
    list->set_invite_open(false);
    EXPECT_FALSE(button(QStringLiteral("Invite Reader 1"))->isEnabled());
    list->set_invite_open(true);
    // A disabled button ignores click(), so the recorded id also proves that opening invitations
    // again enabled the row.
    button(QStringLiteral("Invite Reader 1"))->click();
    EXPECT_EQ(invited, QStringList{QStringLiteral("c1")});

    // Other contacts: other rows.
    std::vector<ContactList::Entry> other = contacts(4);
    other.erase(other.begin());
    list->set_entries(other);
    // Carries out pending deleteLater() calls now. Until then such widgets are still children and
    // the lookups below could find them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(button(QStringLiteral("Invited Ada <b>King</b>")), nullptr);
    ASSERT_NE(button(QStringLiteral("Invite Reader 3")), nullptr);
    button(QStringLiteral("Invite Reader 3"))->click();
    EXPECT_EQ(invited.back(), QStringLiteral("c3"));
}

TEST_F(ContactListTest, RowsInSightComeFirstAndTheRestWhileIdleInTabOrder) {
    list->set_entries(contacts(60));
    EXPECT_LT(list->built(), 10);
    // The full height, 60 * 50 - 6 = 2994, is reserved while fewer than ten rows exist, so the
    // scroll range does not grow as rows are added.
    EXPECT_EQ(list->widget()->minimumHeight(), 60 * 50 - 6);
    // A row far down, shown before the rows above it exist.
    list->reveal(QStringLiteral("c40"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(QStringLiteral("Invite Reader 40")) != nullptr; }));
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_built(); }));
    // Screen readers walk the rows' widgets in their parent's order, which must be the list's too.
    QStringList read;
    // Row 40 was built before the rows above it, so children in plain creation order would read
    // wrongly here.
    for (QObject* child : list->widget()->children())
        for (QPushButton* found : child->findChildren<QPushButton*>())
            if (found->accessibleName().startsWith(QStringLiteral("Invite "))) read << found->accessibleName();
    ASSERT_EQ(read.size(), 60);
    for (int n = 0; n < 60; ++n) ASSERT_EQ(read[n], QStringLiteral("Invite Reader %1").arg(n));
    // The list itself is a Tab stop (arrow keys scroll it), just before its first row: it has a name.
    ASSERT_TRUE(list->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(list->accessibleName().isEmpty());
    QWidget* step = list;
    // Steps over widgets in the focus chain that Tab does not stop at, so each turn lands on the
    // next real Tab stop.
    do step = step->nextInFocusChain();
    while (!(step->focusPolicy() & Qt::TabFocus));
    EXPECT_EQ(step, button(QStringLiteral("Invite Reader 0")));
    for (int n = 1; n < 60; ++n) {
        do step = step->nextInFocusChain();
        while (!(step->focusPolicy() & Qt::TabFocus));
        ASSERT_EQ(step->accessibleName(), QStringLiteral("Invite Reader %1").arg(n));
    }
}

TEST_F(ContactListTest, AHiddenListBuildsNothingUntilItShows) {
    page.hide();
    list->set_entries(contacts(40));
    // set_entries may build some rows at once even when hidden. The test therefore compares with
    // this count, not with zero.
    const int in_sight = list->built();
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(list->built(), in_sight);
    page.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return all_built(); }));
}

TEST_F(ContactListTest, WithoutContactsTheListSaysSo) {
    // As low as the dashboard makes it without contacts: the sentence fits, with no scroll bar.
    list->setFixedHeight(28);
    list->set_entries({});
    auto* empty = list->findChild<QLabel*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(list));
    EXPECT_EQ(empty->text(), QStringLiteral("No saved readers yet. Add your first reader above."));
    QCoreApplication::processEvents();
    EXPECT_LE(empty->height(), list->viewport()->height());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    list->set_entries(contacts(1));
    // The same label is hidden, not deleted, once a contact exists, so the pointer taken above is
    // still good.
    EXPECT_FALSE(empty->isVisibleTo(list));
}

TEST_F(ContactListTest, HeightToSpareGoesToTheColumnNotToTheCardAroundTheList) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* card = new QFrame;
    auto* body = new QVBoxLayout(card);
    body->addWidget(new QLabel(QStringLiteral("Reader List")));
    auto* held = new ContactList({}, {});
    held->setFixedHeight(96);
    body->addWidget(held);
    layout->addWidget(card);
    layout->addStretch();
    column.resize(500, 600);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    // The column is 600 high, far more than the card needs. A card at its size hint shows that the
    // stretch below it took the rest.
    EXPECT_EQ(card->height(), card->sizeHint().height());
}

}  // namespace
}  // namespace evrelle::beta
