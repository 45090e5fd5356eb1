/*
 * Paints one picture behind a stack of pages and removes the opaque page backgrounds that would
 * cover it. A change of the current page runs prepare, which clears the page, its scroll areas and
 * its dialogs. Painting then fills the plain colour and draws a cover-scaled copy, kept until the
 * widget's size or pixel ratio changes.
 */
#include "author_hub/hub/author_background.h"

#include "theme/dashboard_artwork.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QDialog>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <cmath>

namespace evrelle::author_hub {

namespace {

const char FORMAT_PREVIEW_VIEWPORT[] = "FormatPreviewViewport";
const char PREPARED[] = "evrelleBackgroundPrepared";

void clear_scroll_area(QAbstractScrollArea* area) {
    // The format preview keeps its own background, so its scroll area is left as it is.
    if (area->viewport() && area->viewport()->objectName() == QLatin1String(FORMAT_PREVIEW_VIEWPORT)) return;
    area->setAutoFillBackground(false);
    if (area->viewport()) area->viewport()->setAutoFillBackground(false);
    if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget()) {
        scroll->widget()->setAutoFillBackground(false);
    }
}

void clear_dialog(QWidget* dialog) {
    dialog->setAutoFillBackground(false);
    // The rule below is appended to the style sheet; the property stops later visits to the page
    // from appending it again.
    if (dialog->property(PREPARED).toBool()) return;
    dialog->setProperty(PREPARED, true);
    // The rule selects by object name, so it needs one; it then leaves the dialog's children
    // alone.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("AuthorEmbeddedWorkflow"));
    dialog->setStyleSheet(dialog->styleSheet() + QStringLiteral("QWidget#%1 { background:transparent; }").arg(dialog->objectName()));
}

}  // namespace

QPoint centred_offset(QSizeF area, QSizeF image) {
    // A 103 wide image over a 100 wide area gives -1.5, which rounds to -2.
    return {static_cast<int>(std::nearbyint((area.width() - image.width()) / 2.0)),
            static_cast<int>(std::nearbyint((area.height() - image.height()) / 2.0))};
}

AuthorPageStack::AuthorPageStack(QWidget* parent)
    : AuthorPageStack(workspace::load_dashboard_asset(QString::fromLatin1(BACKDROP)), parent) {}

AuthorPageStack::AuthorPageStack(QImage backdrop, QWidget* parent) : QStackedWidget(parent), backdrop_(std::move(backdrop)) {
    connect(this, &QStackedWidget::currentChanged, this, &AuthorPageStack::prepare);
}

void AuthorPageStack::prepare(int index) {
    QWidget* page = widget(index);
    // The index is -1 once the stack is empty, and widget() then returns null.
    if (!page) return;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(page)) clear_scroll_area(area);
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) clear_scroll_area(area);
    if (qobject_cast<QDialog*>(page) || qobject_cast<QMainWindow*>(page)) clear_dialog(page);
    for (QDialog* dialog : page->findChildren<QDialog*>()) clear_dialog(dialog);
    page->setAutoFillBackground(false);
}

void AuthorPageStack::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QString::fromLatin1(BACKGROUND_COLOUR)));
    if (backdrop_.isNull() || count() == 0) return;
    const qreal ratio = devicePixelRatioF();
    if (scaled_.isNull() || scaled_for_ != size() || scaled_ratio_ != ratio) {
        // Rounded up so the copy never falls short of the edge: 801 wide at ratio 1.25 is 1001.25,
        // so 1002 device pixels.
        const QSize device(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
        scaled_ = QPixmap::fromImage(
            backdrop_.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        scaled_.setDevicePixelRatio(ratio);
        scaled_for_ = size();
        scaled_ratio_ = ratio;
        ++scalings_;
    }
    painter.drawPixmap(centred_offset(QSizeF(size()), scaled_.deviceIndependentSize()), scaled_);
    QStackedWidget::paintEvent(event);
}

}  // namespace evrelle::author_hub

#include "moc_author_background.cpp"
