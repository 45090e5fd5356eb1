#include "theme/scrolled_page.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>
#include <cstdlib>

namespace evrelle::workspace {

namespace {

// Lists, number boxes and tab bars: a wheel turn over one changes what it shows.
bool is_box(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTabBar*>(widget);
}

// One for the program. It watches every widget of a page so that boxes added after the page was
// made are taken in when they are first polished, and it sends the wheel turns of unfocused boxes
// to the page around them.
class WheelToPage : public QObject {
public:
    static WheelToPage& shared() {
        static auto* filter = new WheelToPage;
        return *filter;
    }

    void adopt(QWidget* widget) {
        watch(widget);
        for (QWidget* each : widget->findChildren<QWidget*>()) watch(each);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished: {
            // A child still under construction is only watched; it is taken in fully once polished
            // (a widget moved in from elsewhere may be polished already).
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(child);
                if (event->type() == QEvent::ChildPolished || widget->testAttribute(Qt::WA_WState_Polished)) adopt(widget);
                else child->installEventFilter(this);
            }
            return false;
        }
        case QEvent::Wheel:
            return wheel(qobject_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
        default:
            return false;
        }
    }

private:
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        if (is_box(widget) && widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
    }

    // Whether the turn can move the area: a column held to its content's full height sits inside
    // the page that really scrolls, and a turn sent to it would go nowhere.
    static bool can_scroll(const QAbstractScrollArea* area, const QWheelEvent* event) {
        const QPoint delta = event->angleDelta();
        const QScrollBar* bar = std::abs(delta.x()) > std::abs(delta.y()) ? area->horizontalScrollBar()
                                                                          : area->verticalScrollBar();
        return bar && bar->maximum() > bar->minimum();
    }

    static bool wheel(QWidget* box, QWheelEvent* event) {
        if (!box || !is_box(box) || box->hasFocus()) return false;
        for (QWidget* each = box->parentWidget(); each; each = each->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(each);
            if (!area || !can_scroll(area, event)) continue;
            QWheelEvent turned(area->viewport()->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                               event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                               event->phase(), event->inverted(), event->source());
            QCoreApplication::sendEvent(area->viewport(), &turned);
            return true;
        }
        // No scroll area around it that can move: the toolkit hands an ignored turn on to the
        // parents, and the box keeps its value.
        event->ignore();
        return true;
    }
};

}  // namespace

void scroll_page_on_wheel(QAbstractScrollArea* area) {
    WheelToPage& filter = WheelToPage::shared();
    if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget()) filter.adopt(scroll->widget());
    // Content set later arrives as a child of the viewport.
    filter.adopt(area->viewport());
}

void scroll_page_on_wheel(QWidget* content) { WheelToPage::shared().adopt(content); }

}  // namespace evrelle::workspace
