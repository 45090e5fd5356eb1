#include "author_hub/pages/banner.h"

#include "author_hub/pages/banner_editor.h"
#include "author_hub/pages/hub_host.h"
#include "author_hub/preferences.h"
#include "common/images/pictures.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace evrelle::author_hub {

namespace {

constexpr const char* BANNER_GROUND = "#efe3d3";
constexpr int HERO_HEIGHT = 180;
// A banner file is our own PNG copy of a picture under 40 megapixels.
constexpr qint64 BANNER_FILE_BYTES = 512LL * 1024 * 1024;
// A banner is never drawn wider than a screen: a larger picture is kept reduced, in proportion, so
// that every repaint does not scale tens of megapixels again. The framing depends on proportions only.
constexpr int KEPT_BANNER_WIDTH = 2560;

double clamped_member(const Json& stored, const char* key, double fallback, double low, double high) {
    const Json& value = json_member(stored, key, null_json());
    if (!value.is_number()) return fallback;
    return std::clamp(value.get<double>(), low, high);
}

// A banner file as it stands now: a picture written again (always through a new file renamed into
// place) gives another text. Empty for no file, which shows the packaged picture.
QString banner_source(const QString& path) {
    if (path.isEmpty()) return {};
    std::error_code failed;
    const std::filesystem::path file(path.toStdU16String());
    const auto size = std::filesystem::file_size(file, failed);
    if (failed) return {};
    const auto written = std::filesystem::last_write_time(file, failed);
    if (failed) return {};
    return QStringLiteral("%1|%2|%3").arg(path, QString::number(qulonglong(size)),
                                          QString::number(qlonglong(written.time_since_epoch().count())));
}

}  // namespace

Framing read_framing(const Json& stored) {
    if (!stored.is_object()) return {};
    const Framing defaults;
    return {clamped_member(stored, "zoom", defaults.zoom, 1.0, 3.0), clamped_member(stored, "x", defaults.x, 0.0, 1.0),
            clamped_member(stored, "y", defaults.y, 0.0, 1.0)};
}

double cover_scale(const QSizeF& area, const QSize& image, double zoom) {
    if (image.width() <= 0 || image.height() <= 0) return 0.0;
    return std::max(area.width() / image.width(), area.height() / image.height()) * zoom;
}

void draw_banner(QPainter& painter, const QRectF& rect, const QImage& image, const Framing& framing) {
    const QColor ground(BANNER_GROUND);
    painter.fillRect(rect, ground);
    if (image.isNull()) return;
    const double scale = cover_scale(rect.size(), image.size(), framing.zoom);
    const QSizeF scaled(image.width() * scale, image.height() * scale);
    const QPointF corner(rect.left() - framing.x * (scaled.width() - rect.width()),
                         rect.top() - framing.y * (scaled.height() - rect.height()));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(corner, scaled), image);
    QLinearGradient fade(rect.topLeft(), rect.topRight());
    fade.setColorAt(0.0, ground);
    fade.setColorAt(0.38, ground);
    fade.setColorAt(0.88, QColor(239, 227, 211, 0));
    fade.setColorAt(1.0, QColor(239, 227, 211, 0));
    painter.fillRect(rect, fade);
    painter.restore();
}

QImage read_banner_file(const QString& path) {
    if (path.isEmpty()) return {};
    const pictures::FileRules rules{BANNER_FILE_BYTES, {"png", "jpeg", "webp"}, 0};
    return pictures::decode_file(path, rules).image;
}

DashboardHero::DashboardHero(HubHost& hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName(QStringLiteral("DashboardHero"));
    setFixedHeight(HERO_HEIGHT);
    setMinimumWidth(240);
    pencil = new QToolButton(this);
    pencil->setText(QStringLiteral("✎"));
    pencil->setToolTip(QStringLiteral("Edit welcome banner image"));
    pencil->setAccessibleName(QStringLiteral("Edit welcome banner image"));
    pencil->setCursor(Qt::PointingHandCursor);
    pencil->setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(255, 253, 250, 220); color: #44382e; border: 1px solid #e1d8d0;"
        " border-radius: 15px; font-size: 15px; min-width: 30px; min-height: 30px; }"
        "QToolButton:hover { background: #f2e9de; } QToolButton:focus { border: 1px solid #b9511c; }"));
    connect(pencil, &QToolButton::clicked, this, shell::guarded(QStringLiteral("Welcome banner"), this, &DashboardHero::edit));
    set_account(Json::object());
}

void DashboardHero::set_account(const Json& account) {
    const Json stored = to_sorted(preferences::load(account));
    const QString path = json_text(stored, "heroBanner");
    const QString source = banner_source(path);
    if (!shown_ || source != shown_source_) {
        QImage image = read_banner_file(path);
        if (image.isNull()) image = hub_.dashboard_asset(QStringLiteral("hero_banner"));
        if (image.width() > KEPT_BANNER_WIDTH) image = image.scaledToWidth(KEPT_BANNER_WIDTH, Qt::SmoothTransformation);
        art.image = image;
        shown_source_ = source;
        shown_ = true;
    }
    framing = read_framing(json_member(stored, "heroBannerFraming", null_json()));
    update();
}

void DashboardHero::edit() {
    BannerEditor editor(*this, hub_);
    hub_.prompts().run(editor);
}

void DashboardHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 16, 16);
    painter.setClipPath(clip);
    draw_banner(painter, QRectF(rect()), art.image, framing);
}

void DashboardHero::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pencil->move(width() - pencil->sizeHint().width() - 14, 14);
}

DashboardImageWidget::DashboardImageWidget(HubHost& hub, const QString& name, QWidget* parent)
    : QWidget(parent), image(hub.dashboard_asset(name)) {}

void DashboardImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor("#eee3d3"));
    if (image.isNull()) return;
    const double scale = cover_scale(QSizeF(size()), image.size(), 1.0);
    const QSizeF source(width() / scale, height() / scale);
    const QRectF crop(QPointF((image.width() - source.width()) / 2, (image.height() - source.height()) / 2), source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(rect()), image, crop);
}

}  // namespace evrelle::author_hub

#include "moc_banner.cpp"
