#include "author_hub/hub/nav_button.h"

#include "shell/accessible_face.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QStyleOption>
#include <QStylePainter>
#include <algorithm>

namespace evrelle::author_hub {

namespace {

// The button's face to assistive technology: a button with its checked state whose press (and
// toggle, for tools that only offer that on checkable buttons) is a real click.
class NavAccessible : public QAccessibleWidget {
public:
    explicit NavAccessible(NavButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        QString value = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && value.isEmpty()) value = button()->text();
        return value;
    }
    QAccessible::State state() const override {
        QAccessible::State value = QAccessibleWidget::state();
        value.checkable = button()->isCheckable();
        value.checked = button()->isChecked();
        return value;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (pressable()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (!pressable()) return;
        if (name == pressAction() || name == toggleAction()) {
            // The press answers at once: the page change, or a question refusing it, follows on
            // the next turn of the event loop rather than inside the caller's request.
            QMetaObject::invokeMethod(
                button(), [entry = QPointer<NavButton>(button())] {
                    if (entry && entry->isEnabled()) entry->click();
                },
                Qt::QueuedConnection);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    NavButton* button() const { return static_cast<NavButton*>(widget()); }
    // A modal question up elsewhere holds the entry as it holds the mouse: the page under it stays.
    bool pressable() const {
        const QWidget* modal = QApplication::activeModalWidget();
        return button()->isEnabled() && (!modal || modal->isAncestorOf(button()));
    }
};

QAccessibleInterface* nav_accessible(const QString&, QObject* object) {
    auto* button = dynamic_cast<NavButton*>(object);
    return button ? new NavAccessible(button) : nullptr;
}

}  // namespace

NavButton::NavButton(const QIcon& icon, const QString& text, QWidget* parent) : QPushButton(icon, text, parent) {
    setObjectName(QStringLiteral("NavButton"));
    setFocusPolicy(Qt::StrongFocus);
    shell::answer_with<NavAccessible>(nav_accessible, this);
}

QString NavButton::elided(const QStyleOptionButton& option) const {
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    int room = contents.width();
    // The icon and the gap the style leaves between it and the text.
    if (!option.icon.isNull()) room -= option.iconSize.width() + 6;
    return option.fontMetrics.elidedText(option.text, Qt::ElideRight, std::max(room, 0));
}

QString NavButton::shown_text() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return elided(option);
}

QSize NavButton::minimumSizeHint() const {
    const QSize full = QPushButton::minimumSizeHint();
    return {std::min(full.width(), iconSize().width() + 48), full.height()};
}

void NavButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = elided(option);
    painter.drawControl(QStyle::CE_PushButton, option);
}

void NavButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    const bool cut = shown_text() != text();
    if (cut && toolTip().isEmpty()) setToolTip(text());
    else if (!cut && toolTip() == text()) setToolTip({});
}

void NavButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        move_focus(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        move_focus(1);
        return;
    default:
        QPushButton::keyPressEvent(event);
    }
}

void NavButton::move_focus(int step) {
    if (!parentWidget()) return;
    QList<NavButton*> entries;
    for (NavButton* entry : parentWidget()->findChildren<NavButton*>(Qt::FindDirectChildrenOnly))
        if ((entry == this || entry->isVisibleTo(parentWidget())) && entry->isEnabled()) entries.append(entry);
    const qsizetype at = entries.indexOf(this);
    const qsizetype next = at + step;
    if (at < 0 || next < 0 || next >= entries.size()) return;
    entries[next]->setFocus(Qt::TabFocusReason);
}

}  // namespace evrelle::author_hub
