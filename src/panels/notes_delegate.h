#pragma once

#include <QStyledItemDelegate>

namespace evrelle::panels {

// Paints a row of the list of all notes: a rounded plate, highlighted while selected, and the row's
// text in the status colour of a reader comment.
class NotesDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace evrelle::panels
