/*
 * Lets the user frame the welcome banner image by dragging a preview or moving sliders, then
 * stores the framing for the account. The working framing lives in the preview: a drag changes it
 * and calls `changed`, which copies it to the sliders, while a slider move goes the other way
 * through adjust(). A new or default image is handed to the hero at once, and the preview paints
 * the hero's image. The framing reaches the account only through save_position().
 */
#include "author_hub/pages/banner_editor.h"

#include "author_hub/pages/hub_host.h"
#include "author_hub/pages/hub_settings.h"
#include "author_hub/preferences.h"
#include "common/error.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace evrelle::author_hub {

namespace {

// Overflow below this cannot be dragged: the image fills the preview in that direction.
constexpr double MOVABLE_OVERFLOW = 0.01;

// Rounds instead of cutting off: 0.29 * 100.0 comes out just under 29, and a plain conversion
// would give 28.
int percent(double value) { return int(std::nearbyint(value * 100.0)); }

}  // namespace

// Starts from a copy of the hero's framing, so changes here leave the hero alone. The hero itself
// is held by reference and must outlive the preview.
BannerPreview::BannerPreview(DashboardHero& hero, QWidget* parent) : QWidget(parent), hero(hero), framing(hero.framing) {
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(QStringLiteral("Welcome banner preview"));
}

// Reads the hero's image at paint time, so after a change of image an update() is enough.
void BannerPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw_banner(painter, QRectF(rect()), hero.art.image, framing);
}

// A set anchor means a drag is under way. Other buttons leave it empty, and mouseMoveEvent() then
// ignores their moves.
void BannerPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    anchor = event->position();
    setCursor(Qt::ClosedHandCursor);
}

// Turns pixels dragged into a share of the overflow. A 2000 x 1000 image in a 580 x 200 preview at
// zoom 1 is drawn 580 x 290, leaving no horizontal and 90 px vertical overflow; dragging 9 px down
// takes y from 0.5 to 0.4, so the picture follows the pointer.
void BannerPreview::mouseMoveEvent(QMouseEvent* event) {
    const QImage& image = hero.art.image;
    if (!anchor || image.isNull()) return;
    const QPointF step = event->position() - *anchor;
    // Each step is measured from the last position, so once an edge is reached, turning back moves
    // the image immediately.
    anchor = event->position();
    const double scale = cover_scale(QSizeF(size()), image.size(), framing.zoom);
    const double dx = image.width() * scale - width();
    const double dy = image.height() * scale - height();
    // The test also keeps a zero overflow out of the division; in that direction the framing stays
    // as it was.
    if (dx > MOVABLE_OVERFLOW) framing.x = std::clamp(framing.x - step.x() / dx, 0.0, 1.0);
    if (dy > MOVABLE_OVERFLOW) framing.y = std::clamp(framing.y - step.y() / dy, 0.0, 1.0);
    update();
    if (changed) changed();
}

void BannerPreview::mouseReleaseEvent(QMouseEvent*) {
    anchor.reset();
    setCursor(Qt::OpenHandCursor);
}

// A 1160 x 300 banner gives 150, and a 580 x 400 one is held to 220. A banner of zero width counts
// as 1 px wide to avoid dividing by zero.
int preview_height(const QSize& banner) {
    const int width = banner.width() == 0 ? 1 : banner.width();
    const double height = std::nearbyint(580.0 * banner.height() / width);
    return int(std::clamp(height, 100.0, 220.0));
}

