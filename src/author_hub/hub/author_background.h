#pragma once
// The hub's page stack: the fixed author backdrop painted behind every page, and pages made
// transparent where they would hide it.

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QStackedWidget>

namespace evrelle::author_hub {

// Where an image of `image` device-independent pixels is drawn to sit centred over `area`:
// halves rounded to the nearest pixel, ties to the even one, so overflow is cropped evenly.
QPoint centred_offset(QSizeF area, QSizeF image);

class AuthorPageStack : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr const char* BACKDROP = "evrelle_author_background";
    static constexpr const char* BACKGROUND_COLOUR = "#f5f0e8";

    // `backdrop` replaces the dashboard asset (tests); a null image paints the plain colour.
    explicit AuthorPageStack(QWidget* parent = nullptr);
    AuthorPageStack(QImage backdrop, QWidget* parent);

    const QImage& backdrop() const { return backdrop_; }
    // The cover-scaled copy last drawn (null before the first paint).
    const QPixmap& scaled() const { return scaled_; }
    // How many times the backdrop was scaled.
    int scalings() const { return scalings_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void prepare(int index);

    QImage backdrop_;
    QPixmap scaled_;
    QSize scaled_for_;
    qreal scaled_ratio_ = 0;
    int scalings_ = 0;
};

}  // namespace evrelle::author_hub
