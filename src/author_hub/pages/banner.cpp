/*
 * Draws the dashboard's welcome area: the author's chosen picture or the packaged one, faded under
 * the greeting, with the latest message beside it. set_account reads the stored path and framing,
 * decodes the picture when needed and asks for a repaint; paintEvent then draws the kept image
 * through draw_banner. The picture is scaled to cover its area, and x and y share out what hangs
 * over. Resizing turns the row into a column when it gets narrow and places the pencil, which
 * opens the editor. A smaller widget shows a named asset cropped to its centre by the same scale
 * rule.
 */
#include "author_hub/pages/banner.h"

#include "author_hub/pages/banner_editor.h"
#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/preferences.h"
#include "common/images/pictures.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/plain_text.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace evrelle::author_hub {

using workspace::plain_label;
using workspace::plain_tooltip;

namespace {

// The same colour as the hero's style sheet background and as the clear end of the fade (239, 227,
// 211); change all three together, or an edge shows where they meet.
constexpr const char* BANNER_GROUND = "#efe3d3";
// A banner file is our own PNG copy of a picture under 40 megapixels.
constexpr qint64 BANNER_FILE_BYTES = 512LL * 1024 * 1024;
// A banner is never drawn wider than a screen: a larger picture is kept reduced, in proportion, so
// that every repaint does not scale tens of megapixels again. The framing depends on proportions only.
constexpr int KEPT_BANNER_WIDTH = 2560;

// A missing member takes its default; a present one that is no number spoils the whole framing.
std::optional<double> clamped_member(const Json& stored, const char* key, double fallback, double low, double high) {
    if (!stored.contains(key)) return fallback;
    const Json& value = stored.at(key);
    if (!value.is_number()) return std::nullopt;
    return std::clamp(value.get<double>(), low, high);
}

// A banner file as it stands now: a picture written again (always through a new file renamed into
// place) gives another text. Empty for no file, which shows the packaged picture.
QString banner_source(const QString& path) {
    if (path.isEmpty()) return {};
    std::error_code failed;
    const std::filesystem::path file(path.toStdU16String());
    // The overloads that take an error code are used so that a missing file gives an empty text
    // instead of an exception.
    const auto size = std::filesystem::file_size(file, failed);
    if (failed) return {};
    const auto written = std::filesystem::last_write_time(file, failed);
    if (failed) return {};
    // Path, size and write time together: any of them changing makes set_account decode the
    // picture again.
    return QStringLiteral("%1|%2|%3").arg(path, QString::number(qulonglong(size)),
                                          QString::number(qlonglong(written.time_since_epoch().count())));
}

}  // namespace

Framing read_framing(const Json& stored) {
    if (!stored.is_object()) return {};
    const Framing defaults;
    // With zoom 5 and x 0.2 stored and no y, the result is zoom 3, x 0.2 and the default y. With
    // zoom stored as a text, all three values fall back to the defaults, x included.
    const std::optional<double> zoom = clamped_member(stored, "zoom", defaults.zoom, 1.0, 3.0);
    const std::optional<double> x = clamped_member(stored, "x", defaults.x, 0.0, 1.0);
    const std::optional<double> y = clamped_member(stored, "y", defaults.y, 0.0, 1.0);
    if (!zoom || !x || !y) return defaults;
    return {*zoom, *x, *y};
}

double cover_scale(const QSizeF& area, const QSize& image, double zoom) {
    // An image without size would divide by zero below; callers get a scale of 0 for it.
    if (image.width() <= 0 || image.height() <= 0) return 0.0;
    // The larger ratio wins, so both sides are filled and one may hang over. An image of 1600 by
    // 800 in an area of 800 by 200 gives 0.5 and 0.25; 0.5 makes it 800 by 400, which leaves 200
    // to spare in height.
    return std::max(area.width() / image.width(), area.height() / image.height()) * zoom;
}