BannerEditor::BannerEditor(DashboardHero& hero, HubHost& hub) : QDialog(&hero), hero_(hero), hub_(hub) {
    setWindowTitle(QStringLiteral("Welcome banner image"));
    resize(640, 460);
    workspace::author_theme::apply_workflow_theme(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);

    auto* help = new QLabel(QStringLiteral(
        "Upload artwork or a favorite photo, then drag the preview to choose what shows. Use Zoom to make it larger "
        "and the position sliders for precise adjustments. PNG, JPEG, and WebP images under 40 megapixels are "
        "supported."));
    help->setWordWrap(true);
    workspace::author_theme::style_help(help);
    layout->addWidget(help);

    preview = new BannerPreview(hero, this);
    preview->setMinimumWidth(480);
    preview->setFixedHeight(preview_height(hero.size()));
    preview->changed = [this] { sync_sliders(); };
    layout->addWidget(preview);

    // Slider values are hundredths of the framing's, so zoom 100 to 300 means 1.0 to 3.0. The row
    // order must match the order in which adjust() and sync_sliders() use `sliders`.
    const std::array<std::tuple<QString, int, int>, 3> rows{{{QStringLiteral("Zoom"), 100, 300},
                                                             {QStringLiteral("Horizontal position"), 0, 100},
                                                             {QStringLiteral("Vertical position"), 0, 100}}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [caption, low, high] = rows[i];
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(caption);
        label->setMinimumWidth(140);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(low, high);
        slider->setAccessibleName(caption);
        label->setBuddy(slider);
        row->addWidget(label);
        row->addWidget(slider, 1);
        layout->addLayout(row);
        sliders[i] = slider;
    }
    sync_sliders();
    // Connected only after all three sliders exist: setRange() can already change a value, and
    // adjust() reads every slider.
    for (QSlider* slider : sliders) connect(slider, &QSlider::valueChanged, this, [this] { adjust(); });

    auto* actions = new QHBoxLayout;
    const auto action = [&](const QString& text, void (BannerEditor::*step)()) {
        auto* button = new QPushButton(text);
        button->setObjectName(QStringLiteral("SecondaryButton"));
        connect(button, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Welcome banner"), this, step));
        actions->addWidget(button);
    };
    action(QStringLiteral("Upload image…"), &BannerEditor::upload_image);
    action(QStringLiteral("Reset position"), &BannerEditor::reset_position);
    action(QStringLiteral("Default image"), &BannerEditor::default_image);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("SecondaryButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* save = new QPushButton(QStringLiteral("Save position"));
    save->setObjectName(QStringLiteral("PrimaryButton"));
    save->setProperty("primary", true);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, shell::guarded(QStringLiteral("Welcome banner"), this, &BannerEditor::save_position));
    footer->addWidget(close);
    footer->addWidget(save);
    layout->addLayout(footer);
}

// Takes all three values at once, so moving one slider also rounds the others to whole percents:
// an x dragged to 0.337 becomes 0.34.
void BannerEditor::adjust() {
    preview->framing = {sliders[0]->value() / 100.0, sliders[1]->value() / 100.0, sliders[2]->value() / 100.0};
    preview->update();
}

void BannerEditor::sync_sliders() {
    const std::array<double, 3> values{preview->framing.zoom, preview->framing.x, preview->framing.y};
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        // With signals on, setValue() would run adjust(), which would overwrite the finer dragged
        // framing with rounded values and with sliders not yet updated.
        const QSignalBlocker quiet(sliders[i]);
        sliders[i]->setValue(percent(values[i]));
    }
}

// The default framing shows the image unenlarged, from its right edge and vertically centred. The
// account keeps its stored framing until save_position().
void BannerEditor::reset_position() {
    preview->framing = Framing{};
    sync_sliders();
    preview->update();
}

// Only the hero takes the account again; the preview keeps its working framing, so an unsaved
// position carries over to the new image.
void BannerEditor::upload_image() {
    HubSettings& settings = hub_.settings_page();
    settings.choose_image(QStringLiteral("heroBanner"));
    hero_.set_account(settings.account);
    preview->update();
}

void BannerEditor::default_image() {
    HubSettings& settings = hub_.settings_page();
    settings.reset_image(QStringLiteral("heroBanner"));
    hero_.set_account(settings.account);
    reset_position();
}

// On an Error the dialog stays open with the framing intact. On success the hero is given the
// account again to pick up the stored framing before the dialog closes.
void BannerEditor::save_position() {
    const Json& account = hub_.settings_page().account;
    OrderedJson stored = OrderedJson::object();
    stored["zoom"] = preview->framing.zoom;
    stored["x"] = preview->framing.x;
    stored["y"] = preview->framing.y;
    OrderedJson changes = OrderedJson::object();
    changes["heroBannerFraming"] = stored;
    try {
        preferences::save(account, changes);
    } catch (const Error& error) {
        hub_.prompts().message(this, {QMessageBox::Warning, QStringLiteral("Welcome banner"), error.message()});
        return;
    }
    hero_.set_account(account);
    accept();
}

}  // namespace evrelle::author_hub

#include "moc_banner_editor.cpp"
