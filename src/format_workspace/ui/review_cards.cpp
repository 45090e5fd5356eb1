/*
 * Draws findings as cards in a list and keeps one live widget aligned over the selected card.
 * `CardDelegate::geometry` is the single source of layout: row sizes, the list's height, the
 * painting and the place of the actions widget all come from it, so they agree as long as they see
 * the same state. That state lives in `IssueRows`: the current row, its passage, the viewport
 * width, and whether the actions are out of their home layout. After a change to it `reflow` has
 * to run, at once or through `reflow_timer`; `paint_states` repaints looks but measures nothing.
 */
#include "format_workspace/ui/review_cards.h"

#include "format_workspace/ui/review_widgets.h"
#include "theme/icons.h"
#include "theme/style_tokens.h"

#include <QBoxLayout>
#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace evrelle::format_workspace {

namespace {

// The card's measures, in pixels; its colours and type sizes are those of the Review style.
constexpr int ROW_GAP = 10;      // under each card
constexpr int HEADER_GAP = 8;    // under "Needs Attention"
constexpr int BORDER = 1;
constexpr int PAD_X = 14;
constexpr int PAD_Y = 12;
constexpr int ICON = 32;
constexpr int ARROW = 16;
constexpr int GAP = 12;          // between the icon, the texts and the arrow
constexpr int LINE_GAP = 4;      // between the texts
constexpr int BADGE_GAP = 6;     // between the title and the badge
constexpr int BADGE_PAD_X = 9;
constexpr int BADGE_PAD_Y = 4;
// Counts ROW_GAP and, on the attention row, the header too; a plain card is therefore at least 110
// high.
constexpr int MIN_ROW = 120;
constexpr int MIN_WIDTH = 260;

const QString NEEDS_ATTENTION = QStringLiteral("Needs Attention");

}  // namespace

// The order of the tests matters: an accepted finding shows as ignored whatever its category, and
// an unknown or empty category ends as informational. `paint` picks the badge colours by comparing
// `severity` with "blocking".
CardLook card_look(const IssueCardRow& row) {
    static const QString muted = QLatin1String(workspace::AUTHOR_MUTED);
    if (row.accepted) return {QStringLiteral("ignored"), QStringLiteral("Ignored"), QStringLiteral("paragraph"), muted};
    if (row.category == QLatin1String("unresolved"))
        return {QStringLiteral("blocking"), QStringLiteral("Could not resolve"), QStringLiteral("warning"),
                QStringLiteral("#a34423")};
    if (row.category == QLatin1String("needs_review"))
        return {QStringLiteral("review"), QStringLiteral("Needs your review"), QStringLiteral("paragraph"), muted};
    return {QStringLiteral("informational"), QStringLiteral("Informational"), QStringLiteral("paragraph"), muted};
}

namespace {

// Tool tips render anything that looks like markup; a message quoting the manuscript shows as written.
QString card_tooltip(const QString& text) {
    // Text that Qt would take as plain anyway goes through untouched. The rest is made rich text
    // on purpose, with its markup escaped, and pre-wrap keeps the line breaks and runs of spaces
    // that rich text would collapse.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Line breaks of the text become line separators, which the layout honours.
QString card_text(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// Lays the text out in lines of at most `width`, breaking between words or, for a word wider than
// the line, anywhere. Returns the height.
int lay_out(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: it decides where the line ends, and with that its height and
        // where the next line starts.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so that the last line is not cut: three lines of 15.6 make 46.8, which gives 47.
    return int(std::ceil(y));
}

// Breaks the text again at the width `geometry` measured it for, so the lines fill exactly the
// height reserved.
void draw_wrapped(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color) {
    // An empty rectangle means `geometry` left this text out, so `paint` can pass every text
    // without asking.
    if (rect.isEmpty()) return;
    QTextLayout layout(card_text(text), font);
    lay_out(layout, rect.width());
    painter->setPen(color);
    layout.draw(painter, rect.topLeft());
}

}  // namespace

// ---- IssueModel ----

int IssueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// The delegate paints from the row itself; these roles serve assistive technology, tool tips and
// Qt's own uses such as keyboard search.
QVariant IssueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const IssueCardRow& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case Qt::AccessibleDescriptionRole:
        return row.message;
    case Qt::ToolTipRole:
        return card_tooltip(row.message);
    default:
        return {};
    }
}

