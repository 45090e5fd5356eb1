/*
 * Makes the step screens' plain labels and buttons, and paints pages of a print layout at a chosen
 * zoom. `refresh` sizes the canvas and asks for a repaint; `paintEvent` then draws the pages that
 * `visible_pages` names. The canvas only points at the layout, so the layout must outlive its use
 * here or be unset first.
 */
#include "format_workspace/ui/format_ui.h"

#include "publishing/print/print_layout.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <cmath>
#include <utility>

namespace evrelle::format_workspace {

QLabel* label(const QString& text) {
    auto* made = new QLabel(text);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    return made;
}

QPushButton* button(const QString& text, std::function<void()> callback, QLayout* layout) {
    auto* made = new QPushButton(text);
    QObject::connect(made, &QPushButton::clicked, made, [callback = std::move(callback)] {
        if (callback) callback();
    });
    // Without a layout the button has no parent, and the caller must place or free it.
    if (layout) layout->addWidget(made);
    return made;
}

PageCanvas::PageCanvas(QWidget* parent) : QWidget(parent) {}

std::vector<int> PageCanvas::visible_pages() const {
    if (!facing) return {page};
    // The first page is a right-hand page, so spreads pair an odd index with the
    // next one.
    const int left = page % 2 != 0 ? page : page - 1;
    // Pages 3 and 4 both give {3, 4}, and page 0 gives {-1, 0}. With four pages, page 3 still
    // gives {3, 4}, where 4 lies past the end and is painted as blank paper.
    return {left, left + 1};
}

void PageCanvas::refresh() {
    if (rendering) {
        const double width = rendering->width() * (facing ? 2 : 1) * zoom;
        const double height = rendering->height() * zoom;
        setFixedSize(int(std::lround(width)), int(std::lround(height)));
    }
    update();
}

void PageCanvas::paintEvent(QPaintEvent*) {
    if (!rendering || !rendering->complete()) return;
    const int count = int(rendering->pages().size());
    if (page < 0 || page >= count) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(zoom, zoom);
    const double page_width = rendering->width();
    const QSizeF paper(std::round(page_width), std::round(rendering->height()));
    const std::vector<int> shown = visible_pages();
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        painter.save();
        painter.translate(page_width * double(slot), 0);
        const int index = shown[slot];
        if (index >= 0 && index < count)
            rendering->draw_page(painter, index);
        else
            painter.fillRect(QRectF(QPointF(0, 0), paper), QColor(QStringLiteral("#fffdf9")));
        painter.restore();
    }
    // The fold line is two units wide and centred on the join: for paper 432 wide it runs from 431
    // to 433.
    if (facing) painter.fillRect(QRectF(paper.width() - 1, 0, 2, paper.height()), QColor(QStringLiteral("#d4c9bd")));
}

}  // namespace evrelle::format_workspace
