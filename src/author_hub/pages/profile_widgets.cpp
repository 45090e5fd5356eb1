/*
 * Supplies the cards, backdrops and text widgets for showing an author's profile. The two
 * shortening labels keep their full source and work out the visible text from it whenever the text
 * or the width changes, so a label that grows wider gets its words back. BrandedBackdrop paints
 * artwork under a paper-coloured fade; ProfileHero extends it with a title row, and
 * PreviewPortrait places it as a strip behind the avatar.
 */
#include "author_hub/pages/profile_widgets.h"

#include "common/text.h"
#include "theme/author_theme.h"
#include "theme/icons.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::author_hub {

namespace theme = workspace::author_theme;

QString initials(const QString& name) {
    // With Unicode properties on, \s also splits at characters such as the no-break space.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = name.split(space, Qt::SkipEmptyParts);
    QString letters;
    // Only the first two words count: "ada mary lovelace" gives "AM", and a blank name gives an
    // empty string.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        const QString& word = words[i];
        // A character outside the basic plane takes two UTF-16 units, so both are kept; one alone
        // would be half a character.
        letters += word.size() > 1 && word.at(0).isHighSurrogate() ? word.left(2) : word.left(1);
    }
    return letters.toUpper();
}

// Decides whether an address may become a link. A bare domain has no scheme and is refused, as is
// a "mailto:" address.
bool web_address(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

ProfileCard::ProfileCard(const QString& title, const QString& subtitle, const QString& icon_name, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("ProfileWorkspaceCard"));
    // The selector names this frame, so the border and background don't spread to the labels
    // inside it.
    setStyleSheet(QStringLiteral("QFrame#ProfileWorkspaceCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(QLatin1String(theme::SURFACE), QLatin1String(theme::BORDER)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    header = new QHBoxLayout;
    auto* tile = new QLabel;
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #fff0df; border: 1px solid #f2e1cb; border-radius: 10px;"));
    tile->setPixmap(workspace::icon(icon_name, QLatin1String(theme::ACCENT)).pixmap(26, 26));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title);
    heading->setStyleSheet(QStringLiteral("font-family: Lora; font-size: 20px; font-weight: 600; color: %1; border: none;")
                               .arg(QLatin1String(theme::TEXT)));
    auto* sub = new QLabel(subtitle);
    sub->setWordWrap(true);
    sub->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; border: none;").arg(QLatin1String(theme::MUTED)));
    texts->addWidget(heading);
    texts->addWidget(sub);
    header->addLayout(texts, 1);
    layout->addLayout(header);
    body = new QVBoxLayout;
    body->setSpacing(12);
    // The body takes the spare height, which keeps the header at the top when the card is
    // stretched.
    layout->addLayout(body, 1);
}

BrandedBackdrop::BrandedBackdrop(const QImage& asset, bool hero, QWidget* parent)
    : QWidget(parent), asset_(asset), hero_(hero) {}

void BrandedBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps its right and
    // bottom edges inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(area, 12, 12);
    painter.setClipPath(outline);
    painter.fillRect(rect(), QColor("#fcf4e9"));
    if (!asset_.isNull() && width() > 0 && height() > 0) {
        // The hero draws its artwork on the right 65 percent only: at a width of 1000 it covers
        // 650 pixels, starting at x = 350.
        const double drawn = hero_ ? width() * 0.65 : width();
        // The larger ratio makes the artwork cover its area without distortion, and the excess is
        // cropped evenly. A 1300 x 400 asset in a hero of 1000 x 104 has the ratios 0.5 and 0.26;
        // at 0.5 the part used is 1300 x 208, taken from y = 96.
        const double scale = std::max(drawn / asset_.width(), double(height()) / asset_.height());
        const QSizeF part(drawn / scale, height() / scale);
        const QRectF source(QPointF((asset_.width() - part.width()) / 2, (asset_.height() - part.height()) / 2), part);
        painter.setOpacity(hero_ ? 0.4 : 0.7);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(width() - drawn, 0, drawn, height()), asset_, source);
        // Full opacity returns here, or the fade and the border would be drawn faint as well.
        painter.setOpacity(1.0);
    }
    const QColor paper("#fffaf4");
    const auto with_alpha = [&](int alpha) {
        QColor colour = paper;
        colour.setAlpha(alpha);
        return colour;
    };
    QLinearGradient fade = hero_ ? QLinearGradient(rect().topLeft(), rect().topRight())
                                 : QLinearGradient(rect().topLeft(), rect().bottomLeft());
    fade.setColorAt(0.0, paper);
    // In the hero the paper stays nearly opaque over the left 45 percent, under the title, and
    // clears to the right. In the strip it clears within the top 15 percent and thickens again
    // towards the bottom.
    if (hero_) {
        fade.setColorAt(0.45, with_alpha(240));
        fade.setColorAt(1.0, with_alpha(20));
    } else {
        fade.setColorAt(0.15, with_alpha(0));
        fade.setColorAt(1.0, with_alpha(240));
    }
    painter.fillRect(rect(), fade);
    // The clip follows the same outline as the border and would cut off the outer half of its
    // line.
    painter.setClipping(false);
    painter.setPen(QColor(theme::BORDER));
    painter.drawPath(outline);
}