// Keeps an index, which goes stale as rows move, so `set_rows` calls this after each replacement.
// An accepted finding is passed over even when unresolved.
void IssueModel::find_attention_row() {
    attention_row_ = -1;
    for (size_t index = 0; index < rows_.size() && attention_row_ < 0; ++index)
        if (rows_[index].category == QLatin1String("unresolved") && !rows_[index].accepted) attention_row_ = int(index);
}

// Rows are matched by id alone; their other fields are compared at the end. From A B C D to A X D,
// head is 1 and tail is 1: rows 1 to 2 are removed, then X is inserted as row 1, and A and D keep
// their identity in the view.
void IssueModel::set_rows(std::vector<IssueCardRow> rows) {
    const size_t old_count = rows_.size(), new_count = rows.size();
    size_t head = 0;
    while (head < old_count && head < new_count && rows_[head].id == rows[head].id) ++head;
    size_t tail = 0;
    // The tail may not reach into the head, or a row would count twice. From A A to A, head is 1,
    // which leaves no new row for the tail, so only old row 1 is removed.
    while (tail < old_count - head && tail < new_count - head &&
           rows_[old_count - 1 - tail].id == rows[new_count - 1 - tail].id)
        ++tail;
    // A reset also loses the current row. When either list is empty the code below does the work
    // as a plain insert or remove.
    if (head == 0 && tail == 0 && old_count > 0 && new_count > 0) {
        beginResetModel();
        rows_ = std::move(rows);
        // Has to come before the reset ends, since views may ask for sizes as soon as they hear of
        // it.
        find_attention_row();
        endResetModel();
        return;
    }
    // Remembered by id because the index may shift as rows above it come and go.
    const QString attention_before = attention_row_ >= 0 ? rows_[size_t(attention_row_)].id : QString();
    if (old_count - tail > head) {
        // Qt takes the last row inclusively, while head and `old_count - tail` bound a half-open
        // range, hence the minus one.
        beginRemoveRows({}, int(head), int(old_count - tail) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(head), rows_.begin() + std::ptrdiff_t(old_count - tail));
        endRemoveRows();
    }
    if (new_count - tail > head) {
        beginInsertRows({}, int(head), int(new_count - tail) - 1);
        // This empties the middle of `rows`, so the comparison below must skip those indexes.
        rows_.insert(rows_.begin() + std::ptrdiff_t(head),
                     std::make_move_iterator(rows.begin() + std::ptrdiff_t(head)),
                     std::make_move_iterator(rows.begin() + std::ptrdiff_t(new_count - tail)));
        endInsertRows();
    }
    // The rows kept at both ends: the same findings, perhaps shown differently now.
    int first = INT_MAX, last = -1;
    // Collects one range from the lowest to the highest changed row. Rows between them are
    // reported as well: changes in rows 0 and 9 are sent as 0 to 9.
    const auto changed = [&](size_t index) {
        first = std::min(first, int(index));
        last = std::max(last, int(index));
    };
    for (size_t index = 0; index < new_count; ++index) {
        if (index >= head && index < new_count - tail) continue;
        // With the middle replaced, both lists have the same length and order, so equal indexes
        // hold the same finding.
        if (!(rows_[index] == rows[index])) {
            rows_[index] = std::move(rows[index]);
            changed(index);
        }
    }
    find_attention_row();
    // The "Needs Attention" title moved: both rows change height.
    const QString attention_after = attention_row_ >= 0 ? rows_[size_t(attention_row_)].id : QString();
    if (attention_before != attention_after) {
        // The row that lost the title is found by its old id, the one that gained it by its index.
        // Inserted rows are left out, as the view has just been told of them.
        for (size_t index = 0; index < new_count; ++index)
            if ((index < head || index >= new_count - tail) &&
                (rows_[index].id == attention_before || int(index) == attention_row_))
                changed(index);
    }
    if (last >= 0) emit dataChanged(index(first), index(last));
}

