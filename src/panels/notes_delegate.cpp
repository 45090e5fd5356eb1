/*
 * Draws a note row without the base delegate's painting: first a rounded plate whose fill and
 * border follow the selection state, then the row's word-wrapped text on top. Note type and status
 * come from the model's roles.
 */
#include "panels/notes_delegate.h"

#include "panels/note_card.h"
#include "shell/notes_view.h"

#include <QPainter>
#include <QPainterPath>

namespace evrelle::panels {

void NotesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    // The inset of 1 px leaves room for the selected border: a 2 px pen reaches 1 px outside its
    // path, which the clip to the row would otherwise cut.
    const QRectF plate = QRectF(option.rect).adjusted(1, 1, -1, -1);
    if (option.state & QStyle::State_Selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlpha(38);
        painter->setBrush(fill);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    } else {
        painter->setBrush(palette.color(QPalette::Base));
        painter->setPen(QPen(palette.color(QPalette::Mid), 1));
    }
    painter->drawRoundedRect(plate, 5, 5);

    QColor text = palette.color(QPalette::Text);
    if (index.data(shell::NOTE_TYPE_ROLE).toString() == QLatin1String("reader_comment"))
        text = reader_list_color(index.data(shell::NOTE_STATUS_ROLE).toString(),
                                 palette.color(QPalette::Window).lightness() < 110);
    painter->setPen(text);
    painter->drawText(QRectF(option.rect).adjusted(10, 8, -10, -8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

}  // namespace evrelle::panels

#include "moc_notes_delegate.cpp"
