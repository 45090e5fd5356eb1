#pragma once
// The small pieces the content-check screens are built from, and the fonts their sheets name.

#include <QString>
#include <utility>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace evrelle::content_checks {

// Georgia is a Windows font; a bundled serif follows it so that every system shows a serif.
inline constexpr char SERIF_FONTS[] = "Georgia, \"Libre Baskerville\", serif";
inline constexpr char BODY_FONT[] = "Inter";

// A plain-text label that wraps and may shrink to any width (its width hint is ignored). Text
// from the book or from saved findings goes through it, so markup in it shows literally.
QLabel* copy(const QString& text, const QString& object_name = QStringLiteral("ResultCopy"),
             QWidget* parent = nullptr);

// A surface frame, expanding across and no taller than its content, with its vertical layout.
std::pair<QFrame*, QVBoxLayout*> card(const QString& object_name = QStringLiteral("ResultSurface"),
                                      QWidget* parent = nullptr);

// A fixed square label holding a recoloured icon.
QLabel* glyph(const QString& name = QStringLiteral("book"), const QString& color = QStringLiteral("#a8532d"),
              int size = 26, QWidget* parent = nullptr);

}  // namespace evrelle::content_checks
