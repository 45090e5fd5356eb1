/*
 * Styles and lays out the small parts of the Review page. The helpers at the top set looks once on
 * a given widget, and the two container widgets follow their own resize events: one turns its box
 * layout's direction, the other moves its buttons between grid cells. The button grid remembers
 * the column count of its last placement and leaves the cells alone while that count stays the
 * same. After a button is shown or hidden, rearrange() must therefore be called, since the count
 * may well not change.
 */
#include "format_workspace/ui/review_widgets.h"

#include "theme/icons.h"

#include <QBoxLayout>
#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace evrelle::format_workspace {

// Qt matches property selectors when a widget is polished, so a changed property shows no effect
// until the old styling is taken off and the sheet applied again.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void shadow(QWidget* widget) {
    auto* effect = new QGraphicsDropShadowEffect(widget);
    effect->setBlurRadius(16);
    effect->setOffset(0, 3);
    effect->setColor(QColor(81, 55, 31, 18));
    widget->setGraphicsEffect(effect);
}

// Half the size as corner radius makes the square a circle. With size 42 the radius is 21 and the
// glyph 22, from 42 * 0.52 = 21.84 rounded.
QLabel* icon_badge(const QString& name, int size, const QString& color, const QString& background) {
    auto* badge = new QLabel;
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    const int glyph = int(std::nearbyint(size * 0.52));
    badge->setPixmap(workspace::icon(name, color).pixmap(glyph, glyph));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; border: none;")
                             .arg(background)
                             .arg(size / 2));
    return badge;
}

void icon_button(QPushButton* button, const QString& name, bool primary) {
    button->setIcon(workspace::icon(name, primary ? QStringLiteral("#ffffff") : QStringLiteral("#b9501b")));
    button->setIconSize(QSize(17, 17));
    // Setting the property does not restyle a button already polished; repolish() does that.
    button->setProperty("primary", primary);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// ---- ResponsiveRow ----

ResponsiveRow::ResponsiveRow(QWidget* left, QWidget* right, int threshold, int left_stretch, int right_stretch,
                             bool top, QWidget* parent)
    : QWidget(parent), layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)), threshold_(threshold) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(20);
    // An empty alignment lets both widgets fill the row's height; with `top` they keep to its
    // upper edge.
    const Qt::Alignment alignment = top ? Qt::AlignTop : Qt::Alignment();
    layout_->addWidget(left, left_stretch, alignment);
    layout_->addWidget(right, right_stretch, alignment);
    setMinimumWidth(0);
}

bool ResponsiveRow::stacked() const { return layout_->direction() == QBoxLayout::TopToBottom; }

void ResponsiveRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The threshold itself still counts as wide: with 760, a width of 759 stacks and 760 does not.
    const auto direction = event->size().width() < threshold_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (layout_->direction() != direction) layout_->setDirection(direction);
}

// ---- CompactActions ----

CompactActions::CompactActions(QWidget* parent) : QWidget(parent), grid(new QGridLayout(this)) {
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // Ignoring the width hint lets this widget shrink below its present columns, which is what
    // allows arrange() to choose fewer.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
}

void CompactActions::add(QPushButton* button) {
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    buttons.push_back(button);
    // No arrangement has 0 columns, so arrange() is sure to place everything anew.
    columns_ = 0;
    arrange();
}

void CompactActions::add_below(QWidget* widget) {
    below_.push_back(widget);
    columns_ = 0;
    arrange();
}

namespace {

// A button the card hid on purpose; one merely not shown yet still takes its place.
bool hidden_by_choice(const QWidget* button) {
    return button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

}  // namespace

void CompactActions::arrange() {
    std::vector<int> widths;
    for (QPushButton* button : buttons)
        if (!hidden_by_choice(button)) widths.push_back(std::max(button->minimumSizeHint().width(), button->sizeHint().width()));
    int total = 0;
    for (int width : widths) total += width;
    int columns = 1;
    // The 16 is two gaps of 8. Widths of 120, 100 and 90 need 326 for three columns, or 228 (120 +
    // 100 + 8) for two. The total covers every shown button, so a fourth one raises the width that
    // three columns need.
    if (total + 16 <= width()) columns = 3;
    else if (widths.size() >= 2 && widths[0] + widths[1] + 8 <= width()) columns = 2;
    if (columns != columns_) place(columns);
}

void CompactActions::place(int columns) {
    columns_ = columns;
    for (QPushButton* button : buttons) grid->removeWidget(button);
    for (QWidget* widget : below_) grid->removeWidget(widget);
    // The previous stretch sat in column 1, 2 or 3, depending on the old count, so it is cleared
    // before the new one is set.
    for (int column = 0; column <= 3; ++column) grid->setColumnStretch(column, 0);
    // A hidden button takes no cell, so the shown ones stay together.
    int row = 0, placed = 0;
    for (QPushButton* button : buttons) {
        if (hidden_by_choice(button)) continue;
        // Filled row by row: with three columns the fifth button (placed = 4) lands in row 1,
        // column 1.
        row = placed / columns;
        grid->addWidget(button, row, placed % columns, Qt::AlignLeft);
        ++placed;
    }
    // The spare width goes after the last column of buttons.
    grid->setColumnStretch(columns, 1);
    // Without shown buttons the widgets below start in row 0. The extra column in their span is
    // the stretching one, so they reach the full width.
    int next = placed == 0 ? 0 : row + 1;
    for (QWidget* widget : below_) grid->addWidget(widget, next++, 0, 1, columns + 1);
}

void CompactActions::rearrange() {
    columns_ = 0;
    arrange();
}

void CompactActions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

}  // namespace evrelle::format_workspace

