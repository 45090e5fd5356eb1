#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace evrelle::workspace {

// The painted panel behind the command rows: a warm fill, the etched artwork at low opacity, a
// veil and three ribbons with two hairlines, in a dark or light variant that follows the
// palette's window colour. Without the artwork it paints everything else.
class ToolbarBackdrop : public QWidget {
public:
    explicit ToolbarBackdrop(const QString& artwork_path, QWidget* parent = nullptr);

    // Dark when the HSL lightness (0 to 255) of the palette's window colour is below 110.
    bool dark() const;
    bool has_artwork() const { return !artwork_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap artwork_;
    // The artwork scaled to the panel's last size; scaling it at every paint would cost more than
    // the rest of the painting.
    QPixmap scaled_;
};

}  // namespace evrelle::workspace
