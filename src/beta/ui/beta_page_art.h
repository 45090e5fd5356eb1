#pragma once
// The beta reading pages' small drawing kit in widgets: plain-text labels in the pages' two text
// colours, the soft drop shadow, the painted icons and the intro panel with its bands. Every
// widget starts without a parent.
#include <QFrame>
#include <QString>

class QGraphicsDropShadowEffect;
class QLabel;
class QWidget;

namespace evrelle::beta::beta_art {

// Word-wrapped plain text (markup shows literally) of `size` pixels, muted or dark, semibold from
// 18 px.
QLabel* label(const QString& text, int size = 14, bool muted = false);

// Installs a soft shadow on `widget` and returns it, so its owner can lift it later.
QGraphicsDropShadowEffect* shadow(QWidget* widget, qreal blur = 16, qreal y = 3);

// A label of `size` × `size` pixels holding the glyph of `kind`, painted once.
QLabel* icon(const QString& kind, int size = 36, bool soft = true);

// A frame that paints the three intro bands over its own style-sheet background and border; its
// users give it its name, size and style.
class BetaIntroPanel : public QFrame {
    Q_OBJECT
public:
    explicit BetaIntroPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace evrelle::beta::beta_art
