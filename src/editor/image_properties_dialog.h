#pragma once

#include "editor/core/image_commands.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;

namespace evrelle::editor {

// The modal "Image Properties" dialog: the displayed width and height in inches, kept in ratio
// while the lock is on, and the alternative text.
class ImagePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    // Sizes the records accept, in inches (1 to 32760 twips, no smaller than a field can show).
    static constexpr double MIN_INCHES = 0.05;
    static constexpr double MAX_INCHES = 22.75;

    ImagePropertiesDialog(const ImageProperties& start, QWidget* parent = nullptr);

    // The new displayed size in pixels; none when the author left both fields as they opened,
    // so that OK alone never resizes the picture to the fields' rounding.
    std::optional<QSizeF> new_size() const;
    QString alt_text() const;

    QDoubleSpinBox* width_field() const { return width_; }
    QDoubleSpinBox* height_field() const { return height_; }
    QCheckBox* lock() const { return lock_; }
    QLineEdit* alt_field() const { return alt_; }

private:
    void follow(QDoubleSpinBox* changed, QDoubleSpinBox* other, double factor);

    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QLineEdit* alt_ = nullptr;
    double start_width_ = 0;   // the fields' values when the dialog opened
    double start_height_ = 0;
    double ratio_ = 1;         // height over width, in pixels, fixed when the dialog opens
    bool following_ = false;
};

}  // namespace evrelle::editor
