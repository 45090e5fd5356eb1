#pragma once

#include "author_hub/pages/banner.h"

#include <QDialog>
#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QSlider;

namespace evrelle::author_hub {

class HubHost;

// A draggable preview of a banner with a working framing of its own.
class BannerPreview : public QWidget {
    Q_OBJECT
public:
    explicit BannerPreview(DashboardHero& hero, QWidget* parent = nullptr);

    DashboardHero& hero;
    Framing framing;
    std::optional<QPointF> anchor;
    std::function<void()> changed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The preview's fixed height: about the banner's proportions at 580 px wide, 100 to 220 px.
int preview_height(const QSize& banner);

// The welcome banner editor: drag and zoom the image, upload another, and save the framing for
// the account of the Settings page.
class BannerEditor : public QDialog {
    Q_OBJECT
public:
    BannerEditor(DashboardHero& hero, HubHost& hub);

    BannerPreview* preview = nullptr;
    std::array<QSlider*, 3> sliders{};  // zoom, horizontal, vertical

    void adjust();
    void sync_sliders();
    void reset_position();
    void upload_image();
    void default_image();
    void save_position();

private:
    DashboardHero& hero_;
    HubHost& hub_;
};

}  // namespace evrelle::author_hub
