#pragma once
// The small look pieces Publish's screens share, and the repeated-word review with them.
#include <QColor>
#include <QString>
#include <utility>

class QFrame;
class QIcon;
class QLabel;
class QPixmap;
class QVBoxLayout;
class QWidget;

namespace evrelle::publish {

// The colour the section glyphs are drawn in.
inline constexpr const char* GLYPH_COLOR = "#b9501b";

// A 24 by 24 line glyph in `color` with a 1.6-pixel pen: "eye", "tag", "person", "shield", "info",
// "globe", "upload", and a book for any other kind; drawn for a screen of `ratio` device pixels per pixel.
QPixmap glyph(const QString& kind, const QColor& color, qreal ratio = 1.0);

// A 24 by 24 label showing the glyph of `kind` in the accent colour.
QLabel* section_icon(const QString& kind, QWidget* parent = nullptr);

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

}  // namespace evrelle::publish