// ---- CardDelegate ----

CardDelegate::CardDelegate(IssueRows* rows) : QStyledItemDelegate(rows), rows_(rows) {}

// The width of -1 matches no real layout width. The fonts stay; `check_fonts` replaces them when
// the list's font differs.
void CardDelegate::forget_sizes() const {
    for (auto& heights : heights_) heights.clear();
    badges_.clear();
    width_ = -1;
}

void CardDelegate::check_fonts() const {
    const QFont base = rows_->font();
    // The pixel size covers the first call: a default QFont has none, so the fonts get built even
    // if the list's font equals `base_`.
    if (base == base_ && fonts_[TITLE].pixelSize() > 0) return;
    base_ = base;
    forget_sizes();
    const auto sized = [&](int pixels, QFont::Weight weight) {
        QFont font = base;
        font.setPixelSize(pixels);
        font.setWeight(weight);
        return font;
    };
    fonts_[TITLE] = sized(15, QFont::DemiBold);
    fonts_[MUTED] = sized(13, QFont::Normal);
    fonts_[PASSAGE] = sized(12, QFont::Normal);
    // The metrics copy the font they are given, so they are made only once the fonts above are
    // set.
    for (int kind = 0; kind < KINDS; ++kind) metrics_[kind].emplace(fonts_[kind]);
    badge_font_ = sized(11, QFont::DemiBold);
}

const QFont& CardDelegate::font(Kind kind) const { return fonts_[kind]; }

int CardDelegate::text_height(Kind kind, const QString& text, int width) const {
    // The width belongs in the key because one layout uses several: the header takes the whole
    // row, the title what its badge leaves, the other texts the content width.
    const std::pair<QString, int> key{text, width};
    if (const auto found = heights_[kind].constFind(key); found != heights_[kind].constEnd()) return *found;
    const QFontMetricsF& metrics = *metrics_[kind];
    int height = 0;
    // Most of the cost is in the layout, so a text that fits on one line skips it. An empty text
    // comes this way too and gets the height of one line.
    if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= width) {
        height = int(std::ceil(metrics.height()));
    } else {
        QTextLayout layout(card_text(text), fonts_[kind]);
        height = lay_out(layout, width);
    }
    heights_[kind].insert(key, height);
    return height;
}

