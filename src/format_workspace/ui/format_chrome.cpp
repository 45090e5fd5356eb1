/*
 * Builds the chrome twice from the same code, one set for the window's frame and one for the
 * Review page, and keeps the two saying the same thing. The constructor makes both sets; the
 * window then places their widgets, and `order_focus` links them once they stand in one window.
 * Texts, cover, steps and footer state pass through `for_both`, so the hidden set is already
 * current when it comes into view. `present` records which set is shown and switches visibility on
 * the frame's widgets alone.
 */
#include "format_workspace/ui/format_chrome.h"

#include "format_workspace/ui/format_widgets.h"
#include "format_workspace/ui/review_status_label.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

namespace evrelle::format_workspace {

namespace {

// Fills `cover`, `title` and `save_state` in `set` as it builds, and returns the widget holding
// them, still without a parent. The three labels belong to that widget, so they are freed with it.
QWidget* header(FormatChrome::Set& set) {
    auto* made = new QWidget;
    made->setMinimumHeight(76);
    auto* row = new QHBoxLayout(made);
    row->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QVBoxLayout;
    intro->addWidget(text(QStringLiteral("Evrelle Format"), QStringLiteral("screenTitle")));
    intro->addWidget(
        text(QStringLiteral("Create a professional print and ebook edition with confidence."), QStringLiteral("muted")));
    row->addLayout(intro, 1);

    auto* card = new FormatCard;
    card->setMaximumWidth(280);
    card->body->setContentsMargins(12, 10, 12, 10);
    auto* inside = new QHBoxLayout;
    set.cover = new QLabel(QStringLiteral("EVRELLE"));
    set.cover->setTextFormat(Qt::PlainText);
    set.cover->setFixedSize(44, 62);
    set.cover->setAlignment(Qt::AlignCenter);
    set.cover->setStyleSheet(
        QStringLiteral("background: #efe3d1; color: #78583c; font-size: 9px; border-radius: 4px;"));
    inside->addWidget(set.cover);
    auto* lines = new QVBoxLayout;
    set.title = text(QStringLiteral("Untitled Book"), QStringLiteral("cardTitle"));
    set.title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set.save_state = text(QStringLiteral("Save your manuscript to retain editions."), QStringLiteral("muted"));
    set.save_state->setObjectName(QStringLiteral("FormatSaveState"));
    set.save_state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lines->addWidget(set.title);
    lines->addWidget(set.save_state);
    inside->addLayout(lines, 1);
    card->body->addLayout(inside);
    row->addWidget(card, 0, Qt::AlignRight | Qt::AlignVCenter);
    return made;
}

}  // namespace

FormatChrome::FormatChrome(std::function<void()> back, std::function<void()> forward,
                           std::function<void(int)> requested) {
    frame_ = build(back, forward, requested, false);
    page_ = build(back, forward, requested, true);
}

// A placed widget belongs to its parent and is left to it; one without a parent is deleted here.
// The labels inside the header are not listed because the header owns them. The pointers are read,
// so the chrome must be destroyed while the placed widgets still live, before their window deletes
// its children.
FormatChrome::~FormatChrome() {
    for_both([](Set& set) {
        for (QWidget* widget : {set.header, static_cast<QWidget*>(set.steps), static_cast<QWidget*>(set.status),
                                static_cast<QWidget*>(set.footer)})
            if (!widget->parentWidget()) delete widget;
    });
}

FormatChrome::Set FormatChrome::build(const std::function<void()>& back, const std::function<void()>& forward,
                                      const std::function<void(int)>& requested, bool review) {
    Set set;
    set.header = header(set);
    set.steps = new FormatStepIndicator;
    QObject::connect(set.steps, &FormatStepIndicator::requested, set.steps, [requested](int step) {
        if (requested) requested(step);
    });
    set.status = new ReviewStatusLabel(
        QStringLiteral("Your manuscript stays unchanged. Formatted books are derived from it."));
    set.status->setProperty("muted", true);
    // The page's status line hides the routine texts the page says in its own words.
    set.status->set_review_mode(review);
    set.footer = new FormatFooterNavigation(back, forward);
    set.footer->set_review_presentation(review);
    return set;
}

void FormatChrome::present(bool review) {
    review_ = review;
    // A step change leaves no focus in the chrome: hiding a focused set would pass the focus on
    // down the chain, to the other set's first step.
    if (QWidget* focused = QApplication::focusWidget())
        for_both([focused](Set& set) {
            for (QWidget* part : {set.header, static_cast<QWidget*>(set.steps), static_cast<QWidget*>(set.footer)})
                if (part->isAncestorOf(focused)) focused->clearFocus();
        });
    // Each part shown or hidden would lay out the frame, and the page it holds, there and then:
    // the frame is laid out once, on the next turn, for the whole change.
    QWidget* holder = frame_.header->parentWidget();
    // Until the frame's set is placed the header has no parent; then there is no layout to hold
    // back and only the visibility changes.
    QLayout* frame_layout = holder ? holder->layout() : nullptr;
    if (frame_layout) frame_layout->setEnabled(false);
    for (QWidget* widget : {frame_.header, static_cast<QWidget*>(frame_.steps), static_cast<QWidget*>(frame_.footer)})
        widget->setVisible(!review);
    frame_.status->set_away(review);
    if (frame_layout) {
        // The layout took no notice of changes while disabled, and enabling it schedules nothing,
        // so it is marked dirty by hand.
        frame_layout->setEnabled(true);
        frame_layout->invalidate();
    }
}

void FormatChrome::order_focus() {
    QWidget* previous = frame_.steps->buttons.back();
    // Links the chain one pair at a time: the frame's last step, the page's first, the page's
    // second and so on. `setTabOrder` works only between widgets of the same window, which is why
    // both sets must be placed first.
    for (QPushButton* step : page_.steps->buttons) {
        QWidget::setTabOrder(previous, step);
        previous = step;
    }
}

void FormatChrome::set_status(const QString& text) {
    for_both([&](Set& set) { set.status->setText(text); });
}

void FormatChrome::set_header(const QString& title, const QString& save_state, const QString& save_tooltip) {
    for_both([&](Set& set) {
        set.title->setText(title);
        set.save_state->setText(save_state);
        set.save_state->setToolTip(save_tooltip);
    });
}

void FormatChrome::set_cover(const QPixmap& cover) {
    for_both([&](Set& set) {
        // A QLabel holds either text or a pixmap, and setting one drops the other. Nothing scales
        // the pixmap here, so it should arrive sized for the 44 by 62 label.
        if (cover.isNull()) set.cover->setText(QStringLiteral("EVRELLE"));
        else set.cover->setPixmap(cover);
    });
}

void FormatChrome::update_steps(int current, const std::function<bool(int)>& enabled, const std::set<int>& completed) {
    // `enabled` is asked about each step once per set, so it must give the same answer both times.
    for_both([&](Set& set) { set.steps->update_steps(current, enabled, completed); });
}

void FormatChrome::update_footer(int step, const QString& caption, bool primary, bool forward_enabled) {
    for_both([&](Set& set) {
        // "Ready to Continue?" belongs to the page's footer alone, which shows only on step 1.
        FormatFooterNavigation& footer = *set.footer;
        footer.back->setEnabled(step != 1);
        QPushButton* button = footer.forward;
        button->setText(caption);
        // The role changes the look only through the style sheet: re-polished only when it changed.
        if (button->property("primary").toBool() != primary) {
            // The footer is built with `primary` already true, so a first call with true skips the
            // polishing.
            button->setProperty("primary", primary);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
        button->setEnabled(forward_enabled);
    });
}

}  // namespace evrelle::format_workspace
