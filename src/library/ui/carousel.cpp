/*
 * Paints and moves the book cards that dashboard pages show. A card copies its book, builds a
 * cover, a title, a badge and a context label inside one large open button, and hands the book
 * back through two callbacks. The cover paints the record's own picture when it has one; otherwise
 * it starts a fetch and polls it with a timer, painting a placeholder until an image arrives. A
 * container should be given its style before cards are created in it, because each card looks for
 * that mark while it is built. The strip scrolls through its hidden horizontal scroll bar, which
 * the animation and the wheel both drive.
 */
#include "library/ui/carousel.h"


#include "author_hub/records.h"
#include "library/library_loader.h"
#include "library/works.h"
#include "library/ui/insights_cards.h"
#include "shell/command_registry.h"
#include "theme/author_theme.h"
#include "theme/plain_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace evrelle::library {

namespace {

namespace theme = workspace::author_theme;

QColor carousel_colour(const char* token) { return QColor(QString::fromLatin1(token)); }

}  // namespace

// ---- the cover ----

DashboardCover::DashboardCover(const DashboardBook& book, QWidget* parent, const CoverFetch& fetch)
    : QWidget(parent), title(book.title()), unreachable(book.primary_status == QLatin1String(STATUS_UNAVAILABLE)),
      fetch_with_(fetch) {
    // The size must stay 164 x 180: paintEvent places the placeholder's glyph and texts at
    // absolute coordinates centred on x = 82.
    setFixedSize(164, 180);
    setAccessibleName(QStringLiteral("Book cover for ") + title);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    show_cover(book);
}

// Starts from nothing each time, so the previous book's picture can't linger when the new one has
// none. Dropping the old future also means that a fetch still running for the former record is
// never collected into this cover.
void DashboardCover::show_cover(const DashboardBook& book) {
    image = QImage();
    fetch_.reset();
    if (poll_timer) poll_timer->stop();
    update();
    const author_hub::ProjectPtr record = book.cover_project();
    if (!record) return;
    image = record_cover(*record);
    // A fetch is started only when the record has no usable picture of its own and counts as
    // fetchable. A fetcher passed to the constructor takes precedence over load_cover. The timer
    // is created on the first fetch and reused afterwards.
    if (image.isNull() && cover_fetchable(*record)) {
        fetch_ = fetch_with_ ? fetch_with_(*record) : load_cover(*record);
        if (!poll_timer) {
            poll_timer = new QTimer(this);
            poll_timer->setInterval(POLL_MS);
            connect(poll_timer, &QTimer::timeout, this, &DashboardCover::poll_cover);
        }
        poll_timer->start();
    }
}

// A tick without a fetch, or before the fetch has finished, changes nothing and the timer runs on.
// Once finished, the result is taken once and the polling ends, even if the image is null; the
// placeholder is then painted and the fetch is not repeated here.
void DashboardCover::poll_cover() {
    if (!fetch_ || !fetch_->isFinished()) return;
    image = finished_cover(*fetch_);
    fetch_.reset();
    poll_timer->stop();
    update();
}

void DashboardCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!image.isNull()) {
        // The fitted picture may be smaller than the widget in one direction, so it is centred. A
        // picture 120 wide leaves (164 - 120) / 2 = 22 pixels on each side.
        const QPixmap fitted = fitted_cover(image, size());
        painter.drawPixmap((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted);
        return;
    }
    painter.setPen(QPen(carousel_colour(author_hub::BORDER), 1));
    painter.setBrush(carousel_colour(author_hub::SOFT));
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.setPen(QPen(carousel_colour(theme::ACCENT), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(65, 31, 34, 43), 3, 3);
    painter.drawLine(QPointF(73, 31), QPointF(73, 74));
    painter.drawLine(QPointF(79, 43), QPointF(91, 43));
    painter.drawLine(QPointF(79, 51), QPointF(91, 51));
    QFont bold = font();
    bold.setPixelSize(13);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(carousel_colour(theme::TEXT));
    painter.drawText(QRect(12, 95, 140, 32), Qt::AlignCenter, QFontMetrics(bold).elidedText(title, Qt::ElideRight, 140));
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(false);
    painter.setFont(small);
    painter.setPen(carousel_colour(theme::MUTED));
    painter.drawText(QRect(10, 134, 144, 25), Qt::AlignCenter,
                     unreachable ? QStringLiteral("Cover unavailable") : QStringLiteral("Cover not added"));
}

// ---- the title ----

QStringList title_lines(const QString& title, const QFontMetrics& metrics, int width) {
    // Splitting on runs of white space also removes line breaks, so a title can't bring in lines
    // of its own. A blank title gives an empty list.
    const QStringList words = title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    qsizetype used = 0;
    QString first;
    while (used < words.size()) {
        const QString longer = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
        if (metrics.horizontalAdvance(longer) > width) break;
        first = longer;
        ++used;
    }
    // Not even the first word fits, so it is elided by itself and counted as used; otherwise the
    // whole title would move to the second line and leave the first one empty.
    if (used == 0) {
        first = metrics.elidedText(words[0], Qt::ElideRight, width);
        used = 1;
    }
    QStringList lines{first};
    // Everything left is joined again and elided as one piece. If "The Long" fits but "The Long
    // Winter" does not, "The Long Winter Road" gives "The Long" and then "Winter Road", shortened
    // if needed.
    if (used < words.size()) lines << metrics.elidedText(words.mid(used).join(QLatin1Char(' ')), Qt::ElideRight, width);
    return lines;
}

BookTitle::BookTitle(const QString& title, QWidget* parent) : QLabel(parent), source(title) {
    setObjectName(QStringLiteral("DashboardBookTitle"));
    setTextFormat(Qt::PlainText);
    workspace::set_plain_tooltip(this, title);
    setAccessibleName(title);
    // Fixed height and an ignored width hint keep the label's geometry independent of its text.
    // reflow sets new text from inside resizeEvent, and a size that followed the text could start
    // another layout round.
    setFixedHeight(38);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    reflow();
}

void BookTitle::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    reflow();
}

// Works from `source`, never from the text on display, so a title elided at a narrow width gets
// its words back when the label widens. The width is at least 1 for a label that has no size yet.
void BookTitle::reflow() { setText(title_lines(source, fontMetrics(), std::max(1, width())).join(QLatin1Char('\n'))); }

// ---- the card ----

namespace {

// Dynamic property that marks a container whose style sheet already covers the cards inside it.
const char CARDS_STYLED[] = "dashboardCardsStyled";

// Built on the first call and shared afterwards. The status and context rules name the card as
// well as the label: two ids outweigh the general card QLabel rule, which would otherwise decide
// their colours.
QString card_style() {
    static const QString style = QStringLiteral(
        "#DashboardCarouselCard, #DashboardCarouselCard * { font-family: Inter; }"
        "#DashboardCarouselCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
        "#DashboardOpenBook { background: transparent; border: 1px solid transparent; border-radius: 11px; padding: 0px; }"
        "#DashboardOpenBook:hover { border: 1px solid %3; background: #fff7ee; }"
        "#DashboardOpenBook:focus { border: 2px solid %3; }"
        "#DashboardCarouselCard QLabel { background: transparent; border: none; color: %4; }"
        "#DashboardBookTitle { font-size: 15px; font-weight: 650; }"
        "#DashboardCarouselCard #DashboardBookStatus { background: %5; color: %3; border-radius: 5px; padding: 4px 6px;"
        " font-size: 10px; font-weight: 700; }"
        "#DashboardCarouselCard #DashboardBookContext { font-size: 12px; color: %6; }"
        "#DashboardBookMenu { background: %1; color: %6; border: 1px solid %2; border-radius: 5px; padding: 1px; }"
        "#DashboardBookMenu:hover, #DashboardBookMenu:focus { border: 1px solid %3; color: %3; }"
        "#DashboardBookMenu::menu-indicator { image: none; width: 0px; }")
                      .arg(QLatin1String(theme::SURFACE), QLatin1String(author_hub::BORDER), QLatin1String(theme::ACCENT),
                           QLatin1String(theme::TEXT), QLatin1String(author_hub::SOFT), QLatin1String(theme::MUTED));
    return style;
}

}  // namespace

