/*
 * Presents the Cover step and derives its texts. A picture given to the preview is scaled once for
 * the current size and then only copied at paint time; without one the preview paints a
 * placeholder. The stage around it works the other way: its width decides the preview's size, and
 * it draws the shadow from the outline the preview reports. The content widget arranges controls
 * that the step made and goes on reading. The free functions at the end keep no state and turn
 * settings, dimensions or a file name into text.
 */
#include "publish/cover_content.h"

#include "common/text.h"
#include "publish/publish_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::publish {

namespace {

// The strip's top follows the area's height while its own height, inset and font stay in pixels:
// in a 280 × 420 area, 0.22 gives a top of 92 and an inset of 20 a width of 240. The changed font
// stays on the painter, so size and weight are set again at every call.
void draw_band(QPainter& painter, const QRect& area, qreal top_fraction, int height, int inset, int pixels, bool bold,
               const QString& text) {
    QFont font = painter.font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    painter.setFont(font);
    const QRect band(area.left() + inset, area.top() + int(area.height() * top_fraction), area.width() - 2 * inset, height);
    painter.drawText(band, Qt::AlignCenter, text);
}

// Made without a parent: the layout it is added to adopts it, as its own row adopts `content`. The
// style names the object because a QLabel is a QFrame too, and a plain QFrame rule would also give
// the labels inside the background and rounding.
QWidget* info_panel(QWidget* content) {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("CoverInfo"));
    panel->setStyleSheet(QStringLiteral("QFrame#CoverInfo { background: #fbf3ea; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(section_icon(QStringLiteral("info"), panel), 0, Qt::AlignTop);
    row->addWidget(content, 1);
    return panel;
}

}  // namespace

CoverPreview::CoverPreview(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("CoverPreview"));
    // Only a starting size in the 2 : 3 shape; the stage sets another at its first resize.
    setFixedSize(280, 420);
    setAlignment(Qt::AlignCenter);
}

// In the preview's own coordinates, so the stage has to move it by the preview's position before
// painting.
QPainterPath CoverPreview::outline() const {
    QPainterPath outline;
    outline.addRect(cover_.isNull() ? QRectF(rect()) : QRectF(cover_target()));
    return outline;
}

// A null pixmap brings the placeholder back.
void CoverPreview::set_cover(const QPixmap& pixmap) {
    cover_ = pixmap;
    fit_cover();
    update();
    // The stage draws the shadow, which follows the picture's outline.
    if (parentWidget()) parentWidget()->update();
}

// Fits the picture whole and centres it, enlarging a small one: in 280 × 420 a 2000 × 2000 picture
// becomes 280 × 280 at (0, 70). Callers test `cover_` for null first.
QRect CoverPreview::cover_target() const {
    const QSize fitted = cover_.size().scaled(size(), Qt::KeepAspectRatio);
    return {QPoint(width() / 2 - fitted.width() / 2, height() / 2 - fitted.height() / 2), fitted};
}

void CoverPreview::fit_cover() {
    // Scaled once per size, so a paint only copies it.
    const qreal ratio = devicePixelRatioF();
    // The target already has the picture's proportions, so the aspect ratio is ignored here and
    // the pixmap gets exactly the target's size in device pixels: 280 × 420 becomes 560 × 840 at a
    // ratio of 2.
    fitted_ = cover_.isNull() ? QPixmap()
                              : cover_.scaled(cover_target().size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Makes those device pixels count as the logical size again; without it the picture would be
    // drawn twice as large at a ratio of 2.
    fitted_.setDevicePixelRatio(ratio);
}

void CoverPreview::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit_cover();
    update();
}

// Replaces QLabel's own painting entirely, so a text set on this label would not show. Beside a
// picture that is not 2 : 3 nothing is painted, and the stage shows through.
void CoverPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    if (!cover_.isNull()) {
        painter.drawPixmap(cover_target().topLeft(), fitted_);
        return;
    }
    painter.fillRect(area, QColor("#eadcc8"));
    painter.setPen(QPen(QColor("#cbb392"), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(area.adjusted(16, 16, -16, -16)), 4, 4);
    // The book's spine, 10 px inside the frame's left edge.
    painter.drawLine(QPointF(26, 16), QPointF(26, area.height() - 16));
    painter.setPen(QColor("#7a5638"));
    draw_band(painter, area, 0.22, 30, 20, 13, true, QStringLiteral("EVRELLE"));
    draw_band(painter, area, 0.42, 40, 20, 24, true, QStringLiteral("Book Cover"));
    draw_band(painter, area, 0.64, 40, 16, 13, false, QStringLiteral("No cover selected"));
}

