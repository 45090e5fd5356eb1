/*
 * Fits text to whatever width a widget gets by keeping the full string aside and cutting a fresh
 * shown copy on a text change or resize. Role chips come in two forms that both skip USER and
 * empty keys and take their words from role_label: the delegate paints them straight from model
 * data, while set_role_chips builds labels that the page's style sheet colours. The banner only
 * stores its two pictures when they are set, and composes them at paint time in layers, from the
 * gradient up to the fade over the sidebar band.
 */
#include "accounts/admin/admin_widgets.h"

#include "accounts/admin/admin_format.h"
#include "theme/icons.h"
#include "theme/plain_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace evrelle::accounts::admin {

namespace {

// Roles that go into the roleChip property under their own name; a role missing here gets "other".
// The painted chips take their colours from role_chip_color instead, so a new role has to be added
// in both places.
const QStringList KNOWN_ROLES{QStringLiteral("READER"), QStringLiteral("AUTHOR"), QStringLiteral("ADMIN"), QStringLiteral("STAFF")};

}  // namespace

// Keys are compared exactly, case included: "reader" gets the neutral last colour, as does a role
// not named here.
QColor role_chip_color(const QString& role) {
    if (role == QLatin1String("READER")) return QColor(0xde, 0xeb, 0xff);
    if (role == QLatin1String("AUTHOR")) return QColor(0xff, 0xe7, 0xd4);
    if (role == QLatin1String("ADMIN")) return QColor(0xe9, 0xe1, 0xf2);
    if (role == QLatin1String("STAFF")) return QColor(0xe5, 0xe9, 0xdd);
    return QColor(0xee, 0xe8, 0xdf);
}

// Lets the base class draw the cell first, so that its background and selection lie under the
// chips, then walks the roles from left to right.
void RoleChipsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    QFont font = option.font;
    font.setPixelSize(10);
    const QFontMetrics metrics(font);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font);
    // A row of chips wider than the column is cut at the cell's edge instead of running into the
    // next column. The restore at the end lifts the clip for the cells painted after this one.
    painter->setClipRect(option.rect);
    qreal x = option.rect.left() + 4;
    const qreal height = metrics.height() + 6;
    // Centres the chips vertically: with a font height of 12 a chip is 18 high, and in a cell of
    // 30 it starts 6 below the top.
    const qreal top = option.rect.top() + (option.rect.height() - height) / 2;
    for (const QString& role : index.data(Qt::UserRole).toStringList()) {
        if (role == QLatin1String("USER") || role.isEmpty()) continue;
        const QString label = role_label(role);
        const QRectF chip(x, top, metrics.horizontalAdvance(label) + 10, height);
        painter->setPen(Qt::NoPen);
        painter->setBrush(role_chip_color(role));
        painter->drawRoundedRect(chip, 8, 8);
        painter->setPen(QColor(0x55, 0x46, 0x38));
        painter->drawText(chip, Qt::AlignCenter, label);
        // A QRectF's right edge is its left plus its width, so the gap is exactly 4: a label 40
        // wide makes a chip from 4 to 54, and the next one starts at 58.
        x = chip.right() + 4;
    }
    painter->restore();
}

// Escaping keeps markup in the text from taking effect, and pre-wrap keeps its line breaks and
// runs of spaces. The text goes in through a single arg call, so a "%1" inside it stays as
// written.
QString plain_tip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

AdminElidedLabel::AdminElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // With an ignored width hint and a minimum width of 0, a long text cannot push the layout
    // wider; the label takes what it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumSize(0, fontMetrics().height() + 4);
    setText(text);
}

// QLabel::setText is not virtual, so this one only hides it. A call through a QLabel pointer would
// bypass full_, and the next resize would bring the old text back.
void AdminElidedLabel::setText(const QString& text) {
    full_ = text;
    workspace::set_plain_tooltip(this, text);
    setAccessibleName(text);
    elide();
}

void AdminElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Cuts again from full_, not from the text on show, so a label that grows wider gets its lost
    // characters back.
    elide();
}

// The qualified call matters: a plain setText would come back here through elide() without end.
// The floor of 20 pixels covers a label that has no real width yet.
void AdminElidedLabel::elide() { QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, qMax(20, width()))); }

void AdminDetailsLabel::elide() {
    const QStringList lines = full_.split(QLatin1Char('\n'));
    QStringList shown;
    for (const QString& line : lines) shown.append(fontMetrics().elidedText(line, Qt::ElideRight, qMax(20, width())));
    QLabel::setText(shown.join(QLatin1Char('\n')));
    // Makes room for each line, as the height set in the constructor fits just one: three lines in
    // a font 14 high need 3 * 15 = 45. An empty text still splits into one empty line.
    setMinimumHeight(qMax(1, int(lines.size())) * (fontMetrics().height() + 1));
}

AccountNameCell::AccountNameCell(const QString& name, const QString& initials, QWidget* parent)
    : QWidget(parent), name_(name), portrait_(new QLabel(initials, this)), label_(new QLabel(this)) {
    // Mouse events go to whatever lies under the cell, so the cell does not swallow clicks meant
    // for its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 3, 3, 3);
    layout->setSpacing(7);
    portrait_->setFixedSize(28, 28);
    portrait_->setAlignment(Qt::AlignCenter);
    portrait_->setTextFormat(Qt::PlainText);
    portrait_->setObjectName(QStringLiteral("AdminRowPortrait"));
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(portrait_);
    layout->addWidget(label_, 1);
    // Comes last because it writes to both labels and measures with the font of label_.
    set_name(name, initials);
}

