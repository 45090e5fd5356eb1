// The wizard frame's shared pieces offscreen: the painted step bar, combo selection, and the busy
// dialog of a check (Escape, its close button, a failing check).
#include "common/error.h"
#include "publish/wizard_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace evrelle;
using namespace evrelle::publish;

namespace {

// Renders the step bar into an image and reads single pixels back, so its painting is checked
// without looking at a screen. The check runner takes two callables and returns both results, and
// its dialog is gone by then; the tests therefore inspect the dialog from inside the first
// callable, where busy_dialog() finds it among the top-level widgets. The combo and style helpers
// are called on bare widgets. The tests share no state, but they need a running QApplication.
TEST(StepBar, PaintsTheCurrentCircleInTheAccent) {
    WorkDetailsStepper bar;
    ASSERT_EQ(bar.count(), 11);
    EXPECT_EQ(bar.tabText(6), "7  Rights");
    EXPECT_EQ(bar.accessibleTabName(6), "7  Rights");
    EXPECT_EQ(bar.objectName(), "PublishStepTabs");
    const QString title = QStringLiteral("Work Details");
    // The hint measures the title alone, although a tab's text also carries its number, as in "7
    // Rights"; 24 px are added to the title's width.
    EXPECT_EQ(bar.tabSizeHint(1), QSize(bar.fontMetrics().horizontalAdvance(title) + 24, 62));

    bar.setCurrentIndex(1);
    // The 40 spare pixels leave room for all eleven tabs, so tab 10 lies inside the image sampled
    // below.
    bar.resize(bar.sizeHint().width() + 40, 62);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image);
    // Left of each number, inside its circle.
    const auto circle = [&](int index) { return image.pixelColor(bar.tabRect(index).center().x() - 9, 29).name(); };
    // The current step takes the accent; step 0 before it and step 10 after it share one colour,
    // so a passed step is not set apart.
    EXPECT_EQ(circle(1), "#b9501b");
    EXPECT_EQ(circle(0), "#eee4d8");
    EXPECT_EQ(circle(10), "#eee4d8");
    // The connector between the first two circles.
    const int between = (bar.tabRect(0).center().x() + bar.tabRect(1).center().x()) / 2;
    EXPECT_EQ(image.pixelColor(between, 29).name(), "#ded2c2");
}

TEST(StepBar, ScrollsInsteadOfSqueezingWhenNarrow) {
    WorkDetailsStepper bar;
    bar.resize(320, 62);
    bar.show();
    QApplication::processEvents();
    // Every tab keeps its own width; the bar offers its scroll buttons instead.
    for (int index = 0; index < bar.count(); ++index) EXPECT_EQ(bar.tabRect(index).size(), bar.tabSizeHint(index)) << index;
    int scroll_buttons = 0;
    for (const QWidget* child : bar.findChildren<QWidget*>()) scroll_buttons += child->inherits("QToolButton") && child->isVisible();
    EXPECT_EQ(scroll_buttons, 2);

    // The last step, once current, is scrolled into view and painted there in the accent.
    bar.setCurrentIndex(10);
    QApplication::processEvents();
    const QRect last = bar.tabRect(10);
    EXPECT_TRUE(bar.rect().contains(QPoint(last.center().x(), 29)));
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Leaving out DrawChildren keeps the scroll buttons, which are child widgets, from being
    // painted over the tab whose pixel is read.
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(image.pixelColor(last.center().x() - 9, 29).name(), "#b9501b");
}

TEST(StepTable, KnowsItsKeys) {
    EXPECT_EQ(step_index("author_profile"), 0);
    EXPECT_EQ(step_index("final_check"), 10);
    EXPECT_FALSE(step_index("payment"));
}

TEST(ComboData, SelectsOnlyAKnownValue) {
    QComboBox combo;
    combo.addItem("Paid", "paid");
    combo.addItem("Free", "free");
    combo.addItem("Free again", "free");
    combo.setCurrentIndex(0);
    // Two entries hold "free"; the first match wins, so the index becomes 1 and not 2.
    _set_combo_data(&combo, QVariant("free"));
    EXPECT_EQ(combo.currentIndex(), 1);
    // No value, a value the list lacks and an invalid QVariant must leave the choice alone. Index
    // 1 is still set from above, so a reset to 0 or -1 would show.
    for (const std::optional<QVariant>& value : {std::optional<QVariant>{}, std::optional<QVariant>{QVariant("gift")},
                                                 std::optional<QVariant>{QVariant()}}) {
        _set_combo_data(&combo, value);
        EXPECT_EQ(combo.currentIndex(), 1);
    }
}

TEST(LookHelpers, MarkHeadingAndPrimary) {
    QLabel heading("Rights");
    _style_publish_heading(&heading);
    EXPECT_EQ(heading.objectName(), "publishHeading");
    EXPECT_EQ(heading.font().pixelSize(), 24);
    EXPECT_TRUE(heading.font().bold());
    QPushButton button("Continue");
    _make_primary(&button);
    EXPECT_TRUE(button.property("primary").toBool());
}

// Visibility is part of the match because a closed dialog can stay among the top-level widgets
// until it is deleted. Gives null when none is showing.
QDialog* busy_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "PublishingCheckProgress" && widget->isVisible()) return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

TEST(CheckRunner, CannotBeDismissedAndRunsTheCheckOnItsOwnWorker) {
    bool shown_before_prepare = false;
    QString worker;
    QPointer<QDialog> seen;
    const auto [snapshot, result] = _run_check_with_progress(
        nullptr, "Quality Check",
        [&] {
            seen = busy_dialog();
            shown_before_prepare = seen != nullptr;
            if (seen) {
                EXPECT_EQ(seen->windowModality(), Qt::ApplicationModal);
                EXPECT_FALSE(seen->windowFlags() & Qt::WindowCloseButtonHint);
                EXPECT_GE(seen->minimumWidth(), 380);
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // Escape, close() and reject() are tried in turn; if one of them worked, the
                // dialog would be hidden at the check after them.
                QApplication::sendEvent(seen, &escape);
                seen->close();
                seen->reject();
                EXPECT_TRUE(seen->isVisible());
            }
            return QStringLiteral("text");
        },
        [&](const QString& text) {
            worker = QThread::currentThread()->objectName();
            QThread::msleep(80);
            return text.size();
        });
    EXPECT_TRUE(shown_before_prepare);
    EXPECT_EQ(snapshot, "text");
    EXPECT_EQ(result, 4);
    EXPECT_EQ(worker, "publishing-check");
    // deleteLater() waits for an event loop and none is running here, so pending deletions are
    // delivered by hand before the QPointer is tested for null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(seen.isNull());
}

TEST(CheckRunner, RaisesTheErrorOnceTheDialogIsGone) {
    const struct {
        bool prepare_fails;
        const char* message;
    } cases[] = {{false, "check failed"}, {true, "snapshot failed"}};
    // The error comes either from the preparation or from the check after it. When the preparation
    // fails the check must not start, so check_ran is the opposite of prepare_fails.
    for (const auto& c : cases) {
        bool check_ran = false;
        try {
            _run_check_with_progress(
                nullptr, "Content Check",
                [&] {
                    if (c.prepare_fails) throw Error("snapshot failed");
                    return 1;
                },
                [&](int) -> int {
                    check_ran = true;
                    throw Error("check failed");
                });
            ADD_FAILURE() << "an error was expected";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(busy_dialog(), nullptr);
        }
        EXPECT_EQ(check_ran, !c.prepare_fails);
    }
}

}  // namespace
