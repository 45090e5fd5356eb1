#include "format_workspace/ui/review_widgets.h"

#include "format_workspace/ui/format_widgets.h"
#include "theme/icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QColor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSizePolicy>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

namespace evrelle::format_workspace {

namespace {

constexpr const char* ROW_TAG = "reviewRow";

// The cards are widgets set into the cells: the list itself paints neither text nor selection.
class CardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// Item views hide the widgets set into their cells from assistive technology; this interface
// lists the cards instead, each named by its finding, so the selected card's actions are
// reachable too.
class IssueRowsAccessible : public QAccessibleWidget {
public:
    explicit IssueRowsAccessible(IssueRows* rows) : QAccessibleWidget(rows, QAccessible::List) {}

    int childCount() const override { return int(frames().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto list = frames();
        if (index < 0 || index >= int(list.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(list[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto list = frames();
        for (size_t i = 0; i < list.size(); ++i)
            if (child && child->object() == list[i]) return int(i);
        return -1;
    }

private:
    std::vector<QFrame*> frames() const {
        auto* rows = static_cast<IssueRows*>(widget());
        std::vector<QFrame*> result;
        for (int row = 0; row < rows->topLevelItemCount(); ++row)
            if (QFrame* frame = rows->card(row).frame) result.push_back(frame);
        return result;
    }
};

QAccessibleInterface* issue_rows_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("evrelle::format_workspace::IssueRows"))
        if (auto* rows = qobject_cast<IssueRows*>(object)) return new IssueRowsAccessible(rows);
    return nullptr;
}

QLabel* icon_label(const QString& name, const QString& color, int size) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(workspace::icon(name, color).pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

struct Presentation {
    QString severity, badge, icon, color;
};

Presentation presentation(const QTreeWidgetItem& item) {
    static const QString muted = QStringLiteral("#756452");
    if (item.data(2, issue_role::ACCEPTED).toBool())
        return {QStringLiteral("ignored"), QStringLiteral("Ignored"), QStringLiteral("paragraph"), muted};
    const QString category = item.data(2, issue_role::CATEGORY).toString();
    if (category == QLatin1String("unresolved"))
        return {QStringLiteral("blocking"), QStringLiteral("Could not resolve"), QStringLiteral("warning"),
                QStringLiteral("#a34423")};
    if (category == QLatin1String("needs_review"))
        return {QStringLiteral("review"), QStringLiteral("Needs your review"), QStringLiteral("paragraph"), muted};
    return {QStringLiteral("informational"), QStringLiteral("Informational"), QStringLiteral("paragraph"), muted};
}

}  // namespace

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
    button->setProperty("primary", primary);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// ---- ResponsiveRow ----

ResponsiveRow::ResponsiveRow(QWidget* left, QWidget* right, int threshold, int left_stretch, int right_stretch,
                             bool top, QWidget* parent)
    : QWidget(parent), layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)), threshold_(threshold) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(20);
    const Qt::Alignment alignment = top ? Qt::AlignTop : Qt::Alignment();
    layout_->addWidget(left, left_stretch, alignment);
    layout_->addWidget(right, right_stretch, alignment);
    setMinimumWidth(0);
}

bool ResponsiveRow::stacked() const { return layout_->direction() == QBoxLayout::TopToBottom; }

void ResponsiveRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const auto direction = event->size().width() < threshold_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (layout_->direction() != direction) layout_->setDirection(direction);
}

// ---- CompactActions ----

CompactActions::CompactActions(QWidget* parent) : QWidget(parent), grid(new QGridLayout(this)) {
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
}

void CompactActions::add(QPushButton* button) {
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    buttons.push_back(button);
    columns_ = 0;
    arrange();
}

void CompactActions::add_below(QWidget* widget) {
    below_.push_back(widget);
    columns_ = 0;
    arrange();
}

void CompactActions::arrange() {
    std::vector<int> widths;
    for (QPushButton* button : buttons)
        widths.push_back(std::max(button->minimumSizeHint().width(), button->sizeHint().width()));
    int total = 0;
    for (int width : widths) total += width;
    int columns = 1;
    if (total + 16 <= width()) columns = 3;
    else if (widths.size() >= 2 && widths[0] + widths[1] + 8 <= width()) columns = 2;
    if (columns != columns_) place(columns);
}

void CompactActions::place(int columns) {
    columns_ = columns;
    for (QPushButton* button : buttons) grid->removeWidget(button);
    for (QWidget* widget : below_) grid->removeWidget(widget);
    for (int column = 0; column <= 3; ++column) grid->setColumnStretch(column, 0);
    int row = 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
        row = int(i) / columns;
        grid->addWidget(buttons[i], row, int(i) % columns, Qt::AlignLeft);
    }
    // The spare width goes after the last column of buttons.
    grid->setColumnStretch(columns, 1);
    int next = buttons.empty() ? 0 : row + 1;
    for (QWidget* widget : below_) grid->addWidget(widget, next++, 0, 1, columns + 1);
}

