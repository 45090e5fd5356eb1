/*
 * Turns a cover picture into bytes to keep and draws a typographic cover from text. image_bytes
 * scales once and encodes that one scaled picture, first as PNG and then, if too large, as JPEG.
 * placeholder takes its words and boxes from placeholder_texts by position, so the two must agree
 * on the order.
 */
#include "beta/cover_images.h"

#include "common/error.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>

namespace evrelle::beta {

namespace {

QFont garamond(qreal points) {
    QFont font(QStringLiteral("EB Garamond"));
    font.setPointSizeF(points);
    return font;
}

void draw_clipped(QPainter& painter, const QRect& box, int flags, const QString& text) {
    painter.save();
    // The clip is set between save and restore, so it cannot cut the next text, which has another
    // box.
    painter.setClipRect(box);
    painter.drawText(box, flags, text);
    painter.restore();
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null picture and a failed save both give an empty array, which image_bytes turns into its
    // Error.
    if (image.isNull() || !image.save(&buffer, format, quality)) return {};
    return bytes;
}

}  // namespace

QByteArray image_bytes(const QImage& image) {
    const QImage scaled =
        image.scaled(QSize(COVER_BOX_WIDTH, COVER_BOX_HEIGHT), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray png = encoded(scaled, "PNG");
    if (png.isEmpty()) throw Error("This cover could not be saved");
    // The limit is inclusive: 250,000 bytes stay PNG, 250,001 go on to JPEG.
    if (png.size() <= MAX_COVER_PNG_BYTES) return png;
    const QByteArray jpeg = encoded(scaled, "JPEG", COVER_JPEG_QUALITY);
    if (jpeg.isEmpty()) throw Error("This cover could not be saved");
    return jpeg;
}

std::vector<CoverText> placeholder_texts(const QString& title, const QString& author, const QString& edition_label) {
    return {{QRect(60, 80, 300, 40), QStringLiteral("EVRELLE")},
            {QRect(65, 170, 270, 225), title.isEmpty() ? QStringLiteral("Your manuscript") : title},
            {QRect(65, 410, 270, 65), author},
            {QRect(60, 515, 300, 30), edition_label}};
}

QImage placeholder(const QString& title, const QString& author, const QString& edition_label) {
    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor("#ede0ce"));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor("#c6aa8b"));
    painter.drawRect(20, 20, 360, 560);
    // The line at x = 45 stays left of the text boxes, which start at 60 or 65.
    painter.drawLine(45, 30, 45, 570);

    QFont word = garamond(13);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    painter.setFont(word);
    painter.setPen(QColor("#8c4b26"));
    const std::vector<CoverText> texts = placeholder_texts(title, author, edition_label);
    draw_clipped(painter, texts[0].box, Qt::AlignCenter, texts[0].text);

    // A fresh font also drops the letter spacing, which is meant for the top word alone. The
    // author line below keeps this pen.
    painter.setFont(garamond(25));
    painter.setPen(QColor("#493729"));
    draw_clipped(painter, texts[1].box, Qt::AlignCenter | Qt::TextWordWrap, texts[1].text);
    painter.setFont(garamond(15));
    draw_clipped(painter, texts[2].box, Qt::AlignCenter | Qt::TextWordWrap, texts[2].text);

    painter.setFont(garamond(12));
    painter.setPen(QColor("#8c4b26"));
    draw_clipped(painter, texts[3].box, Qt::AlignCenter, texts[3].text);
    return image;
}

}  // namespace evrelle::beta
