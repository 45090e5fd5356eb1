#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace evrelle::editor {

// The look of a page on the editing surface: its shadow and paper below the text, its outline
// above. A large antialiased shape costs far more to fill than to copy, so each is drawn once per
// page size, corner, paper colour and pixel ratio and then copied onto every page.
class PageSheets {
public:
    // The shadow and the paper of the sheet at `sheet` (viewport pixels, no transform).
    void draw_under(QPainter& painter, const QRectF& sheet, double radius, const QColor& paper, double ratio);
    // The outline, drawn along the edges only so the page's inside is not copied again.
    void draw_outline(QPainter& painter, const QRectF& sheet, double radius, double ratio);

private:
    void prepare(const QSizeF& size, double radius, const QColor& paper, double ratio);

    QSizeF size_;
    double radius_ = -1;
    QRgb paper_ = 0;
    double ratio_ = 0;
    QPixmap under_;
    QPixmap outline_;
};

}  // namespace evrelle::editor
