#pragma once

#include "author_hub/records.h"
#include "common/json.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class QRectF;
class QToolButton;

namespace evrelle::author_hub {

class HubHost;

// How an image is framed in a banner: enlargement beyond the smallest covering scale (1 to 3), and
// which part of the horizontal and vertical overflow shows (0 the left or top edge, 1 the right or
// bottom edge).
struct Framing {
    double zoom = 1.0;
    double x = 1.0;
    double y = 0.5;
    bool operator==(const Framing&) const = default;
};

// The stored `heroBannerFraming` clamped to its ranges; missing members take the default's, an
// unreadable value the whole default.
Framing read_framing(const Json& stored);

// The scale at which `image` covers `area`, times the zoom.
double cover_scale(const QSizeF& area, const QSize& image, double zoom);

// Paints one banner: the plain banner colour, the framed image over it and the fade that keeps
// the left part plain under the greeting.
void draw_banner(QPainter& painter, const QRectF& rect, const QImage& image, const Framing& framing);

// The artwork a banner shows.
struct BannerArt {
    QImage image;
};

// The Dashboard's box of news from Evrelle: the newest message, with links to it and to the
// history when the hub offers them.
class EvrelleMessages : public QWidget {
    Q_OBJECT
public:
    explicit EvrelleMessages(HubHost& hub, QWidget* parent = nullptr);

    // Shows the newest message by date text (equal dates keep their order), or none.
    void set_messages(std::vector<DashboardMessage> messages);
    const std::optional<DashboardMessage>& current() const { return current_; }

    QLabel* heading = nullptr;
    QLabel* title = nullptr;
    QLabel* preview = nullptr;
    QLabel* date = nullptr;
    QPushButton* view_all = nullptr;
    QPushButton* read_update = nullptr;

private:
    HubHost& hub_;
    std::optional<DashboardMessage> current_;
};

// The Dashboard's welcome banner: the greeting and the message box over the account's chosen image
// (else the packaged "hero_banner") in its stored framing, with a pencil that opens the banner editor.
class DashboardHero : public QWidget {
    Q_OBJECT
public:
    // Below this width the message box goes under the greeting.
    static constexpr int ROW_WIDTH = 900;

    explicit DashboardHero(HubHost& hub, QWidget* parent = nullptr);

    // Loads the account's chosen banner (or the packaged one when none is chosen) and its framing.
    void set_account(const Json& account);
    // Runs the banner editor modally.
    void edit();

    Framing framing;
    BannerArt art;
    QLabel* title = nullptr;
    QPushButton* personalize = nullptr;
    EvrelleMessages* messages = nullptr;
    QToolButton* pencil = nullptr;
    QBoxLayout* row = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HubHost& hub_;
    // Which picture `art` was decoded from (the file's path, size and times; empty for the
    // packaged one): every reload of the hub hands the account on again, and decoding the picture
    // each time would cost a visible pause.
    QString shown_source_;
    bool shown_ = false;
};

// A packaged artwork centre-cropped over the fallback colour; `image` may be replaced.
class DashboardImageWidget : public QWidget {
    Q_OBJECT
public:
    DashboardImageWidget(HubHost& hub, const QString& name, QWidget* parent = nullptr,
                         const QColor& fallback = QColor(0xee, 0xe3, 0xd3));

    QImage image;
    QColor fallback;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The picture a banner file holds; null when the file is missing or not a picture we read.
QImage read_banner_file(const QString& path);

// The banner's edit pencil: drawn at twice its size on a transparent 40 x 40 picture.
QImage pencil_picture();

}  // namespace evrelle::author_hub