void CompactActions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// ---- IssueRows ----

IssueRows::IssueRows(QWidget* parent) : QTreeWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(issue_rows_accessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("ReviewIssues"));
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Severity"), QStringLiteral("Location"), QStringLiteral("Review item")});
    setHeaderHidden(true);
    setColumnHidden(0, true);
    setColumnHidden(1, true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setItemDelegate(new CardDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(0);
    setMouseTracking(true);
    viewport()->installEventFilter(this);
    reflow_timer.setSingleShot(true);
    reflow_timer.setInterval(0);
    connect(&reflow_timer, &QTimer::timeout, this, &IssueRows::reflow);
    card_timer_.setSingleShot(true);
    card_timer_.setInterval(0);
    connect(&card_timer_, &QTimer::timeout, this, &IssueRows::build_more_cards);
}

IssueRows::Card IssueRows::card(int row) const {
    return row >= 0 && row < int(cards_.size()) ? cards_[size_t(row)] : Card{};
}

void IssueRows::present() {
    release_actions();
    hovered_ = -1;
    card_timer_.stop();
    // setItemWidget deletes a row's earlier card; the actions are home already.
    cards_.assign(size_t(topLevelItemCount()), Card{});
    next_card_ = 0;
    attention_row_ = -1;
    for (int row = 0; row < topLevelItemCount() && attention_row_ < 0; ++row) {
        const QTreeWidgetItem* item = topLevelItem(row);
        if (item->data(2, issue_role::CATEGORY).toString() == QLatin1String("unresolved") &&
            !item->data(2, issue_role::ACCEPTED).toBool())
            attention_row_ = row;
    }
    // The first screens of cards now, including the current one; the rest over the next turns.
    const int current = currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
    while (next_card_ < topLevelItemCount() && (next_card_ < FIRST_CARDS || next_card_ <= current)) build_card(next_card_++);
    if (next_card_ < topLevelItemCount()) card_timer_.start();
    paint_states();
    reflow();
    reflow_timer.start();
}

void IssueRows::build_more_cards() {
    QElapsedTimer clock;
    clock.start();
    while (next_card_ < topLevelItemCount() && clock.elapsed() < CARD_SLICE_MS) build_card(next_card_++);
    if (next_card_ < topLevelItemCount()) card_timer_.start();
    paint_states();
    reflow();
    emit cards_added();
}

bool IssueRows::all_cards_built() const { return next_card_ >= topLevelItemCount(); }

void IssueRows::build_card(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    const Presentation look = presentation(*item);
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 10);
    outer->setSpacing(8);
    if (row == attention_row_) outer->addWidget(text(QStringLiteral("Needs Attention"), QStringLiteral("cardTitle")));
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("FormatIssueCard"));
    frame->setProperty("selected", false);
    frame->setProperty("hovered", false);
    const QString title = item->data(2, issue_role::TITLE).toString();
    const QString message = item->data(2, issue_role::MESSAGE).toString();
    frame->setAccessibleName(title);
    frame->setAccessibleDescription(message);
    auto* row_layout = new QHBoxLayout(frame);
    row_layout->setContentsMargins(14, 12, 14, 12);
    row_layout->setSpacing(12);
    row_layout->addWidget(icon_label(look.icon, look.color, 32), 0, Qt::AlignTop);
    auto* content = new QVBoxLayout;
    content->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(text(title, QStringLiteral("cardTitle")), 1);
    QLabel* badge = text(look.badge);
    badge->setObjectName(QStringLiteral("IssueBadge"));
    badge->setProperty("severity", look.severity);
    badge->setWordWrap(false);
    top->addWidget(badge, 0, Qt::AlignTop);
    content->addLayout(top);
    const QString location = item->data(2, issue_role::LOCATION).toString();
    if (!location.isEmpty()) content->addWidget(text(location, QStringLiteral("muted")));
    content->addWidget(text(message, QStringLiteral("muted")));
    QLabel* passage = text({}, QStringLiteral("muted"));
    passage->setObjectName(QStringLiteral("ReviewPassage"));
    passage->hide();
    content->addWidget(passage);
    row_layout->addLayout(content, 1);
    row_layout->addWidget(icon_label(QStringLiteral("arrow-right"), QStringLiteral("#b29a84"), 16), 0, Qt::AlignTop);
    outer->addWidget(frame);
    setItemWidget(item, 2, holder);
    watch(holder, row);
    cards_[size_t(row)] = {holder, frame, content, passage};
}

