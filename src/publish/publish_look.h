#pragma once
// The small look pieces Publish's screens share, and the repeated-word review with them.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <functional>
#include <utility>

class QFrame;
class QIcon;
class QLabel;
class QPainter;
class QPixmap;
class QVBoxLayout;
class QWidget;

namespace evrelle::publish {

// The colour the section glyphs are drawn in.
inline constexpr const char* GLYPH_COLOR = "#b9501b";

// A `size` by `size` picture for a screen of `ratio` device pixels per pixel, transparent, on which
// `draw` paints antialiased with the glyphs' pen: `color`, 1.6 pixels, round caps and joins, no brush.
QPixmap line_pixmap(int size, const QColor& color, qreal ratio, const std::function<void(QPainter&)>& draw);

// A 24 by 24 line glyph in `color` with a 1.6-pixel pen: "eye", "tag", "person", "shield", "info",
// "globe", "upload", "search" (a magnifying glass), and a book for any other kind; drawn for a
// screen of `ratio` device pixels per pixel.
QPixmap glyph(const QString& kind, const QColor& color, qreal ratio = 1.0);

// A 24 by 24 label showing the glyph of `kind` in the accent colour.
QLabel* section_icon(const QString& kind, QWidget* parent = nullptr);

// A soft drop shadow that looks as the toolkit's drop shadow of the same blur, offset and colour
// under an opaque outline, blurred again only when the outline (or where it stands) changes.
class ShadowPicture {
public:
    ShadowPicture(qreal blur_radius, QPointF offset, const QColor& color);
    // `rect` with the room its shadow takes.
    QRectF bounds(const QRectF& rect) const;
    // Paints the shadow of `outline`, the opaque part of `source`, both in the painter's coordinates.
    void paint(QPainter& painter, const QPainterPath& outline, const QRectF& source);

private:
    qreal blur_radius_;
    QPointF offset_;
    QColor color_;
    QImage picture_;
    QPainterPath outline_drawn_;
    QPointF origin_;
};

// Gives `widget` a soft drop shadow that looks as the toolkit's drop shadow of the same blur, offset
// and colour under the widget's opaque `outline` (for its rectangle), but blurs that outline only
// when it changes and otherwise paints the widget straight to the screen. (The toolkit's effect
// draws the whole widget off screen and blurs it again after every change inside it: a caret's
// blink or a label's new text.) Not for a widget inside another shadowed one: the toolkit cannot
// begin the inner effect's painter within the outer's, and the inner widget is then not drawn;
// its parent paints a `ShadowPicture` under it instead.
void soft_shadow(QWidget* widget, qreal blur_radius, QPointF offset, const QColor& color,
                 std::function<QPainterPath(const QRectF& rect)> outline);

// A card's outline: the rounded rectangle the author surface style draws.
QPainterPath card_outline(const QRectF& rect);

// A white rounded card: its icon beside the title, the subtitle under them; callers add their rows
// to the returned body.
std::pair<QFrame*, QVBoxLayout*> card(const QString& title, const QString& subtitle, const QString& kind,
                                      QWidget* parent = nullptr);

// A plain-text label that wraps instead of widening its column (no minimum width, its width hint
// ignored). `role` is its object name, which the steps' style sheets select by; "AuthorCard" also
// gives it the author surface look.
QLabel* label(const QString& text, const QString& role = QStringLiteral("AuthorHint"), QWidget* parent = nullptr);

// The upload glyph (an arrow up into an open tray) as an icon, in the accent colour unless given.
QIcon upload_icon(const QColor& color = QColor(GLYPH_COLOR));

// The white right arrow, 18 by 18, that the Continue buttons carry on their right-hand side.
QIcon continue_icon();

// The content check's 24 by 24 line icons in the accent colour: "shield", "info", and a magnifying
// glass for any other kind.
QPixmap content_icon(const QString& kind, qreal ratio = 1.0);
// The quality check's 24 by 24 line icons, each in its kind's colour: "error" (a circle with an
// exclamation mark), "warning" (a triangle with one), "suggestion" (a light bulb), "success" (a
// circle with a check mark), "refresh" (a circular arrow, for primary buttons); any other kind is
// drawn as "error" in #756452.
QPixmap quality_icon(const QString& kind, qreal ratio = 1.0);
// A plain-text label that wraps, with the look its parent's style sheet gives labels.
QLabel* plain_label(const QString& text, QWidget* parent);
// A 24 by 24 label showing `pixmap`.
QLabel* icon_label(const QPixmap& pixmap, QWidget* parent = nullptr);

}  // namespace evrelle::publish
