// The page of one book: its buttons and where they lead, its layout by width, text shown as typed.
#include "library/ui/book_workspace_view.h"

#include "author_hub/hub/author_hub.h"
#include "common/registry.h"
#include "library/ui/library_cards.h"
#include "library/ui/library_plugins.h"
#include "support/test_support.h"

#include <QApplication>
#include <QGridLayout>
#include <QLayout>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QFontInfo>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace evrelle::library {
namespace {

using author_hub::AuthorHub;
using author_hub::AuthorHubCallbacks;
using author_hub::AuthorProjectKind;
using author_hub::AuthorProjectStatus;

ProjectPtr record(const QString& id, AuthorProjectStatus status, AuthorProjectKind kind = AuthorProjectKind::BOOK) {
    ProjectPtr made = author_hub::make_project(id, id);
    made->status = status;
    made->kind = kind;
    return made;
}

// manuscript_path is what sets this record apart: the cases built on it expect "Open Manuscript"
// and no reconnect reason on the beta and format buttons. The path is plain text such as
// "/books/m.evr"; no file is made there.
ProjectPtr local_book(const QString& id) {
    ProjectPtr made = record(id, AuthorProjectStatus::DRAFT);
    made->manuscript_path = QStringLiteral("/books/") + id + QStringLiteral(".evr");
    return made;
}

// No manuscript_path is set, so the page has to offer "Locate Manuscript", whatever the status.
ProjectPtr cloud_book(const QString& id, AuthorProjectStatus status) {
    ProjectPtr made = record(id, status);
    made->remote_id = QStringLiteral("pub-") + id;
    return made;
}

// Every host operation the page may use, each logging its name and the record's id.
AuthorHubCallbacks logging_callbacks(QStringList& log) {
    AuthorHubCallbacks callbacks;
    callbacks.load_projects = [] { return author_hub::ProjectsLoad{Projects{}}; };
    // The outer lambda makes one logger per operation. Both lambdas hold the caller's list by
    // reference, so the list must outlive the hub; the tests see to this by declaring `log` before
    // `hub`. `name` is kept as a pointer, which is enough because each call passes a string
    // literal.
    const auto logged = [&log](const char* name) {
        return [&log, name](const ProjectPtr& target) {
            log << QString::fromLatin1(name) + QLatin1Char(':') + (target ? target->project_id : QStringLiteral("none"));
        };
    };
    callbacks.open_in_write = logged("open_in_write");
    callbacks.locate_manuscript = logged("locate_manuscript");
    callbacks.manage_beta = logged("manage_beta");
    callbacks.start_beta_project = logged("start_beta_project");
    callbacks.open_feedback = logged("open_feedback");
    callbacks.open_formatter = logged("open_formatter");
    callbacks.manage_publication = logged("manage_publication");
    callbacks.publish_project = logged("publish_project");
    callbacks.view_as_reader = logged("view_as_reader");
    return callbacks;
}

// A button's text as drawn: a single "&" marks a mnemonic and is not shown, "&&" shows one "&".
QString shown_text(const QPushButton* button) {
    const QString text = button->text();
    QString shown;
    for (qsizetype at = 0; at < text.size(); ++at) {
        // The increment runs only when the current character is "&" and steps over it, so the
        // character after it is taken as it stands: "&Open" gives "Open" and "A && B" gives "A &
        // B". An "&" at the very end has nothing after it, and the break keeps text[at] from being
        // read past the end.
        if (text[at] == u'&' && ++at == text.size()) break;
        shown += text[at];
    }
    return shown;
}

// "label", then " [off]" when disabled and " {tooltip}" when it has one.
QStringList buttons_of(const QWidget* card) {
    // A missing card gives the same empty list as a card without buttons, so a caller that needs
    // the difference checks the pointer as well. findChildren also returns nested and hidden
    // buttons, so the page need not be shown first.
    QStringList shown;
    if (!card) return shown;
    for (const QPushButton* button : card->findChildren<QPushButton*>()) {
        QString line = shown_text(button);
        if (!button->isEnabled()) line += QStringLiteral(" [off]");
        if (!button->toolTip().isEmpty()) line += QStringLiteral(" {") + button->toolTip() + QLatin1Char('}');
        shown << line;
    }
    return shown;
}

// Each case builds a new hub and page from its records, compares the buttons of all five cards and
// then, where one is named, presses a button to see that the right host operation gets the right
// record.
TEST(BookWorkspaceView, ButtonsFollowTheWorkAndTheHostOperations) {
    const QString beta_reason = QStringLiteral(" {Reconnect the manuscript to start beta reading.}");
    const QString format_reason = QStringLiteral(" {Reconnect the manuscript to format this book.}");
    const struct {
        const char* name;
        Projects records;
        // False leaves every operation but load_projects unset. The stage buttons are then all
        // disabled, and "Explore Feedback" and "View on Read" are absent altogether.
        bool callbacks;
        std::array<QStringList, 4> stage_buttons;  // Manuscript, Beta Reading, Formatting, Publishing
        // An empty list is a different expectation from no value: a published book without host
        // operations still has the card, but no button in it.
        std::optional<QStringList> tools;            // none: no Publication tools card
        QString click;                               // a button to press and the call it makes
        QString call;
    } cases[] = {
        {"a beta read alone",
         {record("b", AuthorProjectStatus::ACTIVE_BETA, AuthorProjectKind::BETA)},
         true,
         {QStringList{"Locate Manuscript [off]"}, QStringList{"Manage Beta Reading", "Explore Feedback"},
          QStringList{"Format Book [off]" + format_reason}, QStringList{"Continue Publishing [off]"}},
         std::nullopt,
         "Explore Feedback",
         "open_feedback:b"},
        {"a beta read alone, without host operations",
         {record("b", AuthorProjectStatus::ACTIVE_BETA, AuthorProjectKind::BETA)},
         false,
         {QStringList{"Locate Manuscript [off]"}, QStringList{"Manage Beta Reading [off]"},
          QStringList{"Format Book [off]" + format_reason}, QStringList{"Continue Publishing [off]"}},
         std::nullopt,
         {},
         {}},
        {"a cloud draft without its manuscript here",
         {cloud_book("r", AuthorProjectStatus::DRAFT)},
         true,
         {QStringList{"Locate Manuscript"}, QStringList{"Start Beta Reading [off]" + beta_reason},
          QStringList{"Format Book [off]" + format_reason}, QStringList{"Continue Publishing"}},
         std::nullopt,
         "Continue Publishing",
         "manage_publication:r"},
        {"a local publish draft",
         {local_book("m")},
         true,
         {QStringList{"Open Manuscript"}, QStringList{"Start Beta Reading"}, QStringList{"Format Book"},
          QStringList{"Continue Publishing", "Price, Description & Content Declarations"}},
         std::nullopt,
         "Continue Publishing",
         "publish_project:m"},
        {"a local manuscript without host operations",
         {local_book("m")},
         false,
         {QStringList{"Open Manuscript [off]"}, QStringList{"Start Beta Reading [off]"}, QStringList{"Format Book [off]"},
          QStringList{"Continue Publishing [off]"}},
         std::nullopt,
         {},
         {}},
        {"a pulled publication",
         {cloud_book("p", AuthorProjectStatus::PULLED)},
         true,
         {QStringList{"Locate Manuscript"}, QStringList{"Start Beta Reading [off]" + beta_reason},
          QStringList{"Format Book [off]" + format_reason}, QStringList{"Continue Publishing"}},
         std::nullopt,
         "Locate Manuscript",
         "locate_manuscript:p"},
        {"a published book",
         {cloud_book("p", AuthorProjectStatus::PUBLISHED)},
         true,
         {QStringList{"Locate Manuscript"}, QStringList{"Start Beta Reading [off]" + beta_reason},
          QStringList{"Format Book [off]" + format_reason}, QStringList{"View Publication"}},
         QStringList{"View on Read"},
         "View on Read",
         "view_as_reader:p"},
        {"a published book without host operations",
         {cloud_book("p", AuthorProjectStatus::PUBLISHED)},
         false,
         {QStringList{"Locate Manuscript [off]"}, QStringList{"Start Beta Reading [off]" + beta_reason},
          QStringList{"Format Book [off]" + format_reason}, QStringList{"View Publication [off]"}},
         QStringList{},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        AuthorHubCallbacks callbacks;
        if (c.callbacks) callbacks = logging_callbacks(log);
        else callbacks.load_projects = [] { return author_hub::ProjectsLoad{Projects{}}; };
        AuthorHub hub(callbacks);
        auto* view = new WorkManagementView(AuthorWork{QStringLiteral("key"), c.records}, hub);
        // The checks below index cards 0 to 4, so a different count must end the test here. The
        // first four follow the order of stage_buttons; card 4 has no buttons in any case.
        ASSERT_EQ(view->cards.size(), 5U);
        for (int index = 0; index < 4; ++index) EXPECT_EQ(buttons_of(view->cards[index]), c.stage_buttons[index]) << index;
        EXPECT_TRUE(buttons_of(view->cards[4]).isEmpty());
        EXPECT_EQ(view->tools != nullptr, c.tools.has_value());
        if (c.tools) {
            EXPECT_EQ(buttons_of(view->tools), *c.tools);
        }
        if (!c.click.isEmpty()) {
            QPushButton* pressed = nullptr;
            for (QPushButton* button : view->findChildren<QPushButton*>())
                if (shown_text(button) == c.click) pressed = button;
            ASSERT_NE(pressed, nullptr);
            pressed->click();
            // The whole log is compared, so the press must cause exactly one call:
            // "publish_project:m" for the local draft, where the cloud draft gives
            // "manage_publication:r". A disabled button would ignore click() and leave the log
            // empty.
            EXPECT_EQ(log, QStringList{c.call});
        }
    }
}

// The stage strip and the card grid change at widths of their own, and both are tested against the
// usable width, counted here as the viewport's width less 48.
TEST(BookWorkspaceView, CardsAndStagesReflowAtTheirOwnWidths) {
    QStringList log;
    AuthorHub hub(logging_callbacks(log));
    auto* view = new WorkManagementView(AuthorWork{QStringLiteral("key"), {local_book("m")}}, hub);
    // Without a parent the view is a window of its own, so resize() alone decides its width. It
    // also has no owner any more, hence the delete at the end.
    view->setParent(nullptr);
    // A scroll bar coming and going would move the usable width under the cases.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(1400, 4000);
    view->show();
    // The part of the view's width that the viewport does not get. Adding it back in each resize
    // makes the viewport exactly usable + 48 wide, 728 for the case 680.
    const int chrome = view->width() - view->viewport()->width();
    const auto row_of = [view](int card) {
        int row = 0, column = 0, rows = 0, columns = 0;
        view->card_grid()->getItemPosition(view->card_grid()->indexOf(view->cards[card]), &row, &column, &rows, &columns);
        return std::array<int, 3>{row, column, columns};
    };
    // The widths stand on either side of a change: 679/680 changes both layouts, 999/1000 only the
    // strip, 1099/1100 only the cards. The closing 679 repeats the first case after the widest
    // one, so the layout must also shrink back.
    const struct {
        int usable;
        int strip;
        int cards;
        // The spans belong to a grid of six columns. With one card to a row, card 4 is in row 4
        // and spans 6; with two it is alone in row 2 and spans 6; with three it takes the second
        // half of row 1, from column 3 with span 3.
        std::array<int, 3> last;  // row, column and span of Readers / Performance
    } cases[] = {
        {679, 2, 1, {4, 0, 6}}, {680, 3, 2, {2, 0, 6}}, {999, 3, 2, {2, 0, 6}},
        {1000, 5, 2, {2, 0, 6}}, {1099, 5, 2, {2, 0, 6}}, {1100, 5, 3, {1, 3, 3}}, {679, 2, 1, {4, 0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usable);
        view->resize(c.usable + 48 + chrome, 4000);
        ASSERT_EQ(view->viewport()->width() - 48, c.usable);
        EXPECT_EQ(view->strip->columns(), c.strip);
        EXPECT_EQ(view->card_columns(), c.cards);
        EXPECT_EQ(row_of(4), c.last);
    }
    // The last case left one card to a row, so the view is widened again. Card 2 then ends the
    // first row: three cards of span 2 put it at column 4.
    view->resize(1100 + 48 + chrome, 4000);
    EXPECT_EQ(row_of(2), (std::array<int, 3>{0, 4, 2}));
    delete view;
}

TEST(BookWorkspaceView, HeroFollowsItsWidth) {
    BookHero hero(AuthorWork{QStringLiteral("key"), {local_book("m")}});
    // isVisible() is true only for a widget whose window is shown, so the hero has to be shown
    // before its side panel is checked.
    hero.show();
    const struct {
        int width;
        bool side;
        QSize cover;
        QBoxLayout::Direction chips;
    } cases[] = {
        {699, false, {104, 156}, QBoxLayout::TopToBottom},
        {700, false, {132, 198}, QBoxLayout::LeftToRight},
        {1099, false, {132, 198}, QBoxLayout::LeftToRight},
        {1100, true, {132, 198}, QBoxLayout::LeftToRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        hero.resize(c.width, 260);
        // A resize can leave the new layout to a later event; activating it places the children at
        // once, before their sizes are read.
        hero.layout()->activate();
        EXPECT_EQ(hero.side->isVisible(), c.side);
        if (c.side) {
            EXPECT_EQ(hero.side->width(), 230);
            EXPECT_LE(hero.side->geometry().right(), hero.contentsRect().right());
        }
        EXPECT_EQ(hero.cover->size(), c.cover);
        EXPECT_EQ(hero.chip_row->direction(), c.chips);
    }
}

TEST(BookWorkspaceView, TitlesAndFiguresShowAsTyped) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The picture really exists, so a label that took the title as rich text would have an image
    // to load. Its pixels do not matter.
    const QString picture = folder.filePath(QStringLiteral("secret.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    const QString markup = QStringLiteral("<img src=\"%1\"><b>Bold</b>").arg(picture);
    ProjectPtr book = cloud_book("p", AuthorProjectStatus::PUBLISHED);
    book->title = markup;
    book->extra = {{"genre", "<i>Noir</i>"}, {"performance", {{"readers", 12}, {"revenue", 12.0}, {"rating", true}}}};
    QStringList log;
    AuthorHub hub(logging_callbacks(log));
    WorkManagementView view(AuthorWork{QStringLiteral("key"), {book}}, hub);
    EXPECT_EQ(view.hero->title->text(), markup);
    // text() returns the same string in either format, so the format is checked too: a QLabel left
    // at its automatic setting would take these tags for rich text.
    EXPECT_EQ(view.hero->title->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.hero->cover->accessibleName(), "Cover for " + markup);
    ASSERT_EQ(view.hero->chips.size(), 1U);
    EXPECT_EQ(view.hero->chips[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.hero->badge->text(), "Published");
    auto* figures = qobject_cast<BookPerformanceCard*>(view.cards[4]);
    ASSERT_NE(figures, nullptr);
    QStringList texts;
    for (const QLabel* value : figures->values) texts << value->text();
    // Each number keeps its JSON type in the text, 12 as "12" and 12.0 as "12.0", and the boolean
    // rating adds no line.
    EXPECT_EQ(texts, (QStringList{"Readers: 12", "Gross sales: 12.0"}));
}

TEST(BookWorkspaceView, HeadingsRenderInTheSerifAndNoDataKeepsItsWeight) {
    // QFontInfo reports the font really found, so the bundled families must be registered first or
    // a substitute would be named.
    testing::ensure_bundled_fonts();
    QStringList log;
    AuthorHub hub(logging_callbacks(log));
    WorkManagementView view(AuthorWork{QStringLiteral("key"), {local_book("m")}}, hub);
    // The view is never shown, and fonts set by a style sheet reach widgets when they are
    // polished; this does it for the view and its children.
    view.ensurePolished();
    const auto shown = [&view](const char* name) {
        auto* found = view.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found ? QFontInfo(found->font()) : QFontInfo(QFont());
    };
    for (const char* heading : {"BookWorkspaceTitle", "StageTitle", "WorkspaceCardHeading", "WorkspaceSide"})
        EXPECT_EQ(shown(heading).family(), "Source Serif 4") << heading;
    EXPECT_EQ(shown("BookWorkspaceTitle").pixelSize(), 34);
    EXPECT_EQ(shown("BookWorkspaceTitle").weight(), QFont::Normal);
    EXPECT_TRUE(shown("WorkspaceSide").italic());
    EXPECT_EQ(shown("WorkspaceNoData").family(), "Inter");
    EXPECT_EQ(shown("WorkspaceNoData").weight(), QFont::DemiBold);
    EXPECT_EQ(shown("WorkspaceLead").family(), "Inter");
}

TEST(BookWorkspaceView, TheHubOpensItForAWorkAndItsBackLinkLeadsHome) {
    Registry registry;
    // The hub takes its pages from the registry, so install() has to fill it before the hub is
    // built.
    install(registry);
    QStringList log;
    AuthorHub hub(logging_callbacks(log), registry.get<author_hub::AuthorHubPages>());
    // Insights is neither the page whose button must end up checked nor the one the back link
    // leads to, so both later checks see a change.
    hub.show_page(AuthorHub::PAGE_INSIGHTS);
    hub.manage_work({local_book("m"), record("b", AuthorProjectStatus::COMPLETED_BETA, AuthorProjectKind::BETA)});
    auto* view = qobject_cast<WorkManagementView*>(hub.transient_page(author_hub::TransientSlot::WORK));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(hub.stack()->currentWidget(), view);
    EXPECT_TRUE(hub.nav_buttons()[AuthorHub::PAGE_BOOKS]->isChecked());
    EXPECT_EQ(view->strip->states[1]->property("tone").toString(), "ready");
    view->back->click();
    EXPECT_EQ(hub.stack()->currentIndex(), AuthorHub::PAGE_HOME);
}

}  // namespace
}  // namespace evrelle::library