ProfileHero::ProfileHero(const QImage& asset, QWidget* parent) : BrandedBackdrop(asset, true, parent) {
    setMinimumHeight(104);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 18, 24, 18);
    row->setSpacing(18);
    auto* icon = new QLabel;
    icon->setPixmap(workspace::icon(QStringLiteral("profile-person"), QLatin1String(theme::ACCENT)).pixmap(42, 42));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Account"));
    title->setStyleSheet(QStringLiteral("font-family: Lora; font-size: 34px; font-weight: 600; background: transparent;"));
    auto* line = new QLabel(QStringLiteral("Manage how you appear to readers across Evrelle."));
    line->setStyleSheet(QStringLiteral("background: transparent;"));
    texts->addWidget(title);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    phrase = new QLabel(QStringLiteral("Authors inspire\nbrighter worlds."));
    phrase->setStyleSheet(QStringLiteral("font-family: Lora; font-size: 15px; color: #9a714e; background: transparent;"));
    phrase->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(phrase);
    // Hidden until the first resize tells whether there is room for it.
    phrase->setVisible(false);
}

void ProfileHero::resizeEvent(QResizeEvent* event) {
    BrandedBackdrop::resizeEvent(event);
    phrase->setVisible(event->size().width() >= PHRASE_WIDTH);
}

ProfileExcerpt::ProfileExcerpt(int lines, QWidget* parent) : QLabel(parent), lines_(lines) {
    setTextFormat(Qt::PlainText);
    // lay_out puts in the line breaks itself; wrapping by the label could add more lines than the
    // fixed height allows.
    setWordWrap(false);
}

void ProfileExcerpt::set_source(const QString& text) {
    // Line breaks and runs of spaces become single spaces, so a bio of several paragraphs flows as
    // one. The accessible name keeps the whole text even when the label shows a shortened one.
    source_ = text.simplified();
    setAccessibleName(source_);
    lay_out();
}

void ProfileExcerpt::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    lay_out();
    // Lays out once more when control returns to the event loop, in case the contents width has
    // changed by then. With this as context, the call is dropped if the label is destroyed first.
    QTimer::singleShot(0, this, [this] { lay_out(); });
}

void ProfileExcerpt::lay_out() {
    const int available = contentsRect().width();
    // Too narrow to break lines sensibly, so the previous text and height stay.
    if (available < 8) return;
    const QFontMetrics metrics(font());
    QTextLayout layout(source_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        const int start = line.textStart();
        // On the last allowed line, all the remaining text is elided, not just what fits. With two
        // lines and 100 characters, a second line from 40 to 78 leaves some over, so everything
        // from 40 on is shortened to the width and ends in an ellipsis.
        if (int(shown.size()) == lines_ - 1 && start + line.textLength() < source_.size()) {
            shown << metrics.elidedText(source_.mid(start).trimmed(), Qt::ElideRight, available);
            break;
        }
        shown << source_.mid(start, line.textLength()).trimmed();
        if (int(shown.size()) == lines_) break;
    }
    layout.endLayout();
    setText(shown.join(QLatin1Char('\n')));
    // The height follows the lines actually shown, at least one even for empty text: three lines
    // at a spacing of 18 give 58 pixels.
    setFixedHeight(int(std::max<qsizetype>(1, shown.size())) * metrics.lineSpacing() + 4);
}