// Works from top to bottom, with `origin` shifting every rectangle but not the height. A row out
// of range gives height 0 and empty rectangles. For the current row it also asks for the height of
// the actions, which can resize that widget.
CardGeometry CardDelegate::geometry(int row, QPoint origin) const {
    CardGeometry g;
    if (row < 0 || row >= rows_->findings().rowCount()) return g;
    check_fonts();
    const int width = rows_->layout_width();
    if (width != width_) {
        // Entries for the old width would only pile up. The badge sizes do not depend on the width
        // and stay.
        for (auto& heights : heights_) heights.clear();
        width_ = width;
    }
    const IssueCardRow& finding = rows_->findings().row(row);
    int y = origin.y();
    if (row == rows_->findings().attention_row()) {
        const int height = text_height(TITLE, NEEDS_ATTENTION, width);
        g.header = QRect(origin.x(), y, width, height);
        y += height + HEADER_GAP;
    }
    const int card_top = y;
    const int left = origin.x() + BORDER + PAD_X, top = card_top + BORDER + PAD_Y;
    g.icon = QRect(left, top, ICON, ICON);
    const int content_x = left + ICON + GAP;
    const int arrow_x = origin.x() + width - BORDER - PAD_X - ARROW;
    g.arrow = QRect(arrow_x, top, ARROW, ARROW);
    // At the least width of 260 the icon ends at 47, so the texts start at 59; the arrow starts at
    // 229, which leaves 229 - 12 - 59 = 158. The floor of 1 keeps the rectangles from being empty.
    const int content_width = std::max(arrow_x - GAP - content_x, 1);

    const QString badge_text = card_look(finding).badge;
    auto badge = badges_.constFind(badge_text);
    if (badge == badges_.constEnd()) {
        const QFontMetricsF metrics(badge_font_);
        // A text 60.3 wide and 14 high gives a badge of 61 + 18 = 79 by 14 + 8 = 22.
        badge = badges_.insert(badge_text, QSize(int(std::ceil(metrics.horizontalAdvance(badge_text))) + 2 * BADGE_PAD_X,
                                                 int(std::ceil(metrics.height())) + 2 * BADGE_PAD_Y));
    }
    g.badge = QRect(QPoint(content_x + content_width - badge->width(), top), *badge);
    // The badge is measured first because the title gets what it leaves: of 158, a badge of 79 and
    // the gap leave 73.
    const int title_width = std::max(content_width - badge->width() - BADGE_GAP, 1);
    g.title = QRect(content_x, top, title_width, text_height(TITLE, finding.title, title_width));
    // Title and badge stand side by side, so the taller one decides where the next text starts.
    int bottom = top + std::max(g.title.height(), badge->height());
    // Each call moves `bottom` down, so the calls must follow the order in which the texts appear.
    const auto below = [&](Kind kind, const QString& text) {
        bottom += LINE_GAP;
        const QRect rect(content_x, bottom, content_width, text_height(kind, text, content_width));
        bottom += rect.height();
        return rect;
    };
    // Without a location there is no gap for it either; the message keeps its line even when
    // empty.
    if (!finding.location.isEmpty()) g.location = below(MUTED, finding.location);
    g.message = below(MUTED, finding.message);
    // Only the current card holds these two, so a new selection changes the height of both the old
    // and the new card.
    if (row == rows_->current_row()) {
        if (const QString passage = rows_->passage(row); !passage.isEmpty()) g.passage = below(PASSAGE, passage);
        if (const int actions = rows_->actions_height(content_width); actions > 0) {
            bottom += LINE_GAP;
            g.actions = QRect(content_x, bottom, content_width, actions);
            bottom += actions;
        }
    }
    bottom = std::max({bottom, top + ICON, top + ARROW}) + PAD_Y + BORDER;
    // If the contents end at 69 with padding and border, the gap makes 79; the row still gets 120
    // and the card 110.
    g.height = std::max(bottom - origin.y() + ROW_GAP, MIN_ROW);
    // A card lower than the least row height grows to fill it.
    g.card = QRect(origin.x(), card_top, width, origin.y() + g.height - ROW_GAP - card_top);
    return g;
}

// Must give the same heights that `reflow` adds up, or the fixed height of the list would not fit
// its rows.
QSize CardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return {rows_->layout_width(), geometry(index.row(), {}).height};
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    if (row < 0 || row >= rows_->findings().rowCount()) return;
    const IssueCardRow& finding = rows_->findings().row(row);
    const CardGeometry g = geometry(row, option.rect.topLeft());
    const CardLook look = card_look(finding);
    // Taken from the list rather than from `option.state`, so that the look matches the card
    // `geometry` expands, and the card stays hovered while the pointer is over the actions.
    const bool selected = row == rows_->current_row(), hovered = row == rows_->hovered_row();
    const QColor text{QLatin1String(workspace::EVRELLE_CHARCOAL)}, muted{QLatin1String(workspace::AUTHOR_MUTED)};

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!g.header.isEmpty()) draw_wrapped(painter, g.header, NEEDS_ATTENTION, font(TITLE), text);

    // Hover wins over selection in the border; the fill below still shows the selection.
    const char* border = hovered ? "#c5b098" : selected ? "#ce9c7a" : "#e6dbcf";
    painter->setPen(QPen(QColor(QLatin1String(border)), BORDER));
    painter->setBrush(QColor(QLatin1String(selected ? "#fffaf5" : "#fffdfa")));
    // A pen one pixel wide is centred on its path; half a pixel inwards puts the line inside the
    // card on whole pixels.
    painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    workspace::icon(look.icon, look.color).paint(painter, g.icon, Qt::AlignTop | Qt::AlignHCenter);
    draw_wrapped(painter, g.title, finding.title, font(TITLE), text);

    const bool blocking = look.severity == QLatin1String("blocking");
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(QLatin1String(blocking ? "#f9e9df" : "#eeece5")));
    painter->drawRoundedRect(QRectF(g.badge), 6, 6);
    // The font the badge was measured with. The pen has to be set again, as it was switched off
    // for the fill.
    painter->setFont(badge_font_);
    painter->setPen(blocking ? QColor(QStringLiteral("#a34423")) : muted);
    painter->drawText(g.badge, Qt::AlignCenter | Qt::TextSingleLine, look.badge);

    draw_wrapped(painter, g.location, finding.location, font(MUTED), muted);
    draw_wrapped(painter, g.message, finding.message, font(MUTED), muted);
    draw_wrapped(painter, g.passage, rows_->passage(row), font(PASSAGE), muted);
    workspace::icon(QStringLiteral("arrow-right"), QStringLiteral("#b29a84")).paint(painter, g.arrow);
    painter->restore();
}

