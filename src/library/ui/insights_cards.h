#pragma once
// The Insights cards: the card frame, the label maker, the metric tile and the button laid out as
// a small card, shared by the dashboard, the Insights page and its saved-report list.

#include "theme/plain_text.h"

#include <QFrame>
#include <QPushButton>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace evrelle::library {

// Tool tips from service text show it as written (titles may hold markup).
using workspace::plain_tooltip;

// A plain-text, word-wrapped label with no frame or background: 25 px bold when `large`, else
// 12 px; in the muted colour when `muted`, else the text colour.
QLabel* copy_label(const QString& text, bool large = false, bool muted = false, QWidget* parent = nullptr);

// The card frame ("InsightsCard"): the icon in the accent colour, the title and an optional
// subtitle in `header`; callers fill `body`.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(const QString& title, const QString& subtitle = {}, const QString& glyph = {}, QWidget* parent = nullptr);

    QVBoxLayout* body = nullptr;
    QHBoxLayout* header = nullptr;
    QLabel* heading = nullptr;
};

// A push button laid out as a small card: title, detail and badge, in whatever width its grid gives.
class ActionCard : public QPushButton {
    Q_OBJECT
public:
    ActionCard(const QString& title, const QString& detail, const QString& badge = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// A metric tile: the title with an information mark, the value large, the detail muted and the
// definition as its tool tip.
class MetricCard : public Card {
    Q_OBJECT
public:
    MetricCard(const QString& title, const QString& value, const QString& detail, const QString& definition,
               const QString& glyph = {}, QWidget* parent = nullptr);

    QLabel* value_label = nullptr;
};

}  // namespace evrelle::library
