// The wheel over a scrolled page's lists, number boxes and tab bars, whenever they joined the page.
#include "theme/scrolled_page.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace evrelle::workspace {
namespace {

// An angle delta of -120 is one notch towards the user, which scrolls down. sendEvent() delivers
// at once, and a wheel event the widget does not accept travels on to its parents, which is how it
// can reach the page.
void turn_wheel_down(QWidget* over) {
    const QPointF centre = QRectF(over->rect()).center();
    QWheelEvent wheel(centre, over->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

// A page taller than its window; `fill` puts a box on it at some moment of the page's making.
struct Page {
    QScrollArea area;
    // Has no owner until the area takes it in setWidget(), so each case below must make that call.
    QWidget* content = new QWidget;
    QVBoxLayout* column = new QVBoxLayout(content);

    // Call this after the box is placed. The spacing goes below it, so the box stays at the top in
    // view, and 3000 pixels in a window 400 high leave plenty to scroll. The window is made active
    // because a widget only gets keyboard focus in the active window.
    void show() {
        column->addSpacing(3000);
        area.resize(500, 400);
        area.show();
        QApplication::setActiveWindow(&area);
    }
};

// The three makers start their box in the middle of its range, here 12 of 0 to 20, so that a step
// in either direction would show.
QWidget* number_box() {
    auto* box = new QSpinBox;
    box->setRange(0, 20);
    box->setValue(12);
    return box;
}

QWidget* list_box() {
    auto* box = new QComboBox;
    box->addItems({"11 pt", "12 pt", "13 pt"});
    box->setCurrentIndex(1);
    return box;
}

QWidget* tab_bar() {
    auto* bar = new QTabBar;
    for (const char* tab : {"Title Page", "Copyright", "Dedication"}) bar->addTab(QString::fromLatin1(tab));
    bar->setCurrentIndex(1);
    // A focused tab bar takes wheel turns like the boxes; the default would never hold the focus here.
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

// Takes only the three kinds of box made above: whatever is neither a number box nor a tab bar is
// read as a combo box, without a check.
int value_of(QWidget* box) {
    if (auto* spin = qobject_cast<QSpinBox*>(box)) return spin->value();
    if (auto* bar = qobject_cast<QTabBar*>(box)) return bar->currentIndex();
    return qobject_cast<QComboBox*>(box)->currentIndex();
}

// The cases differ only in when and how deep the box enters the page relative to
// scroll_page_on_wheel(). A solution that looked just at the widgets present at the time of the
// call would pass the first and fail on later arrivals.
TEST(ScrolledPage, AnUnfocusedBoxPassesTheWheelToItsPageWheneverItJoined) {
    const struct {
        const char* name;
        std::function<QWidget*(Page&, QWidget*)> place;  // returns the box
    } cases[] = {
        {"on the page when it is made",
         [](Page& page, QWidget* box) {
             page.column->addWidget(box);
             page.area.setWidget(page.content);
             scroll_page_on_wheel(&page.area);
             return box;
         }},
        {"added after the page is made",
         [](Page& page, QWidget* box) {
             page.area.setWidget(page.content);
             scroll_page_on_wheel(&page.area);
             page.column->addWidget(box);
             return box;
         }},
        {"inside a card added later",
         [](Page& page, QWidget* box) {
             page.area.setWidget(page.content);
             scroll_page_on_wheel(&page.area);
             // The box is already inside the card when the card joins, so the page sees only the
             // card arrive and has to look into it.
             auto* card = new QWidget;
             (new QVBoxLayout(card))->addWidget(box);
             page.column->addWidget(card);
             return box;
         }},
        {"in a column held to its full height inside the page",
         [](Page& page, QWidget* box) {
             // A scroll area within the page lies between the box and the page. The turn must pass
             // through it and move the outer page, whose scroll bar is the one checked.
             auto* column = new QScrollArea;
             column->setWidgetResizable(true);
             auto* inner = new QWidget;
             (new QVBoxLayout(inner))->addWidget(box);
             column->setWidget(inner);
             column->setMinimumHeight(200);
             page.column->addWidget(column);
             page.area.setWidget(page.content);
             scroll_page_on_wheel(&page.area);
             return box;
         }},
        {"content given to the page later",
         [](Page& page, QWidget* box) {
             // The page is set up while it has no content yet, so the content widget itself is the
             // late arrival.
             scroll_page_on_wheel(&page.area);
             page.column->addWidget(box);
             page.area.setWidget(page.content);
             return box;
         }},
    };
    for (const auto& c : cases) {
        // Runs every way of placing with each kind of box, 15 pages in all, each built afresh.
        for (const auto& make : {number_box, list_box, tab_bar}) {
            SCOPED_TRACE(c.name);
            Page page;
            // Lets the area resize its content as the layout grows, which the cases need that add
            // a box after setWidget().
            page.area.setWidgetResizable(true);
            QWidget* box = c.place(page, make());
            page.show();
            // Showing the window gave its first box the focus, which no pointer would.
            box->clearFocus();
            ASSERT_FALSE(box->hasFocus());
            QScrollBar* bar = page.area.verticalScrollBar();
            const int before = value_of(box);
            // Without focus the value must stay the same while the page moves down from the top.
            turn_wheel_down(box);
            EXPECT_EQ(value_of(box), before);
            EXPECT_GT(bar->value(), 0);
            EXPECT_FALSE(box->hasFocus()) << "a wheel turn gave it the focus";

            // The second half turns it round: once the box has the focus, the same wheel turn
            // belongs to it, and the page has to stay where the first turn left it.
            box->setFocus();
            ASSERT_TRUE(box->hasFocus());
            const int scrolled = bar->value();
            turn_wheel_down(box);
            EXPECT_NE(value_of(box), before) << "a focused box steps its value";
            EXPECT_EQ(bar->value(), scrolled);
        }
    }
}

}  // namespace
}  // namespace evrelle::workspace