// ---- IssueRows ----

IssueRows::IssueRows(QWidget* parent)
    : QListView(parent), model_(new IssueModel(this)), delegate_(new CardDelegate(this)) {
    setObjectName(QStringLiteral("ReviewIssues"));
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The page scrolls to the selected card; the list, as tall as its cards, never scrolls.
    setAutoScroll(false);
    setMinimumWidth(0);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    reflow_timer.setSingleShot(true);
    // Fires on the next turn of the event loop, so several starts in one turn end in a single
    // reflow.
    reflow_timer.setInterval(0);
    connect(&reflow_timer, &QTimer::timeout, this, &IssueRows::reflow);
    // Has to follow `setModel`, which creates the selection model; setting another model would
    // leave this connection behind.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { paint_states(); });
}

int IssueRows::current_row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// The actions go home first so that the cards are measured without them. The timer is started last
// because `reflow` stops it.
void IssueRows::present() {
    release_actions();
    hovered_ = -1;
    reflow();
    reflow_timer.start();
}

// Derived from the home layout instead of a flag: the widget counts as in the card whenever that
// layout does not hold it.
bool IssueRows::actions_in_card() const {
    return actions_widget && actions_home && actions_home->indexOf(actions_widget) < 0;
}

void IssueRows::release_actions() {
    if (!actions_in_card()) return;
    // Moving a widget into a layout can show it, so its own hidden flag is put back afterwards.
    // `isHidden` reads that flag and, unlike visibility, is not swayed by a hidden parent.
    const bool hidden = actions_widget->isHidden();
    // With no neighbour, or one outside the layout, this is -1 and the widget goes in at 0, the
    // top; a neighbour at 2 puts it at 3.
    const int after = actions_after ? actions_home->indexOf(actions_after) : -1;
    actions_home->insertWidget(after + 1, actions_widget);
    actions_widget->setHidden(hidden);
}

// Only takes the widget out of the column's layout. The card gets its room, and the widget its
// place, with the next reflow.
void IssueRows::hold_actions() {
    if (!actions_widget || !actions_home) return;
    // Installed once and left in place; `eventFilter` disregards the widget's events while it is
    // at home.
    if (!watching_actions_) {
        actions_widget->installEventFilter(this);
        watching_actions_ = true;
    }
    if (actions_in_card()) return;
    // The widget keeps its parent, the left column, and is laid over the card by `place_actions`.
    const bool hidden = actions_widget->isHidden();
    actions_home->removeWidget(actions_widget);
    actions_widget->setHidden(hidden);
}

// A viewport of 200 still gets cards laid out for 260, cut off at the right, as there is no
// horizontal scroll bar.
int IssueRows::layout_width() const { return std::max(viewport()->width(), MIN_WIDTH); }

// Measures the real widget, so it is first brought to the width asked for and arranged, and only
// then asked for its height. Returning 0 makes `geometry` reserve nothing.
int IssueRows::actions_height(int width) const {
    if (!actions_in_card() || actions_widget->isHidden()) return 0;
    if (actions_widget->width() != width) actions_widget->resize(width, actions_widget->height());
    actions_widget->arrange();
    return actions_widget->sizeHint().height();
}

// Only stores the text; the card takes its new height with the next reflow.
void IssueRows::set_passage(const QString& id, const QString& passage) {
    passage_id_ = id;
    passage_ = passage;
}

