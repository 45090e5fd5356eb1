// The shelf's pieces: notices, figures, covers and the publication and draft cards.
#include "library/ui/library_cards.h"

#include "author_hub/hub/author_hub.h"
#include "common/registry.h"
#include "library/library_text.h"
#include "library/ui/library_plugins.h"
#include "support/test_support.h"
#include "library/ui/insights_cards.h"
#include "library/ui/dashboard_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

using author_hub::AuthorHub;
using author_hub::AuthorProjectStatus;
using author_hub::ProjectPtr;

// Builds notices, metric rows, covers and cards directly from hand-made records and checks their
// labels, sizes and menus. A record's fields are set before the widget is built from it, so a
// changed record needs a new widget. Cards also need a hub, which this helper supplies with an
// empty project load, replacing whatever load_projects the caller passed. Widgets asked isVisible
// must sit in a shown window first; those never shown are asked isHidden.
std::unique_ptr<AuthorHub> card_hub(author_hub::AuthorHubCallbacks callbacks = {}) {
    callbacks.load_projects = [] { return author_hub::ProjectsLoad{author_hub::Projects{}}; };
    return std::make_unique<AuthorHub>(callbacks);
}

QStringList menu_entries(const PublicationCard& card) {
    QStringList texts;
    for (QAction* action : card.menu_button->menu()->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// One raw message feeds both notices, and each reacts only to its own part: a sign-in sentence
// followed by LOCAL_BETA_NOTE raises both. The same two widgets serve all cases in turn, so each
// message must also undo what the previous one left.
TEST(LibraryNotices, RawMessagesSplitIntoTheLibraryAndBetaNotices) {
    const QString sign_in = QStringLiteral("Sign in to see your cloud publications.");
    const struct {
        QString message;
        QString library_heading;  // empty: the library notice hides
        QString beta_heading;     // empty: the beta notice hides
    } cases[] = {
        {QString::fromLatin1(CLOUD_BETA_NOTE), {}, QStringLiteral("Beta invitations temporarily unavailable")},
        {QString::fromLatin1(CLOUD_BETA_NOTE) + " " + LOCAL_BETA_NOTE, {}, QStringLiteral("Beta activity temporarily unavailable")},
        {sign_in + " " + LOCAL_BETA_NOTE, QStringLiteral("Sign in to see your published books"),
         QStringLiteral("Beta activity temporarily unavailable")},
        {QStringLiteral("Loading cloud publications…"), QStringLiteral("Loading your library"), {}},
        {QStringLiteral("Verify your email first."), QStringLiteral("Verify your account email"), {}},
        {QStringLiteral("Cloud publications are unavailable. Refresh."), QStringLiteral("Published books temporarily unavailable"), {}},
        {QStringLiteral("Something <b>else</b>"), QStringLiteral("Library update"), {}},
        {QString(), {}, {}},
    };
    QWidget window;
    auto* notice = new ServiceNotice(&window);
    auto* beta = new InfoBanner({}, {}, {}, {}, &window);
    // isVisible is true only when the ancestors are shown too, so the window is shown before the
    // loop.
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        notice->setText(c.message);
        update_beta_notice(*beta, c.message);
        EXPECT_EQ(notice->text(), c.message);
        EXPECT_EQ(notice->isVisible(), !c.library_heading.isEmpty());
        if (!c.library_heading.isEmpty()) {
            EXPECT_EQ(notice->heading->text(), c.library_heading);
        }
        EXPECT_EQ(beta->isVisible(), !c.beta_heading.isEmpty());
        if (!c.beta_heading.isEmpty()) {
            EXPECT_EQ(beta->heading->text(), c.beta_heading);
        }
    }
    // The last case emptied the notice, so the markup is set again. The PlainText format keeps the
    // label from guessing that the tags are rich text.
    notice->setText(QStringLiteral("Something <b>else</b>"));
    EXPECT_EQ(notice->explanation->text(), "Something <b>else</b>");
    EXPECT_EQ(notice->explanation->textFormat(), Qt::PlainText);
}

// Compact mode must survive setText: a notice that reset itself on each message would bring its
// heading back with the second one.
TEST(LibraryNotices, CompactModeKeepsTheHeadingHiddenAcrossMessages) {
    QWidget window;
    auto* notice = new ServiceNotice(&window);
    window.show();
    notice->set_compact(true);
    notice->setText(QStringLiteral("First update"));
    notice->setText(QStringLiteral("Second update"));
    EXPECT_EQ(notice->explanation->text(), "Second update");
    EXPECT_FALSE(notice->heading->isVisible());
    EXPECT_TRUE(notice->dismiss->isVisible());
    notice->dismiss->click();
    EXPECT_FALSE(notice->isVisible());
    notice->set_compact(false);
    notice->setText(QStringLiteral("Third update"));
    EXPECT_TRUE(notice->heading->isVisible());
    EXPECT_FALSE(notice->dismiss->isVisible());
}

// The hub is handed its pages from the registry, so install has to fill that registry before the
// hub is built.
TEST(LibraryNotices, TheInstalledNoticeIsTheHubsLibraryStatus) {
    Registry registry;
    install(registry);
    author_hub::AuthorHubCallbacks callbacks;
    callbacks.load_projects = [] { return author_hub::ProjectsLoad{author_hub::Projects{}}; };
    AuthorHub hub(callbacks, registry.get<author_hub::AuthorHubPages>());
    const author_hub::ServiceNotice& status = hub.library_status();
    auto* notice = qobject_cast<ServiceNotice*>(status.widget);
    ASSERT_NE(notice, nullptr);
    status.set_text(QStringLiteral("Sign in to see your cloud publications. ") + LOCAL_BETA_NOTE);
    EXPECT_EQ(status.main_message(), "Sign in to see your cloud publications.");
    EXPECT_EQ(notice->heading->text(), "Sign in to see your published books");
    status.set_compact(true);
    // The hub is never shown, so isVisible would be false in either mode; isHidden tells whether
    // the button itself was hidden.
    EXPECT_FALSE(notice->dismiss->isHidden());
    status.clear();
    EXPECT_TRUE(status.main_message().isEmpty());
}

// Tiles fill the grid from left to right, then down: with three columns the fifth tile, index 4,
// lands at row 4 / 3 = 1 and column 4 % 3 = 1.
TEST(LibraryFigures, MetricRowPlacesTilesRowByRowAndHeadersCountTitles) {
    MetricRow row({"A", "B", "C", "D", "E"});
    auto* grid = static_cast<QGridLayout*>(row.layout());
    row.set_columns(3);
    int at_row = -1, at_column = -1, span = 0;
    grid->getItemPosition(grid->indexOf(row.tiles[4]), &at_row, &at_column, &span, &span);
    EXPECT_EQ(std::pair(at_row, at_column), std::pair(1, 1));
    // Only columns in use share the spare width: column 2 is the last of three, and the unused
    // column 3 must take no room.
    EXPECT_EQ(grid->columnStretch(2), 1);
    EXPECT_EQ(grid->columnStretch(3), 0);
    row.set_columns(3);
    EXPECT_EQ(row.columns(), 3);
    EXPECT_EQ(row.tiles[0]->value->text(), "—");
    EXPECT_EQ(row.tiles[0]->caption->text(), "A");

    // The wording is singular for 1 and plural for 0. Without a count there is no counter label,
    // so callers must test the pointer.
    EXPECT_EQ(SectionHeader(QStringLiteral("Drafts"), 1).counter->text(), "1 title");
    EXPECT_EQ(SectionHeader(QStringLiteral("Drafts"), 0).counter->text(), "0 titles");
    EXPECT_EQ(SectionHeader(QStringLiteral("Drafts")).counter, nullptr);
}

class CardTest : public ::testing::Test {
protected:
    ProjectPtr record(const QString& title, AuthorProjectStatus status = AuthorProjectStatus::PUBLISHED) {
        ProjectPtr made = author_hub::make_project(QStringLiteral("p1"), title);
        made->status = status;
        return made;
    }
    std::unique_ptr<AuthorHub> hub = card_hub();
};

// Titles are trimmed and compared with the placeholders regardless of case. The flag picks the
// replacement: two spaces become Untitled Manuscript for a draft and Untitled Book for a
// publication.
TEST_F(CardTest, TitlesOfDraftsAndPublications) {
    const struct {
        const char* title;
        bool draft;
        const char* shown;
    } cases[] = {{"Untitled Book", true, "Untitled Manuscript"}, {"  ", true, "Untitled Manuscript"},
                 {"UNTITLED", true, "Untitled Manuscript"},     {"  ", false, "Untitled Book"},
                 {"Untitled Book", false, "Untitled Book"},     {" Sea Glass ", false, "Sea Glass"}};
    for (const auto& c : cases) EXPECT_EQ(card_title(*record(QString::fromLatin1(c.title)), c.draft), c.shown) << c.title;
}

// All four operations are wired, so a missing entry is due to the record: it has a remote id but
// no manuscript path, which opening, formatting and starting a beta read need. Editing the
// publication details does not.
TEST_F(CardTest, ACloudBookElsewhereOffersNoLocalEntriesAndAsksToReconnect) {
    author_hub::AuthorHubCallbacks callbacks;
    for (auto* operation : {&callbacks.open_in_write, &callbacks.start_beta_project, &callbacks.open_formatter,
                            &callbacks.manage_publication})
        *operation = [](const ProjectPtr&) {};
    auto wired = card_hub(callbacks);
    ProjectPtr book = record(QStringLiteral("Sea Glass"));
    book->remote_id = QStringLiteral("pub-1");
    const std::string version(64, 'a');
    book->extra["currentVersion"] = version;
    PublicationCard card({book}, *wired);
    // The menu cuts the 64-character version to its first 12 characters, while the tooltip keeps
    // the whole of it.
    EXPECT_EQ(menu_entries(card), (QStringList{"Edit Publication Details", "Edition version: aaaaaaaaaaaa"}));
    EXPECT_EQ(card.menu_button->toolTip(), plain_tooltip(QStringLiteral("Edition version: ") + QString::fromStdString(version)));
    ASSERT_NE(card.connection, nullptr);
    EXPECT_EQ(card.connection->action, nullptr);  // the host cannot locate manuscripts

    // With a path set, a second card built from the same record gains the three manuscript entries
    // and loses the reconnect notice.
    book->manuscript_path = QStringLiteral("/books/sea.evr");
    PublicationCard local({book}, *wired);
    EXPECT_EQ(menu_entries(local).mid(0, 4),
              (QStringList{"Open Manuscript", "Start Beta Read", "Format Book", "Edit Publication Details"}));
    EXPECT_EQ(local.connection, nullptr);
}

TEST_F(CardTest, TheStatusPillIsRaisedTo12PxOnCardsOnly) {
    PublicationCard card({record(QStringLiteral("Sea Glass"))}, *hub);
    // Style sheet fonts are applied when a widget is polished, normally on first show. Doing it by
    // hand for the card and its children lets the pill's font be read without showing anything.
    card.ensurePolished();
    auto* pill = card.findChild<WorkStatusBadge*>();
    ASSERT_TRUE(pill);
    EXPECT_EQ(QFontInfo(pill->font()).pixelSize(), 12);
    EXPECT_EQ(pill->font().weight(), QFont::Bold);
    WorkStatusBadge dashboard(*record(QStringLiteral("Sea Glass")));
    dashboard.ensurePolished();
    EXPECT_EQ(QFontInfo(dashboard.font()).pixelSize(), 10);
}

// The picture really exists, so a label reading the title as rich text would have a file to load.
// Using the title as the version too carries the markup into the tooltip.
TEST_F(CardTest, MarkupInATitleIsShownAsTypedAndReadsNoFile) {
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("secret.png"));
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    const QString title = QStringLiteral("<img src=\"%1\"> <b>Bold</b>").arg(picture);
    ProjectPtr book = record(title);
    book->extra["version"] = title.toStdString();
    PublicationCard card({book}, *hub);
    EXPECT_EQ(card.title->text(), title);
    EXPECT_EQ(card.title->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.menu_button->accessibleName(), QStringLiteral("More actions for ") + title);
    // A tooltip has no text format to set: Qt judges from the string whether it is rich text. The
    // text therefore goes through plain_tooltip, which must leave no raw img tag.
    EXPECT_EQ(card.menu_button->toolTip(), plain_tooltip(QStringLiteral("Edition version: ") + title));
    EXPECT_FALSE(card.menu_button->toolTip().contains(QStringLiteral("<img")));
}