// The scaled picture is drawn whole, overhang included, and no clip is set here: a caller whose
// painter reaches beyond `rect` must set one first.
void draw_banner(QPainter& painter, const QRectF& rect, const QImage& image, const Framing& framing) {
    const QColor ground(BANNER_GROUND);
    painter.fillRect(rect, ground);
    if (image.isNull()) return;
    const double scale = cover_scale(rect.size(), image.size(), framing.zoom);
    const QSizeF scaled(image.width() * scale, image.height() * scale);
    // x and y say what share of the overhang falls before the left and top edges. With 800 by 400
    // in an area of 800 by 200 and y 0.5, the top lies 100 above the area; x has no effect, as
    // nothing hangs over sideways. Shares from 0 to 1 and a zoom of at least 1 leave no gap at an
    // edge.
    const QPointF corner(rect.left() - framing.x * (scaled.width() - rect.width()),
                         rect.top() - framing.y * (scaled.height() - rect.height()));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(corner, scaled), image);
    // The left 38% is solid ground, which keeps the greeting readable over any picture; the fade
    // ends at 88%. In an area 1000 wide the picture starts to show at 380 and is clear from 880.
    QLinearGradient fade(rect.topLeft(), rect.topRight());
    fade.setColorAt(0.0, ground);
    fade.setColorAt(0.38, ground);
    // The ground colour with alpha 0 rather than plain transparent, so that the fade changes in
    // opacity and not in tint.
    fade.setColorAt(0.88, QColor(239, 227, 211, 0));
    fade.setColorAt(1.0, QColor(239, 227, 211, 0));
    painter.fillRect(rect, fade);
    painter.restore();
}

QImage read_banner_file(const QString& path) {
    // The null image returned here makes draw_banner stop after the plain ground.
    if (path.isEmpty()) return {};
    const pictures::FileRules rules{BANNER_FILE_BYTES, {"png", "jpeg", "webp"}, 0};
    return pictures::decode_file(path, rules).image;
}