QString IssueRows::passage(int row) const {
    // The id check keeps a passage set for one finding from showing in another's card after the
    // selection or the rows changed.
    if (row < 0 || row != current_row() || model_->row(row).id != passage_id_) return {};
    return passage_;
}

CardGeometry IssueRows::card(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return delegate_->geometry(row, visualRect(model_->index(row)).topLeft());
}

void IssueRows::reflow() {
    // This pass does the work of a pending one.
    reflow_timer.stop();
    int total = 0;
    for (int row = 0; row < model_->rowCount(); ++row) total += delegate_->geometry(row, {}).height;
    doItemsLayout();
    const int height = total + 2 * frameWidth();
    // A new height brings a resize event, which starts the timer again; the next pass finds the
    // height unchanged and the cycle ends.
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    // Comes last, since it reads the row positions that the layout has just set.
    place_actions();
}

void IssueRows::place_actions() {
    if (!actions_in_card()) return;
    const QRect rect = card(current_row()).actions;
    // Empty when no row is current or the actions are hidden.
    if (rect.isEmpty()) return;
    QWidget* column = actions_widget->parentWidget();
    // `mapTo` needs an ancestor of the viewport; for any other parent the point goes through
    // screen coordinates.
    const QPoint at = column->isAncestorOf(viewport()) ? viewport()->mapTo(column, rect.topLeft())
                                                       : column->mapFromGlobal(viewport()->mapToGlobal(rect.topLeft()));
    actions_widget->setGeometry(QRect(at, rect.size()));
    actions_widget->raise();
}

// Accepts -1 and rows past the end, because the painted rows remembered by `paint_states` can
// outlive the rows themselves.
void IssueRows::repaint_row(int row) {
    if (row >= 0 && row < model_->rowCount()) viewport()->update(visualRect(model_->index(row)));
}

// Compares with the rows last repainted, so both the card that loses a look and the one that gains
// it are redrawn.
void IssueRows::paint_states() {
    const int current = current_row();
    if (current != painted_current_) {
        repaint_row(painted_current_);
        repaint_row(current);
        painted_current_ = current;
    }
    if (hovered_ != painted_hovered_) {
        repaint_row(painted_hovered_);
        repaint_row(hovered_);
        painted_hovered_ = hovered_;
    }
}

void IssueRows::set_hovered(int row) {
    if (row == hovered_) return;
    hovered_ = row;
    paint_states();
}

bool IssueRows::eventFilter(QObject* watched, QEvent* event) {
    // A layout request means the actions may need another height, so the cards are measured again.
    // The timer keeps that out of the widget's own event, as `reflow` may resize it.
    if (watched == actions_widget && actions_in_card()) {
        // The actions lie over the selected card: pointing at them points at the card.
        if (event->type() == QEvent::Enter) set_hovered(current_row());
        else if (event->type() == QEvent::Leave) set_hovered(-1);
        else if (event->type() == QEvent::LayoutRequest) reflow_timer.start();
    }
    return QListView::eventFilter(watched, event);
}

bool IssueRows::viewportEvent(QEvent* event) {
    // Moving onto the actions leaves the viewport as well; their Enter event then sets the hover
    // again.
    if (event->type() == QEvent::Leave) set_hovered(-1);
    return QListView::viewportEvent(event);
}

void IssueRows::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex under = indexAt(event->position().toPoint());
    set_hovered(under.isValid() ? under.row() : -1);
    QListView::mouseMoveEvent(event);
}

void IssueRows::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Deferred because `reflow` fixes the list's height, which would resize it again from within
    // this event.
    reflow_timer.start();
}

void IssueRows::moveEvent(QMoveEvent* event) {
    QListView::moveEvent(event);
    // A move changes no heights, but the actions are placed in their parent's coordinates and do
    // not follow the list by themselves.
    place_actions();
}

void IssueRows::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A style change can leave the font equal, which `check_fonts` would take for nothing new,
        // so the kept sizes are dropped here.
        delegate_->forget_sizes();
        reflow_timer.start();
    }
}

}  // namespace evrelle::format_workspace

#include "moc_review_cards.cpp"