// Setting text on the portrait label drops a pixmap it may hold. The label's portraitKey stays as
// it was, so PortraitLoader::load has to follow for the new account; until then a late picture of
// the former one still matches.
void AccountNameCell::set_name(const QString& name, const QString& initials) {
    name_ = name;
    workspace::set_plain_tooltip(this, name);
    setAccessibleName(name);
    portrait_->setText(initials);
    label_->setText(label_->fontMetrics().elidedText(name_, Qt::ElideRight, qMax(20, width() - 43)));
}

void AccountNameCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    label_->setText(label_->fontMetrics().elidedText(name_, Qt::ElideRight, qMax(20, width() - 43)));
}

void set_role_chips(QHBoxLayout* layout, const QStringList& roles) {
    // takeAt hands over ownership of the item but not of its widget, so each is disposed of
    // separately. deleteLater allows a refill from within an event of one of the chips. The
    // stretch at the end has no widget and goes with its item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (const QString& role : roles) {
        if (role == QLatin1String("USER") || role.isEmpty()) continue;
        auto* chip = new QLabel(role_label(role));
        chip->setTextFormat(Qt::PlainText);
        // Known roles have a colour of their own in the page's style sheet.
        chip->setProperty("roleChip", KNOWN_ROLES.contains(role) ? role : QStringLiteral("other"));
        // The chip was made without a parent; adding it to a layout installed on a widget makes it
        // that widget's child. Its property is already set by then, so the style sheet sees it
        // when the chip is first styled.
        layout->addWidget(chip);
    }
    // Pushes the chips to the left. It is an item like the others, so the next refill removes it
    // and stretches do not pile up.
    layout->addStretch(1);
}

QWidget* role_chips(const QStringList& roles, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    set_role_chips(layout, roles);
    return row;
}

AdminBanner::AdminBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("AdminBanner"));
    setFixedHeight(104);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(22, 14, 22, 14);
    auto* words = new QVBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Admin Control Center"), this);
    heading->setObjectName(QStringLiteral("AdminHeading"));
    auto* line = new QLabel(QStringLiteral("Manage accounts, access, and platform tools."), this);
    line->setObjectName(QStringLiteral("Muted"));
    line->setWordWrap(true);
    words->addWidget(heading);
    words->addWidget(line);
    layout->addLayout(words, 1);

    auto* badge = new QFrame(this);
    badge->setObjectName(QStringLiteral("AdminBadge"));
    auto* badge_row = new QHBoxLayout(badge);
    auto* glyph = new QLabel(badge);
    glyph->setPixmap(workspace::icon(QStringLiteral("author"), QStringLiteral("#d85d0f")).pixmap(24, 24));
    badge_row->addWidget(glyph);
    auto* badge_words = new QVBoxLayout;
    for (const char* text : {"Admin Access", "Authorized account management"}) {
        auto* label = new QLabel(QString::fromUtf8(text), badge);
        label->setStyleSheet(QStringLiteral("font-size: 11px;"));
        label->setWordWrap(true);
        badge_words->addWidget(label);
    }
    badge_row->addLayout(badge_words);
    layout->addWidget(badge, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The member has no initial value of its own, so badge() is meaningful only from here on.
    badge_ = badge;
}

// Either image may be null, in which case paintEvent leaves out its layer.
void AdminBanner::set_artwork(const QImage& background, const QImage& sidebar) {
    background_ = background;
    sidebar_ = sidebar;
    update();
}

void AdminBanner::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    QLinearGradient wash(area.topLeft(), area.topRight());
    wash.setColorAt(0, QColor(0xff, 0xf4, 0xdf));
    wash.setColorAt(1, QColor(0xea, 0xd4, 0xb6));
    painter.fillRect(area, wash);
    if (!background_.isNull() && width() > 0 && height() > 0) {
        // Scales the picture to cover the whole banner in its own proportions: 1600 by 900 on a
        // banner of 1040 by 104 becomes 1040 by 585 and is drawn from y = -240.5, so its middle
        // shows. The clip below cuts off the rest.
        const QSizeF covered = QSizeF(background_.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        painter.save();
        painter.setClipRect(area);
        painter.drawImage(QRectF(0, (area.height() - covered.height()) / 2, covered.width(), covered.height()), background_);
        painter.restore();
    }
    if (!sidebar_.isNull()) {
        // The horizon band of the sidebar's night scene, above anything that would stand behind the badge.
        const QRectF band(0, sidebar_.height() * 0.48, sidebar_.width(), sidebar_.height() * 0.22);
        // The right 44 percent of the banner, from x = 560 to 1000 on a width of 1000. The band is
        // stretched to fill it, whatever its own proportions.
        const QRectF target(area.width() * 0.56, 0, area.width() * 0.44, area.height());
        painter.drawImage(target, sidebar_, band);
        // Opaque at the left edge, which hides the hard border of the artwork, nearly clear at 65
        // percent of the way and fully clear at the right.
        QLinearGradient fade(target.topLeft(), target.topRight());
        fade.setColorAt(0, QColor(0xf7, 0xed, 0xdc));
        fade.setColorAt(0.65, QColor(0xf7, 0xed, 0xdc, 30));
        fade.setColorAt(1, QColor(0xf7, 0xed, 0xdc, 0));
        painter.fillRect(target, fade);
    }
    QFrame::paintEvent(event);
}

}  // namespace evrelle::accounts::admin
