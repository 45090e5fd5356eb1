/*
 * Shows a picture's pixel size as two inch fields and converts them back at 96 pixels to the inch.
 * The constructor fixes the ratio and the opening field values before it connects the fields, so
 * filling them triggers nothing. After that each edit passes through `follow`, which moves the
 * partner field while the lock is on, and `new_size` compares the fields with their opening
 * values.
 */
#include "editor/image_properties_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace evrelle::editor {

namespace {

QDoubleSpinBox* inch_field(double pixels) {
    auto* field = new QDoubleSpinBox;
    field->setRange(ImagePropertiesDialog::MIN_INCHES, ImagePropertiesDialog::MAX_INCHES);
    field->setDecimals(2);
    field->setSingleStep(0.1);
    field->setSuffix(QStringLiteral(" in"));
    field->setMinimumSize(280, 36);
    // Set after the range and decimals, so the value is clamped and rounded at once: 100 pixels
    // are 1.0417 inches and show as 1.04, which converts back to 99.84 pixels.
    field->setValue(pixels / 96);
    return field;
}

}  // namespace

ImagePropertiesDialog::ImagePropertiesDialog(const ImageProperties& start, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Image Properties - Evrelle"));
    setModal(true);
    setMinimumWidth(500);
    // Taken from the pixels rather than the rounded fields; the lower bound of 1 prevents a
    // division by zero width.
    ratio_ = start.height / std::max(1.0, start.width);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(14);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(18);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    width_ = inch_field(start.width);
    height_ = inch_field(start.height);
    start_width_ = width_->value();
    start_height_ = height_->value();
    lock_ = new QCheckBox(QStringLiteral("Lock aspect ratio"));
    lock_->setChecked(true);
    alt_ = new QLineEdit(start.alt_text);
    alt_->setPlaceholderText(QStringLiteral("Describe the image for accessibility"));
    alt_->setMinimumSize(280, 36);
    form->addRow(QStringLiteral("Width"), width_);
    form->addRow(QStringLiteral("Height"), height_);
    form->addRow(QString(), lock_);
    form->addRow(QStringLiteral("Alt text"), alt_);
    layout->addLayout(form);

    auto* note = new QLabel(QStringLiteral("Size is the displayed size in the document."));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons->buttons()) button->setMinimumSize(135, 40);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(width_, &QDoubleSpinBox::valueChanged, this, [this] { follow(width_, height_, ratio_); });
    // The reverse factor; the tiny minimum keeps a picture of height 0, whose ratio is 0, from
    // dividing by zero.
    connect(height_, &QDoubleSpinBox::valueChanged, this,
            [this] { follow(height_, width_, 1 / std::max(ratio_, 0.000001)); });
    adjustSize();
    resize(std::max(500, width()), height());
}

void ImagePropertiesDialog::follow(QDoubleSpinBox* changed, QDoubleSpinBox* other, double factor) {
    // The field the program changes does not in turn change the first; the range keeps the
    // partner within the sizes a record accepts.
    if (following_ || !lock_->isChecked()) return;
    // `setValue` emits `valueChanged` before it returns, so the partner would call back here. With
    // a ratio of 1/3, typing 1.00 gives a height of 0.33, which would turn the width into 0.99.
    following_ = true;
    other->setValue(changed->value() * factor);
    following_ = false;
}

std::optional<QSizeF> ImagePropertiesDialog::new_size() const {
    // Exact comparison works because both sides are values the same field has already rounded. If
    // either differs, both sizes come from the fields, so 1.50 inches gives 144 pixels.
    if (width_->value() == start_width_ && height_->value() == start_height_) return std::nullopt;
    return QSizeF(width_->value() * 96, height_->value() * 96);
}

QString ImagePropertiesDialog::alt_text() const { return alt_->text(); }

}  // namespace evrelle::editor

#include "moc_image_properties_dialog.cpp"