CoverStage::CoverStage(CoverPreview* preview, QWidget* parent)
    : QFrame(parent), preview_(preview), shadow_(18, {0, 4}, QColor(75, 47, 25, 40)) {
    setObjectName(QStringLiteral("CoverStage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(preview, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The height is fixed because resizeEvent() derives it from the width; a layout must not
    // stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CoverStage::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The shadow falls under the picture, or under the whole placeholder.
    QPainter painter(this);
    // A parent paints before its children, so the picture lands on top of the shadow drawn here.
    const QRectF at = preview_->geometry();
    shadow_.paint(painter, preview_->outline().translated(at.topLeft()), at);
}

void CoverStage::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The 24 is the layout's 12 px margin on both sides. A stage 304 wide gives a preview of 280 ×
    // 420 and a height of 444, the size hint; one 100 wide is held at 120 × 180 and 204. Setting
    // the height resizes the stage again, but the result depends on the width alone, so the second
    // pass changes nothing.
    const int width = std::clamp(event->size().width() - 24, 120, 300);
    const int height = width * 3 / 2;
    preview_->setFixedSize(width, height);
    setFixedHeight(height + 24);
}

CoverContent::CoverContent(CoverPreview* preview, QPushButton* choose, QLabel* file_label, QLabel* details,
                           QLabel* cover_help, QCheckBox* rights, QLabel* ai_label, QComboBox* ai_cover,
                           QCheckBox* safety, QLabel* validation)
    : ColumnsContent(900, new QWidget, new QWidget, 40, 60) {
    setObjectName(QStringLiteral("CoverContent"));
    // The two column widgets stand in until the cards exist; the cards take their places.
    QWidget* first_holder = columns()->itemAt(0)->widget();
    QWidget* second_holder = columns()->itemAt(1)->widget();

    auto [preview_card, preview_body] = card(QStringLiteral("Cover Preview"), QString(), QStringLiteral("eye"), first_holder);
    preview_body->itemAt(1)->widget()->hide();  // no subtitle line
    preview_body->addWidget(new CoverStage(preview, preview_card));
    // Centred within the card's width: a label placed by its own narrow width wrapped its sentence
    // into more lines than the height the card gave it, and the last line was cut off.
    auto* caption_line = label(QStringLiteral("Reader-facing front cover preview."), QStringLiteral("WorkHint"), preview_card);
    caption_line->setAlignment(Qt::AlignHCenter);
    preview_body->addWidget(caption_line);
    auto* first_layout = new QVBoxLayout(first_holder);
    first_layout->setContentsMargins(0, 0, 0, 0);
    first_layout->addWidget(preview_card);

    auto [details_card, body] = card(QStringLiteral("Upload & Cover Details"), QString(), QStringLiteral("upload"), second_holder);
    // Relies, like the preview card, on card() placing a widget at index 1 even for an empty
    // subtitle.
    body->itemAt(1)->widget()->hide();
    // The cover is required like the marked fields: its caption carries their asterisk.
    auto* required = label(QStringLiteral("Front cover *"), QStringLiteral("CoverRequired"), details_card);
    required->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Gives a screen reader on the button what the asterisk tells the eye.
    choose->setAccessibleDescription(QStringLiteral("Required"));
    body->addWidget(required);
    choose->setMinimumWidth(140);
    body->addWidget(choose, 0, Qt::AlignLeft);
    body->addWidget(file_label);
    body->addWidget(details);
    body->addWidget(info_panel(cover_help));
    body->addWidget(rights);
    body->addWidget(ai_label);
    body->addWidget(ai_cover);
    body->addWidget(safety);
    auto* checks = new QWidget;
    auto* checks_layout = new QVBoxLayout(checks);
    checks_layout->setContentsMargins(0, 0, 0, 0);
    checks_layout->addWidget(label(QStringLiteral("Evrelle will validate your uploaded cover before publication."),
                                   QStringLiteral("WorkCardTitle"), checks));
    checks_layout->addWidget(label(QStringLiteral("Evrelle checks that the image can be read and is JPEG or PNG, and "
                                                  "reports dimension and orientation guidance."),
                                   QStringLiteral("WorkHint"), checks));
    // The step rewrites this label after a check, so the result appears beneath the fixed
    // explanation.
    checks_layout->addWidget(validation);
    body->addWidget(info_panel(checks));
    auto* second_layout = new QVBoxLayout(second_holder);
    second_layout->setContentsMargins(0, 0, 0, 0);
    second_layout->addWidget(details_card);
}

QString cover_help_html(const Json& config) {
    QString html;
    const QUrl url(json_text(config, "coverHelpUrl"), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address with another scheme or without a host drops the sentence, since the step's label
    // opens its links outside the program.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
        // Both values go into one arg() call: chained calls would take a "%2F" in the encoded
        // address for the second marker.
        html = QStringLiteral("Don’t have a cover? You can create one at <a href=\"%1\">%2</a>, then upload it here.<br><br>")
                   .arg(html_escape(url.toString(QUrl::FullyEncoded)), html_escape(url.host()));
    }
    return html + QStringLiteral("The prepared Read cover must be no larger than 4 MiB and 8 million pixels. Evrelle "
                                 "applies lossless compression and keeps your original image unchanged. If the prepared "
                                 "cover is still too large, choose a smaller image.");
}

// A square cover counts as not portrait, and one short side is enough for the size warning: 1500 ×
// 2400 warns, 1600 × 2400 is ready. The two tests are independent, so 3000 × 2400 gets the
// orientation warning and the ready line.
QString cover_guidance(int width, int height, const QString& format) {
    QStringList lines;
    if (width >= height) lines << QStringLiteral("Warning: the cover is not portrait orientation.");
    if (width < 1600 || height < 2400) {
        lines << QStringLiteral("Warning: %1 × %2 px is below the recommended 1600 × 2400 px.").arg(width).arg(height);
    } else {
        lines << QStringLiteral("Ready: %1 × %2 px %3 cover.").arg(width).arg(height).arg(format);
    }
    return lines.join(QLatin1Char('\n'));
}

// Judges the name alone, by what follows its last dot and in either case: "front.PNG" gives PNG,
// "cover.png.jpg" gives JPEG.
std::optional<QString> cover_format(const QString& file_name) {
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    if (suffix == QLatin1String("png")) return QStringLiteral("PNG");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return QStringLiteral("JPEG");
    return std::nullopt;
}

}  // namespace evrelle::publish
