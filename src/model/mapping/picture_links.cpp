/*
 * Finds the link stored with a picture's run and writes it into a PDF as the anchor of a single
 * drawn space. mark_picture_link builds that anchor from the picture's size and the address, which
 * pdf_anchor encodes or refuses; without an address nothing is drawn.
 */
#include "model/mapping/picture_links.h"

#include "common/json.h"
#include "model/mapping/block_steps.h"
#include "model/record/links.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextFormat>
#include <QTextLayout>
#include <QUrl>

namespace evrelle::model {

std::optional<QString> picture_link(const QTextFormat& format) {
    if (!format.hasProperty(steps::slot::RUN_EXTRA_KEYS)) return std::nullopt;
    const auto extra = parse_json_object(format.stringProperty(steps::slot::RUN_EXTRA_KEYS));
    return extra ? links::of_run(*extra) : std::nullopt;
}

std::optional<QString> pdf_anchor(const QString& link) {
    const bool internal = links::is_internal(link);
    const QUrl url(link);
    if (!internal && !links::may_open(url)) return std::nullopt;
    // The PDF writer copies the anchor into its file unescaped: only URL characters.
    QByteArray safe = internal ? link.toUtf8().toPercentEncoding("#-") : url.toEncoded();
    // An unescaped parenthesis or backslash could end or alter the PDF string. The result is plain
    // ASCII, so fromLatin1 below loses nothing.
    safe.replace("(", "%28").replace(")", "%29").replace("\\", "%5C");
    return QString::fromLatin1(safe);
}

void mark_picture_link(QPainter& painter, const QRectF& rect, const QString& link) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Pdf || !painter.device()) return;
    const std::optional<QString> anchor = pdf_anchor(link);
    if (!anchor) return;
    const QRectF device = painter.combinedTransform().mapRect(rect);
    // Turns device units into points: at 1200 dots per inch a mapped width of 600 becomes 36.00.
    const double points = 72.0 / painter.device()->logicalDpiX();
    QTextCharFormat format;
    format.setAnchor(true);
    // The address goes in last, so that no later arg call takes one of its percent escapes, such
    // as %28, for a place marker.
    format.setAnchorHref(QStringLiteral("%1%2,%3:%4")
                             .arg(QLatin1String(PICTURE_LINK_PREFIX))
                             .arg(device.width() * points, 0, 'f', 2)
                             .arg(device.height() * points, 0, 'f', 2)
                             .arg(*anchor));
    // A space drawn in no colour: the writer annotates it from its baseline, the picture's foot.
    QTextLayout mark(QStringLiteral(" "), painter.font());
    mark.setFormats({QTextLayout::FormatRange{0, 1, format}});
    mark.beginLayout();
    QTextLine line = mark.createLine();
    mark.endLayout();
    if (!line.isValid()) return;
    // Puts the baseline at y 0 of the layout, so drawing at bottomLeft sets it on the lower edge
    // of rect.
    line.setPosition(QPointF(0, -line.ascent()));
    painter.save();
    painter.setPen(QPen(Qt::transparent));
    mark.draw(&painter, rect.bottomLeft());
    painter.restore();
}

}  // namespace evrelle::model