// Neighbouring widths stand on the two sides of a limit: 1000 for the side column, 720 and 520 for
// the cover, 620 for the actions. The return to 1000 at the end catches a card that adapts only
// while it gets narrower.
TEST_F(CardTest, WidthsMoveTheSideColumnStackTheActionsAndSizeTheCover) {
    ProjectPtr book = record(QStringLiteral("Sea Glass"));
    PublicationCard card({book}, *hub);
    card.show();
    const struct {
        int width;
        bool wide;
        QBoxLayout::Direction actions;
        int cover;
    } cases[] = {{1000, true, QBoxLayout::LeftToRight, 180}, {999, false, QBoxLayout::LeftToRight, 180},
                 {720, false, QBoxLayout::LeftToRight, 180}, {719, false, QBoxLayout::LeftToRight, 150},
                 {620, false, QBoxLayout::LeftToRight, 150}, {619, false, QBoxLayout::TopToBottom, 150},
                 {520, false, QBoxLayout::TopToBottom, 150}, {519, false, QBoxLayout::TopToBottom, 120},
                 {1000, true, QBoxLayout::LeftToRight, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        card.resize(c.width, 400);
        QApplication::processEvents();
        EXPECT_EQ(card.wide(), c.wide);
        EXPECT_EQ(card.side->width() == PublicationCard::SIDE_WIDTH && card.side->maximumWidth() == PublicationCard::SIDE_WIDTH, c.wide);
        EXPECT_EQ(card.actions->direction(), c.actions);
        // Covers keep a 2:3 shape, so a width of 150 means a height of 150 * 3 / 2 = 225.
        EXPECT_EQ(card.cover->size(), QSize(c.cover, c.cover * 3 / 2));
    }
    DraftCard draft({book}, *hub);
    draft.resize(1200, 400);
    EXPECT_FALSE(draft.wide());
    EXPECT_EQ(draft.cover->size(), QSize(104, 156));
}

// The record holds the first and last of the three figures, so the middle tile keeps its dash; a 0
// would read as a measured value.
TEST_F(CardTest, PublishedFiguresSkipWhatIsMissing) {
    ProjectPtr book = record(QStringLiteral("Sea Glass"));
    book->extra["performance"] = OrderedJson{{"readers", 12}, {"rating", 4.5}};
    PublicationCard card({book}, *hub);
    QStringList values;
    for (auto* tile : card.side->findChildren<MetricTile*>()) values << tile->value->text();
    EXPECT_EQ(values, (QStringList{"12", "—", "4.5"}));
    QStringList lines;
    for (auto* line : card.side->findChildren<QLabel*>(QStringLiteral("BookMetadata"))) lines << line->text();
    EXPECT_EQ(lines, QStringList{QStringLiteral("Feedback: —")});
}

// The lambda counts its calls and hands out the future of a promise that the test completes later,
// which holds the cover in its loading state until the test has looked at it.
TEST(BookCovers, CloudCoversAreFetchedOnlyWithAnAuthorAndFailuresSaySo) {
    auto book = author_hub::make_project(QStringLiteral("p"), QStringLiteral("T"));
    book->remote_id = QStringLiteral("pub-1");
    int fetches = 0;
    QPromise<QByteArray> promise;
    const auto fetch = [&](const author_hub::AuthorProject&) {
        ++fetches;
        return promise.future();
    };
    BookCover without(*book, false, nullptr, fetch);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(without.cover_note->text(), "Cover not available");

    book->extra["authorId"] = "author-1";
    BookCover cover(*book, false, nullptr, fetch);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(cover.cover_note->text(), "Loading cover…");
    // A QPromise takes results only between start and finish. The bytes arrive as a successful
    // fetch, so the failure below comes from decoding them.
    promise.start();
    promise.addResult(QByteArray("not a picture"));
    promise.finish();
    // The cover collects the result from its poll timer, so the event loop must run until that
    // timer stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cover.poll_timer->isActive(); }));
    EXPECT_EQ(cover.cover_note->text(), "Cover temporarily unavailable");
    EXPECT_TRUE(cover.pixmap.isNull());
}

TEST(BookCovers, ACoverFileIsDecodedOnceAndPaintsAsAFreshOne) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cover.png"));
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(QColor("#2a6f97"));
    ASSERT_TRUE(picture.save(path));
    auto book = author_hub::make_project(QStringLiteral("p"), QStringLiteral("T"));
    book->cover_path = path;
    const QImage first = record_cover(*book);
    ASSERT_FALSE(first.isNull());
    // Copies of a QImage share one cache key, while decoding the file again would give a new one.
    // Equal keys show that the second call reused the first image.
    EXPECT_EQ(record_cover(*book).cacheKey(), first.cacheKey());
    BookCover fresh(*book, true);
    BookCover again(*book, true);
    EXPECT_EQ(fresh.grab().toImage(), again.grab().toImage());
    EXPECT_FALSE(fresh.image->isHidden());

    // The path now names a file that does not exist, so the image decoded for the earlier path
    // must not be shown for this one.
    book->cover_path = folder.filePath(QStringLiteral("missing.png"));
    BookCover none(*book, true);
    EXPECT_EQ(none.cover_note->text(), "No cover selected");
    EXPECT_TRUE(none.image->isHidden());
}

// The placeholder's lines are single words or wrap between words: none is cut at either size.
TEST(BookCovers, ThePlaceholderShowsEveryWordWhole) {
    auto book = author_hub::make_project(QStringLiteral("p"), QStringLiteral("T"));
    for (const bool draft : {true, false}) {
        SCOPED_TRACE(draft ? "draft" : "publication");
        BookCover cover(*book, draft);
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
        for (const QLabel* line : cover.findChildren<QLabel*>()) {
            if (!line->isVisible() || line->text().isEmpty()) continue;
            // Wrapping breaks a line at spaces, so each word on its own has to fit the label's
            // inner width; hidden and empty labels were skipped above.
            for (const QString& word : line->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                EXPECT_LE(line->fontMetrics().horizontalAdvance(word), line->contentsRect().width()) << word.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace evrelle::library
