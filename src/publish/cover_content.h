#pragma once
// The Cover step's presentation: the preview that paints a placeholder until it has a picture, the
// stage that sizes it, the two cards, and the texts the step derives from a checked cover.
#include "common/json.h"
#include "publish/publish_look.h"
#include "publish/step_base.h"

#include <QFrame>
#include <QLabel>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <optional>

class QComboBox;
class QPushButton;

namespace evrelle::publish {

// The front cover as readers see it: the picture scaled to fit, or a painted placeholder.
class CoverPreview : public QLabel {
public:
    explicit CoverPreview(QWidget* parent = nullptr);
    void set_cover(const QPixmap& pixmap);
    bool has_cover() const { return !cover_.isNull(); }
    // What casts the shadow: the picture where it stands, or the whole placeholder.
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the picture stands, scaled to fit.
    QRect cover_target() const;
    void fit_cover();

    QPixmap cover_;
    QPixmap fitted_;
};

// The box around the preview: at every resize the preview takes w × (w × 3 / 2) with w the stage's
// width less 24, held between 120 and 300, and the stage the preview's height plus 24.
class CoverStage : public QFrame {
public:
    explicit CoverStage(CoverPreview* preview, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {304, 444}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CoverPreview* preview_;
    ShadowPicture shadow_;
};

// The preview card beside the details card (40 : 60), the details under it below 900 px.
class CoverContent : public ColumnsContent {
public:
    CoverContent(CoverPreview* preview, QPushButton* choose, QLabel* file_label, QLabel* details, QLabel* cover_help,
                 QCheckBox* rights, QLabel* ai_label, QComboBox* ai_cover, QCheckBox* safety, QLabel* validation);
};

// The help's rich text: the sentence linking to the cover-design service of `config`'s
// `coverHelpUrl` (only an http or https address with a host; the sentence is left out without
// one), then the preparation's limits. Every outside text escaped.
QString cover_help_html(const Json& config);

// The guidance for an accepted cover, lines joined by line breaks.
QString cover_guidance(int width, int height, const QString& format);
// "PNG" for a ".png" name, else "JPEG"; nothing for a name that is neither JPEG nor PNG.
std::optional<QString> cover_format(const QString& file_name);

}  // namespace evrelle::publish