// The property is what a card's constructor searches for, so this has to run before the cards are
// created; a card made earlier keeps its own sheet.
void DashboardCarouselCard::style_cards(QWidget& container) {
    container.setStyleSheet(card_style());
    container.setProperty(CARDS_STYLED, true);
}

namespace {

// The texts a card shows of a book, with the book's identity.
QStringList shown_text(const DashboardBook& book) {
    // take() compares this list as a whole, so any text the card starts to display has to be added
    // here, or a kept card would go on showing the old one.
    return QStringList{book.book_id(), book.title(), book.primary_status} + book.context;
}

// Where a book's cover comes from: its record's cover file, stored bytes or cloud identity.
QStringList cover_source(const DashboardBook& book) {
    const author_hub::ProjectPtr record = book.cover_project();
    if (!record) return {};
    // A cover file counts by its size and time too: the author may save over it.
    const QFileInfo file(record->cover_path);
    // Size and modification time joined as text: a file of 48213 bytes saved again at the same
    // path changes at least the time, so the list differs and the cover is loaded anew.
    const QString stamp = record->cover_path.isEmpty() ? QString()
                                                       : QStringLiteral("%1/%2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
    return {record->project_id, record->cover_path, stamp, extra_text(*record, "cover_bytes"), record->remote_id,
            extra_text(*record, "authorId")};
}

}  // namespace

DashboardCarouselCard::DashboardCarouselCard(const DashboardBook& shown, std::function<void(const DashboardBook&)> open_book,
                                             std::function<void(const DashboardBook&)> hide_book, QWidget* parent,
                                             const CoverFetch& fetch)
    : QFrame(parent), book(shown), shown_text_(shown_text(shown)), shown_cover_(cover_source(shown)) {
    const QString name = book.title();
    const QString stage = book.primary_status;
    setObjectName(QStringLiteral("DashboardCarouselCard"));
    // The strip's height of 326 is this 320 plus the 6 pixel bottom margin of its layout. Inside,
    // 200 - 2 - 32 = 166 pixels remain for the 164 pixel cover.
    setFixedSize(200, 320);
    // A container that holds many cards carries their look once; a card alone carries its own.
    bool styled = false;
    // Walks from the given parent to the top and stops at the first marked container.
    for (QWidget* above = parent; above && !styled; above = above->parentWidget())
        styled = above->property(CARDS_STYLED).toBool();
    if (!styled) setStyleSheet(card_style());
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    open = new QPushButton(this);
    open->setObjectName(QStringLiteral("DashboardOpenBook"));
    open->setFlat(true);
    open->setAccessibleName(QStringLiteral("Open ") + name + QStringLiteral(", ") + stage);
    workspace::set_plain_tooltip(open, name + QStringLiteral(" · ") + stage);
    open->setCursor(Qt::PointingHandCursor);
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->addWidget(open);
    auto* inside = new QVBoxLayout(open);
    inside->setContentsMargins(16, 12, 16, 12);
    inside->setSpacing(6);
    cover = new DashboardCover(book, open, fetch);
    inside->addWidget(cover, 0, Qt::AlignHCenter);
    title = new BookTitle(name, open);
    inside->addWidget(title);
    badge = new QLabel(open);
    badge->setObjectName(QStringLiteral("DashboardBookStatus"));
    badge->setTextFormat(Qt::PlainText);
    badge->setText(stage.toUpper());
    inside->addWidget(badge, 0, Qt::AlignLeft);
    context = new QLabel(open);
    context->setObjectName(QStringLiteral("DashboardBookContext"));
    context->setTextFormat(Qt::PlainText);
    context->setText(book.context.join(QLatin1Char('\n')));
    context->setFixedHeight(30);
    inside->addWidget(context);
    // The labels lie on top of the button; letting the mouse through makes the whole face of the
    // card one click target with one hover state. The cover does the same in its constructor.
    for (QWidget* part : std::initializer_list<QWidget*>{title, badge, context}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Passes the member `book` rather than the constructor's argument, so after take() the
    // callback receives the newest book.
    connect(open, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Open book"), [this, open_book = std::move(open_book)] { open_book(book); }));

    overflow = new QToolButton(this);
    overflow->setObjectName(QStringLiteral("DashboardBookMenu"));
    overflow->setText(QStringLiteral("…"));
    overflow->setFixedSize(25, 25);
    // Placed by hand, outside the layout, over the open button: 200 - 34 = 166, plus its width of
    // 25, leaves 9 pixels to the right edge, the same as above it. As a sibling of the open button
    // it receives its own clicks.
    overflow->move(width() - 34, 9);
    overflow->setAccessibleName(QStringLiteral("More options for ") + name);
    overflow->setCursor(Qt::PointingHandCursor);
    auto* menu = overflow_menu = new QMenu(overflow);
    connect(menu->addAction(QStringLiteral("Permanently Remove from Dashboard")), &QAction::triggered, this,
            shell::guarded(QStringLiteral("Permanently Remove from Dashboard"),
                           [this, hide_book = std::move(hide_book)] { hide_book(book); }));
    // The menu opens from a plain press, not from the button's own popup: a screen reader's press
    // or show-menu action on an instant popup button does nothing. It opens under the button,
    // wherever the pointer is.
    connect(overflow, &QToolButton::clicked, menu,
            [this, menu] { menu->popup(overflow->mapToGlobal(QPoint(0, overflow->height()))); });
    overflow->raise();
}


// Compares with the texts saved at construction, not with those of `book`, whose shared records
// may already have changed. The title, stage and `unreachable` flag are fixed when the card is
// built, so a difference there needs a new card.
bool DashboardCarouselCard::take(const DashboardBook& other) {
    if (shown_text(other) != shown_text_) return false;
    book = other;
    // The cover restarts only when its source differs; an unchanged source keeps the loaded image
    // or the running fetch.
    if (QStringList source = cover_source(book); source != shown_cover_) {
        shown_cover_ = std::move(source);
        cover->show_cover(book);
    }
    return true;
}

// ---- the strip ----

BookCarousel::BookCarousel(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The bars are only hidden: the horizontal one still holds the range and position that
    // scroll_by, the wheel and the page's arrows work with.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(0);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    DashboardCarouselCard::style_cards(*content);
    cards = new QHBoxLayout(content);
    cards->setContentsMargins(0, 0, 0, 6);
    cards->setSpacing(14);
    cards->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    // Animates the scroll bar's value itself, so listeners to valueChanged follow each frame of a
    // step.
    animation = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    animation->setDuration(STEP_MS);
    animation->setEasingCurve(QEasingCurve::OutCubic);
}

// The target counts from where the bar stands now, even in the middle of a running step, and is
// held within the range: at 100 of 0 to 500, a distance of 428 ends at 500. The running animation
// is stopped before its start and end values are replaced.
void BookCarousel::scroll_by(int distance) {
    QScrollBar* bar = horizontalScrollBar();
    const int target = std::clamp(bar->value() + distance, bar->minimum(), bar->maximum());
    animation->stop();
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start();
}

void BookCarousel::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int step = 0;
    // Takes the first delta that is not zero, pixels before angles and horizontal before vertical,
    // so an ordinary vertical wheel moves the strip sideways too.
    for (const int delta : {pixels.x(), pixels.y(), angle.x(), angle.y()}) {
        if (delta != 0) {
            step = delta;
            break;
        }
    }
    QScrollBar* bar = horizontalScrollBar();
    // With nothing to scroll, or at the end the wheel pushes towards, the event is ignored so that
    // it can pass on to a scrolling parent. A positive step moves towards the start.
    if (step == 0 || bar->maximum() == 0 || (step > 0 && bar->value() <= bar->minimum()) ||
        (step < 0 && bar->value() >= bar->maximum())) {
        event->ignore();
        return;
    }
    // Pixel deltas follow the finger directly; a running animation would overwrite the position,
    // so it is stopped first.
    if (!pixels.isNull()) {
        animation->stop();
        bar->setValue(bar->value() - step);
    } else {
        // One notch of -120 moves 214 pixels forward, a card of 200 plus the spacing of 14. Finer
        // wheels get their share: +15 gives -26.75, rounded to -27.
        scroll_by(int(std::lround(-step / 120.0 * NOTCH)));
    }
    event->accept();
}

}  // namespace evrelle::library

#include "moc_carousel.cpp"
