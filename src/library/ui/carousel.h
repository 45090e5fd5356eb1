#pragma once
// The Dashboard's "Your Books" strip: one card per book (cover, two-line title, stage, context),
// in a horizontal strip without scroll bars that moves by animated steps, the wheel and the
// touchpad. My Books lays the same cards out in a grid.

#include "library/books.h"
#include "library/ui/library_cards.h"

#include <QFuture>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QMenu;
class QToolButton;

namespace evrelle::library {

// A book's cover at 164 x 180, or a drawn placeholder with its title.
class DashboardCover : public QWidget {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 100;

    explicit DashboardCover(const DashboardBook& book, QWidget* parent = nullptr, const CoverFetch& fetch = {});

    // Shows the cover of `book`: its record's picture, else a fetch of its cloud cover.
    void show_cover(const DashboardBook& book);
    // Collects a finished fetch; the poll timer's slot.
    void poll_cover();

    const QString title;
    // The service could not be reached: a missing cover is unknown rather than never added.
    const bool unreachable;
    QImage image;
    QTimer* poll_timer = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CoverFetch fetch_with_;
    std::optional<QFuture<QByteArray>> fetch_;
};

// A title on at most two lines: words while they fit, the rest elided on the second.
class BookTitle : public QLabel {
    Q_OBJECT
public:
    explicit BookTitle(const QString& title, QWidget* parent = nullptr);

    const QString source;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reflow();
};

// The two lines a title takes at `width` in `metrics`.
QStringList title_lines(const QString& title, const QFontMetrics& metrics, int width);

// One book on the strip: a click opens it; its "…" menu removes it from the Dashboard for good.
class DashboardCarouselCard : public QFrame {
    Q_OBJECT
public:
    DashboardCarouselCard(const DashboardBook& book, std::function<void(const DashboardBook&)> open_book,
                          std::function<void(const DashboardBook&)> hide_book, QWidget* parent = nullptr,
                          const CoverFetch& fetch = {});

    // Gives `container` the cards' look once, for all the cards made inside it afterwards: a
    // style sheet of their own on each of many cards costs a parse and a polish per card.
    static void style_cards(QWidget& container);

    // Takes `other` as its book when it shows the same book with the same title, stage and context,
    // changing its cover when that comes from elsewhere now; false, and unchanged, otherwise. A
    // render keeps such a card rather than building it again.
    bool take(const DashboardBook& other);

    DashboardBook book;
    QPushButton* open = nullptr;
    DashboardCover* cover = nullptr;
    BookTitle* title = nullptr;
    QLabel* badge = nullptr;
    QLabel* context = nullptr;
    QToolButton* overflow = nullptr;
    QMenu* overflow_menu = nullptr;  // opened by `overflow`

private:
    // What the card shows, as it was when shown: records are shared and may change in place.
    QStringList shown_text_, shown_cover_;
};

// The strip of cards.
class BookCarousel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 326;
    static constexpr int STEP_MS = 160;
    static constexpr int NOTCH = 214;

    explicit BookCarousel(QWidget* parent = nullptr);

    // Moves towards the current position plus `distance`, within the range, in an animation.
    void scroll_by(int distance);

    QHBoxLayout* cards = nullptr;
    QPropertyAnimation* animation = nullptr;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace evrelle::library
