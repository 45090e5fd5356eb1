// The Dashboard's book strip: covers, titles, cards and the wheel.
#include "library/ui/carousel.h"

#include "common/base64.h"
#include "common/reading_edition.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QBuffer>
#include <QHBoxLayout>
#include <QMenu>
#include <QPromise>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace evrelle::library {
namespace {

using author_hub::AuthorProjectStatus;

author_hub::ProjectPtr shelf_record(const QString& id, const QString& title) { return author_hub::make_project(id, title); }

// A cloud publication of manuscript `manuscript`.
author_hub::ProjectPtr shelf_publication(const QString& manuscript, OrderedJson extra) {
    // The publication carries its manuscript's id as projectId and, by way of publication_id(), in
    // its remote id. `extra` is a copy, so a caller's object is not changed.
    extra["projectId"] = manuscript.toStdString();
    author_hub::ProjectPtr record = author_hub::make_project(manuscript, QStringLiteral("Cloud"));
    record->status = AuthorProjectStatus::PUBLISHED;
    record->remote_id = reading_edition::publication_id(manuscript);
    record->extra = extra;
    return record;
}

// The record goes through dashboard_books() because the widgets take a book, not a record; one
// record has to make one book.
DashboardBook only_book(const author_hub::ProjectPtr& record) {
    const std::vector<DashboardBook> books = dashboard_books({record});
    EXPECT_EQ(books.size(), 1U);
    return books.front();
}

QByteArray png_bytes(QColor colour) {
    QImage image(20, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool strip_wheel(QWidget& target, QPoint pixels, QPoint angle) {
    QWheelEvent event(QPointF(10, 10), target.mapToGlobal(QPointF(10, 10)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A Qt event starts out accepted, so the flag is cleared first; true afterwards means the
    // wheel was used. An angle of -120 in y is one notch down.
    event.setAccepted(false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

TEST(CarouselCovers, BytesWinOverTheFileAndACloudCoverArrivesWithinAPoll) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cover.png"));
    // The file is red and the bytes are blue, so the one pixel read below tells which source was
    // used.
    ASSERT_TRUE(QImage::fromData(png_bytes(Qt::red)).save(path));
    auto record = shelf_record(QStringLiteral("b1"), QStringLiteral("Sea Glass"));
    record->cover_path = path;
    record->extra["cover_bytes"] = png_bytes(Qt::blue).toBase64().toStdString();
    DashboardCover both(only_book(record));
    ASSERT_FALSE(both.image.isNull());
    EXPECT_EQ(both.image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(both.accessibleName(), "Book cover for Sea Glass");

    int fetches = 0;
    QPromise<QByteArray> promise;
    const CoverFetch fetch = [&](const author_hub::AuthorProject&) {
        ++fetches;
        return promise.future();
    };
    DashboardCover draft(only_book(shelf_record(QStringLiteral("b2"), QStringLiteral("Draft"))), nullptr, fetch);
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(draft.image.isNull());

    auto cloud = shelf_publication(QStringLiteral("m1"), {{"authorId", "a1"}});
    DashboardCover fetched(only_book(cloud), nullptr, fetch);
    // The request goes out while the cover is being built, but the promise has no result yet, so
    // the image is still null.
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(fetched.image.isNull());
    promise.start();
    promise.addResult(png_bytes(Qt::green));
    promise.finish();
    // The event loop has to run for the cover's timer to notice the finished promise. Once the
    // image is there the timer must stop, or it would go on polling for as long as the cover
    // exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fetched.image.isNull(); }, 1000));
    EXPECT_FALSE(fetched.poll_timer->isActive());
}

TEST(CarouselTitles, WordsFillTheFirstLineAndTheRestIsElided) {
    QFont font;
    font.setPixelSize(15);
    const QFontMetrics metrics(font);
    const QString wide = QStringLiteral("Incomprehensibilities");
    // Half the width of the long word guarantees that the word cannot fit on a line, whichever
    // font the system provides.
    const int width = metrics.horizontalAdvance(wide) / 2;
    const QStringList first_too_wide = title_lines(wide + QStringLiteral(" and more words that will not fit at all here"), metrics, width);
    // A first word too wide for the line is cut there with an ellipsis. The second line starts at
    // the next word, "and", and takes the rest of the title, itself held to the width.
    ASSERT_EQ(first_too_wide.size(), 2);
    EXPECT_TRUE(first_too_wide[0].endsWith(QChar(0x2026)));
    EXPECT_TRUE(first_too_wide[1].startsWith(QStringLiteral("and")));
    EXPECT_LE(metrics.horizontalAdvance(first_too_wide[1]), width);
    // The two spaces become one, and a title that fits gives a single line, not a second empty
    // one.
    EXPECT_EQ(title_lines(QStringLiteral("A Short  Tale"), metrics, 400), QStringList{"A Short Tale"});
}

TEST(CarouselCards, OpeningAndRemovingCallTheirOwnActions) {
    auto record = shelf_record(QStringLiteral("b1"), QStringLiteral("<b>Sea</b> Glass"));
    std::vector<QString> opened, hidden;
    DashboardCarouselCard card(only_book(record), [&](const DashboardBook& book) { opened.push_back(book.book_id()); },
                               [&](const DashboardBook& book) { hidden.push_back(book.book_id()); });
    EXPECT_EQ(card.size(), QSize(200, 320));
    EXPECT_EQ(card.open->accessibleName(), QStringLiteral("Open <b>Sea</b> Glass, ") + card.book.primary_status);
    EXPECT_EQ(card.overflow->accessibleName(), "More options for <b>Sea</b> Glass");
    EXPECT_EQ(card.overflow->pos(), QPoint(166, 9));
    EXPECT_EQ(card.title->textFormat(), Qt::PlainText);
    // The entry is triggered without opening the menu. `opened` is checked before the card is
    // pressed, so it shows that removing a book does not open it as well.
    card.overflow_menu->actions().front()->trigger();
    EXPECT_EQ(hidden, std::vector<QString>{card.book.book_id()});
    EXPECT_TRUE(opened.empty());
    card.open->click();
    EXPECT_EQ(opened, std::vector<QString>{card.book.book_id()});
}

// Each action the options button offers a screen reader opens the card's menu under the button,
// wherever the pointer is.
TEST(CarouselCards, TheOptionsMenuOpensUnderItsButtonThroughEachAccessibleAction) {
    auto record = shelf_record(QStringLiteral("b1"), QStringLiteral("Sea Glass"));
    DashboardCarouselCard card(only_book(record), {}, {});
    card.show();
    // The pointer is put near the card's lower right corner, away from the button, so a menu
    // opened at the pointer would fail the position check.
    QCursor::setPos(card.mapToGlobal(QPoint(190, 300)));
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(card.overflow)->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Without this the loop could skip every action and still pass.
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    for (const QString& name : actions->actionNames()) {
        if (name != QAccessibleActionInterface::pressAction() && name != QAccessibleActionInterface::showMenuAction()) continue;
        SCOPED_TRACE(name.toStdString());
        actions->doAction(name);
        // The menu may open from the event loop after doAction() has returned, so the test waits
        // for it. It is closed at the end of the round so that the next action starts from a
        // closed menu.
        ASSERT_TRUE(evrelle::testing::wait_until([&] { return card.overflow_menu->isVisible(); }, 5000));
        EXPECT_EQ(card.overflow_menu->geometry().topLeft(), card.overflow->mapToGlobal(QPoint(0, card.overflow->height())));
        card.overflow_menu->close();
    }
}

TEST(CarouselCards, ACardInAStyledContainerLooksLikeACardAlone) {
    auto record = shelf_record(QStringLiteral("b1"), QStringLiteral("Sea Glass"));
    DashboardCarouselCard alone(only_book(record), {}, {});
    QWidget container;
    DashboardCarouselCard::style_cards(container);
    auto* inside = new DashboardCarouselCard(only_book(record), {}, {}, &container);
    EXPECT_FALSE(alone.styleSheet().isEmpty());
    EXPECT_TRUE(inside->styleSheet().isEmpty());  // the container's one sheet serves every card in it
    container.resize(inside->size());
    // Both pictures are brought to one format without alpha, so the comparison is of the colours
    // alone.
    EXPECT_EQ(inside->grab().toImage().convertToFormat(QImage::Format_RGB32),
              alone.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

class CarouselStrip : public ::testing::Test {
protected:
    // May be called again within a test: the new cards join the old ones, and `total` counts them
    // all.
    void fill(int count) {
        for (int i = 0; i < count; ++i) {
            auto* card = new QWidget;
            card->setFixedSize(200, 320);
            strip.cards->addWidget(card);
        }
        strip.resize(500, BookCarousel::HEIGHT);
        strip.show();
        // The content takes the cards' width (or the strip's) once the layout has run.
        total += count;
        // Each card is 200 wide with a gap of 14, and the last has no gap after it. Two cards need
        // 2 * 214 - 14 = 414, less than the strip offers, so the viewport's width counts; eight
        // need 1698.
        const int content = std::max(strip.viewport()->width(), total * 214 - 14);
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip.widget()->width() == content; }));
    }
    BookCarousel strip;
    int total = 0;
};

TEST_F(CarouselStrip, TheWheelMovesTheStripOnlyWhereItCanMove) {
    fill(2);
    EXPECT_FALSE(strip_wheel(*strip.viewport(), {}, {0, -120}));  // nothing to scroll: the page scrolls

    fill(6);
    ASSERT_GT(strip.horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(strip_wheel(*strip.viewport(), {}, {0, 120}));  // up at the start
    EXPECT_TRUE(strip_wheel(*strip.viewport(), {}, {0, -120}));
    // One notch moves the strip by one card and its gap, 200 + 14.
    EXPECT_EQ(strip.animation->endValue().toInt(), 214);
    EXPECT_EQ(strip.animation->duration(), 160);
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip.horizontalScrollBar()->value() == 214; }, 1000));

    // The value goes from 214 to 214 + 37 = 251. The pixel delta counts and the angle sent with it
    // is ignored, or the strip would head for 428.
    EXPECT_TRUE(strip_wheel(*strip.viewport(), {0, -37}, {0, -120}));  // a touchpad: at once, by its delta
    EXPECT_EQ(strip.horizontalScrollBar()->value(), 251);

    strip.horizontalScrollBar()->setValue(strip.horizontalScrollBar()->maximum());
    EXPECT_FALSE(strip_wheel(*strip.viewport(), {}, {0, -120}));  // down at the end
    // Two cards back from the end; the target is counted from where the bar stands now.
    strip.scroll_by(-428);
    EXPECT_EQ(strip.animation->endValue().toInt(), strip.horizontalScrollBar()->maximum() - 428);
}

}  // namespace
}  // namespace evrelle::library