PreviewWebsite::PreviewWebsite(QWidget* parent) : QLabel(parent) {
    setOpenExternalLinks(true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    hide();
}

void PreviewWebsite::set_address(const QString& address) {
    address_ = address.trimmed();
    setToolTip(address_);
    setAccessibleName(QStringLiteral("Author website: ") + address_);
    setVisible(!address_.isEmpty());
    lay_out();
}

void PreviewWebsite::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    lay_out();
    QTimer::singleShot(0, this, [this] { lay_out(); });
}

void PreviewWebsite::lay_out() {
    QString shown = address_;
    // Only the visible text loses its scheme; the link and the tooltip keep the full address.
    for (const QString& prefix : {QStringLiteral("https://"), QStringLiteral("http://")}) {
        if (shown.startsWith(prefix, Qt::CaseInsensitive)) {
            shown = shown.mid(prefix.size());
            break;
        }
    }
    // Shortened before it is escaped below, so an entity such as &amp; can't be cut in half.
    shown = fontMetrics().elidedText(shown, Qt::ElideRight, std::max(8, contentsRect().width()));
    linked_ = web_address(address_);
    if (linked_) {
        setTextFormat(Qt::RichText);
        // One arg call fills all three places in a single pass, so a percent sequence inside the
        // address isn't taken for a placeholder.
        setText(QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
                    .arg(html_escape(address_), QLatin1String(theme::ACCENT), html_escape(shown)));
    } else {
        // Plain text makes anything that isn't a web address appear as typed, with no link and no
        // markup applied.
        setTextFormat(Qt::PlainText);
        setText(shown);
    }
}

AvatarLabel::AvatarLabel(int size, QWidget* parent) : QLabel(parent), size_(size) {
    setFixedSize(size, size);
    setMargin(4);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    // Half the size as radius makes a circle: a 120 pixel avatar gets a radius of 60 and letters
    // of 30 pixels.
    setStyleSheet(QStringLiteral("background: #f1e4d4; border: 3px solid #fffdfa; border-radius: %1px; font-size: %2px;"
                                 " color: #785738;")
                      .arg(size / 2)
                      .arg(size / 4));
}

void AvatarLabel::show_identity(const QImage& picture, const QString& letters) {
    clear();
    if (!picture.isNull()) {
        // The picture is shown as it comes, neither scaled nor rounded here, so the caller must
        // pass it ready to fit.
        setPixmap(QPixmap::fromImage(picture));
        setAccessibleName(QStringLiteral("Author profile image"));
    } else {
        setText(letters);
        setAccessibleName(QStringLiteral("Author initials: ") + letters);
    }
}

PreviewPortrait::PreviewPortrait(const QImage& asset, QWidget* parent) : QWidget(parent) {
    // The height is the avatar's top at 68 plus its 120 pixels. The strip ends at 130, so the
    // avatar overlaps it by 62 pixels and hangs 58 below it; change these numbers together.
    setFixedHeight(188);
    strip_ = new BrandedBackdrop(asset, false, this);
    avatar = new AvatarLabel(120, this);
}

void PreviewPortrait::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    strip_->setGeometry(0, 0, width(), 130);
    avatar->move((width() - avatar->width()) / 2, 68);
    avatar->raise();
}

PublicProfileFrame::PublicProfileFrame(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PublicProfileFrame"));
    setMaximumWidth(440);
    setStyleSheet(QStringLiteral("QFrame#PublicProfileFrame { background: #fffaf4; border: 1px solid %1; border-radius: 12px; }")
                      .arg(QLatin1String(theme::BORDER)));
}

// Asks for the full maximum width whatever the contents need, while the height still comes from
// them.
QSize PublicProfileFrame::sizeHint() const { return {440, QFrame::sizeHint().height()}; }

}  // namespace evrelle::author_hub

#include "moc_profile_widgets.cpp"