QImage pencil_picture() {
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The points below lie on a grid of 20 by 20, doubled to fill the 40 pixel picture. The icon
    // is shown at 18, so there are pixels to spare on dense screens.
    painter.scale(2, 2);
    painter.setPen(QPen(QColor("#785738"), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF outline[] = {{4, 12}, {12, 4}, {16, 8}, {8, 16}, {3, 17}};
    painter.drawPolygon(outline, int(std::size(outline)));
    painter.drawLine(QPointF(10, 6), QPointF(14, 10));
    return picture;
}

// The hub is kept by reference and its callbacks are looked up at each click, so it must outlive
// this panel.
EvrelleMessages::EvrelleMessages(HubHost& hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName(QStringLiteral("DashboardMessages"));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#DashboardMessages { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(QLatin1String(PANEL), QLatin1String(BORDER)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(7);
    auto* header = new QHBoxLayout;
    heading = plain_label(QStringLiteral("From Evrelle"), this);
    heading->setObjectName(QStringLiteral("SectionTitle"));
    header->addWidget(heading, 1);
    view_all = new QPushButton(QStringLiteral("View all →"), this);
    view_all->setObjectName(QStringLiteral("SecondaryButton"));
    header->addWidget(view_all);
    layout->addLayout(header);
    title = plain_label(QStringLiteral("No new Evrelle updates."), this);
    title->setObjectName(QStringLiteral("MessageTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    preview = plain_label(QString(), this);
    preview->setWordWrap(true);
    layout->addWidget(preview);
    auto* footer = new QHBoxLayout;
    date = plain_label(QString(), this);
    footer->addWidget(date, 1);
    read_update = new QPushButton(QStringLiteral("Read update →"), this);
    read_update->setObjectName(QStringLiteral("SecondaryButton"));
    footer->addWidget(read_update);
    layout->addLayout(footer);
    connect(view_all, &QPushButton::clicked, this, shell::guarded(QStringLiteral("From Evrelle"), [this] {
                if (hub_.callbacks().open_dashboard_message_history) hub_.callbacks().open_dashboard_message_history();
            }));
    connect(read_update, &QPushButton::clicked, this, shell::guarded(QStringLiteral("From Evrelle"), [this] {
                // Checked again at the click, since the callback may have been taken away after
                // the button was last shown.
                if (!current_ || !hub_.callbacks().open_dashboard_message) return;
                hub_.callbacks().open_dashboard_message(Json{{"message_id", current_->message_id.toStdString()},
                                                             {"title", current_->title.toStdString()},
                                                             {"preview", current_->preview.toStdString()},
                                                             {"date", current_->date.toStdString()}});
            }));
    // Comes last because it writes to the labels and buttons made above; it puts the panel in its
    // empty state.
    set_messages({});
}

void EvrelleMessages::set_messages(std::vector<DashboardMessage> messages) {
    // Dates are compared as text, so the newest comes first only where text order is time order,
    // as with dates written year first. Messages with equal dates keep the order they were given
    // in, and the first of them is shown.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const DashboardMessage& a, const DashboardMessage& b) { return a.date > b.date; });
    current_.reset();
    if (!messages.empty()) current_ = messages.front();
    title->setText(current_ ? current_->title : QStringLiteral("No new Evrelle updates."));
    preview->setText(current_ ? current_->preview : QString());
    // An empty label is hidden, so it takes no line and no spacing in the layout.
    preview->setVisible(!preview->text().isEmpty());
    date->setText(current_ ? current_->date : QString());
    date->setVisible(!date->text().isEmpty());
    // Button visibility is settled here and not when callbacks change: a callback installed later
    // shows its button at the next set_messages.
    read_update->setVisible(current_ && bool(hub_.callbacks().open_dashboard_message));
    view_all->setVisible(bool(hub_.callbacks().open_dashboard_message_history));
}

DashboardHero::DashboardHero(HubHost& hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName(QStringLiteral("DashboardHero"));
    setAttribute(Qt::WA_StyledBackground, true);
    setMinimumWidth(240);
    setStyleSheet(QStringLiteral(
        "#DashboardHero { background: #efe3d3; border: 1px solid #e7d8c5; border-radius: 16px; }"
        "#DashboardHero QLabel { background: transparent; border: none; }"
        "#HeroEyebrow { font-size: 11px; font-weight: 700; color: #bd602d; }"
        "#HeroTitle { font-size: 38px; font-weight: 700; color: #372b21; }"
        "#HeroSubtitle { font-size: 15px; color: #79644e; }"
        "#EditWelcomeImage { background: #fffaf3; color: #785738; border: 1px solid #d8c6af; border-radius: 15px;"
        " padding: 0px; min-width: 0px; min-height: 0px; }"
        "#EditWelcomeImage:hover { background: #f3e5d2; }"));

    row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    // The right margin of 52 keeps the row clear of the pencil, which stands outside the layout
    // and takes 30 pixels plus a gap of 12 at that edge.
    row->setContentsMargins(24, 22, 52, 38);
    row->setSpacing(32);
    auto* text = new QVBoxLayout;
    text->setSpacing(10);
    auto* eyebrow = plain_label(QStringLiteral("AUTHOR DASHBOARD"), this);
    eyebrow->setObjectName(QStringLiteral("HeroEyebrow"));
    text->addWidget(eyebrow);
    title = plain_label(QStringLiteral("Welcome back"), this);
    title->setObjectName(QStringLiteral("HeroTitle"));
    // A long name in a narrow window goes to a second line rather than being cut.
    title->setWordWrap(true);
    text->addWidget(title);
    auto* subtitle = plain_label(
        QStringLiteral("Your stories matter. Here's what's happening with your books, readers, and publishing progress."), this);
    subtitle->setObjectName(QStringLiteral("HeroSubtitle"));
    subtitle->setWordWrap(true);
    text->addWidget(subtitle);
    personalize = new QPushButton(QStringLiteral("Set your author name"), this);
    personalize->setObjectName(QStringLiteral("SecondaryButton"));
    // Hidden once the author has a name, without the greeting moving.
    QSizePolicy kept = personalize->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    personalize->setSizePolicy(kept);
    text->addWidget(personalize, 0, Qt::AlignLeft);
    row->addLayout(text, 3);

    messages = new EvrelleMessages(hub, this);
    // Replaces the style sheet the panel set in its own constructor: over the banner it becomes a
    // slightly see-through card.
    messages->setStyleSheet(QStringLiteral(
        "#DashboardMessages { background: rgba(255, 250, 243, 225); border: 1px solid rgba(214, 194, 169, 180);"
        " border-radius: 10px; }"
        "#DashboardMessages QLabel { background: transparent; border: none; color: #79644e; font-size: 13px; }"
        "#DashboardMessages #SectionTitle { font-weight: 600; color: #785738; }"));
    messages->layout()->setSpacing(5);
    messages->setMaximumWidth(320);
    // The panel's preferred width is ignored, so a long message does not widen the hero; the 3 to
    // 1 stretch and the limit of 320 decide.
    messages->setSizePolicy(QSizePolicy::Ignored, messages->sizePolicy().verticalPolicy());
    row->addWidget(messages, 1, Qt::AlignVCenter);

    pencil = new QToolButton(this);
    pencil->setObjectName(QStringLiteral("EditWelcomeImage"));
    pencil->setFixedSize(30, 30);
    pencil->setIcon(QIcon(QPixmap::fromImage(pencil_picture())));
    pencil->setIconSize(QSize(18, 18));
    workspace::set_plain_tooltip(pencil, QStringLiteral("Edit welcome banner image"));
    pencil->setAccessibleName(QStringLiteral("Edit welcome banner image"));
    pencil->setCursor(Qt::PointingHandCursor);
    connect(pencil, &QToolButton::clicked, this, shell::guarded(QStringLiteral("Welcome banner"), this, &DashboardHero::edit));
    connect(personalize, &QPushButton::clicked, this,
            shell::guarded(QStringLiteral("Set your author name"), [this] { hub_.settings_page().edit_profile(); }));
    // Gives the hero a picture and a framing from an empty account, so it can be painted before a
    // real one is set.
    set_account(Json::object());
}

void DashboardHero::set_account(const Json& account) {
    const Json stored = to_sorted(preferences::load(account));
    const QString path = json_text(stored, "heroBanner");
    // An unchanged file gives the same text, and the decoded picture is kept. Without a chosen
    // path the text is empty, so the packaged picture is asked for on each call.
    const QString source = banner_source(path);
    // An empty source with a chosen path is a file that is gone: decoded again, to nothing.
    if (!shown_ || source != shown_source_ || source.isEmpty()) {
        // A chosen banner that cannot be read shows no picture rather than the packaged one.
        QImage image = path.isEmpty() ? hub_.dashboard_asset(QStringLiteral("hero_banner")) : read_banner_file(path);
        // A picture of 5120 by 2000 is kept as 2560 by 1000; smaller ones are not enlarged.
        if (image.width() > KEPT_BANNER_WIDTH) image = image.scaledToWidth(KEPT_BANNER_WIDTH, Qt::SmoothTransformation);
        art.image = image;
        shown_source_ = source;
        shown_ = true;
    }
    // Read on every call, outside the branch above, so that a new framing of the same file takes
    // effect without decoding it again.
    framing = read_framing(json_member(stored, "heroBannerFraming", null_json()));
    update();
}

void DashboardHero::edit() {
    // The editor lives on this call's stack and is destroyed as soon as run returns.
    BannerEditor editor(*this, hub_);
    hub_.prompts().run(editor);
}

void DashboardHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Overriding paintEvent drops the style sheet's own painting, so the background and border are
    // drawn here. With no picture they are all that shows.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (art.image.isNull()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 16, 16);
    // The radius of 16 repeats the style sheet's border radius, so the picture follows the same
    // corners; the clip also cuts off the overhang that draw_banner paints.
    painter.setClipPath(clip);
    draw_banner(painter, QRectF(rect()), art.image, framing);
}

void DashboardHero::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    row->setDirection(width() >= ROW_WIDTH ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The pencil is in no layout, so each new size has to place it: in a hero of 800 by 300 it
    // goes to 758, 260. Raising it keeps it clickable above the message panel.
    pencil->move(width() - pencil->width() - 12, height() - pencil->height() - 10);
    pencil->raise();
}

DashboardImageWidget::DashboardImageWidget(HubHost& hub, const QString& name, QWidget* parent, const QColor& fallback)
    : QWidget(parent), image(hub.dashboard_asset(name)), fallback(fallback) {
    setMinimumWidth(0);
    // The width comes from the layout alone, whatever the size of the picture.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
}

void DashboardImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    // Painted first, so the colour shows when the asset is missing and through its transparent
    // parts.
    painter.fillRect(rect(), fallback);
    // An empty image or widget would make the scale 0 and the divisions below meaningless.
    if (image.isNull() || width() <= 0 || height() <= 0) return;
    const double scale = cover_scale(QSizeF(size()), image.size(), 1.0);
    const QSizeF source(width() / scale, height() / scale);
    // Here the crop is measured in image pixels, where draw_banner moves the whole picture
    // instead. A widget of 200 by 100 with an image of 400 by 400 has scale 0.5, so it takes 400
    // by 200 starting at 0, 100: the middle band.
    const QRectF crop(QPointF((image.width() - source.width()) / 2, (image.height() - source.height()) / 2), source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(rect()), image, crop);
}

}  // namespace evrelle::author_hub

#include "moc_banner.cpp"