void IssueRows::watch(QWidget* widget, int row) {
    widget->setProperty(ROW_TAG, row);
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->setProperty(ROW_TAG, row);
        child->installEventFilter(this);
    }
}

void IssueRows::clear() {
    card_timer_.stop();
    next_card_ = 0;
    release_actions();
    hovered_ = -1;
    cards_.clear();
    QTreeWidget::clear();
}

void IssueRows::release_actions() {
    if (!actions_widget || !actions_home) return;
    QWidget* home = actions_home->parentWidget();
    if (actions_widget->parentWidget() == home) return;
    const bool hidden = actions_widget->isHidden();
    const int after = actions_after ? actions_home->indexOf(actions_after) : -1;
    actions_home->insertWidget(after + 1, actions_widget);
    actions_widget->setHidden(hidden);
}

void IssueRows::reflow() {
    const int width = std::max(viewport()->width(), 260);
    int total = 0;
    for (int row = 0; row < topLevelItemCount() && row < int(cards_.size()); ++row) {
        // A row whose card is still to come keeps the least height of a card meanwhile.
        int needed = 0;
        if (QWidget* holder = cards_[size_t(row)].holder) {
            QLayout* layout = holder->layout();
            needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        }
        const int height = std::max(needed, 120);
        total += height;
        QTreeWidgetItem* item = topLevelItem(row);
        if (item->sizeHint(2).height() != height) item->setSizeHint(2, QSize(width, height));
    }
    doItemsLayout();
    int painted = 0;
    for (int row = 0; row < topLevelItemCount(); ++row) painted += visualItemRect(topLevelItem(row)).height();
    const int height = std::max(total, painted) + 2 * frameWidth();
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

void IssueRows::paint_states() {
    const int current = currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
    for (size_t row = 0; row < cards_.size(); ++row) {
        QFrame* frame = cards_[row].frame;
        if (!frame) continue;
        const bool selected = int(row) == current, hovered = int(row) == hovered_;
        // Re-polishing is costly with the window's style sheet: only the cards that changed.
        if (frame->property("selected").toBool() == selected && frame->property("hovered").toBool() == hovered) continue;
        frame->setProperty("selected", selected);
        frame->setProperty("hovered", hovered);
        repolish(frame);
    }
}

bool IssueRows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport()) {
        if (event->type() == QEvent::Leave && hovered_ != -1) {
            hovered_ = -1;
            paint_states();
        }
        return QTreeWidget::eventFilter(watched, event);
    }
    const QVariant tag = watched->property(ROW_TAG);
    if (tag.isValid()) {
        const int row = tag.toInt();
        if (event->type() == QEvent::MouseButtonPress && row < topLevelItemCount()) {
            setCurrentItem(topLevelItem(row));
        } else if (event->type() == QEvent::Enter && row != hovered_) {
            hovered_ = row;
            paint_states();
        }
    }
    return QTreeWidget::eventFilter(watched, event);
}

void IssueRows::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    reflow_timer.start();
}

}  // namespace evrelle::format_workspace

#include "moc_review_widgets.cpp"
