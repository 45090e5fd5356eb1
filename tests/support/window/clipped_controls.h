#pragma once
// What a dialog shows cut off as it stands on screen: labels and buttons narrower than their
// text, fields and boxes smaller than they need, and spin boxes whose arrows are not drawn (a
// style sheet that borders a spin box without styling its buttons leaves them blank; a date
// field with a calendar pop-up draws a drop-down arrow instead).

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionSpinBox>
#include <QToolButton>
#include <QWidget>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace evrelle::test_support {

// Pixels of `area` that stand out from its most common colour: an arrow's strokes.
inline int marks_in(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) std::tie(ground, most) = std::pair(it.key(), it.value());
    int marks = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            marks += std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 60;
    return marks;
}

// Shows `root` laid out and names each control drawn cut off.
inline QStringList clipped_controls(QWidget& root) {
    root.show();
    QApplication::processEvents();
    QStringList clipped;
    const auto name = [](const QWidget* widget, const QString& text) {
        return QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" \"") +
               (text.isEmpty() ? widget->objectName() : text) + QLatin1Char('"');
    };
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->wordWrap() || label->text().isEmpty()) continue;
        if (label->width() < label->sizeHint().width() || label->height() < label->minimumSizeHint().height())
            clipped << name(label, label->text());
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
        if (const auto* tool = qobject_cast<const QToolButton*>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        if (button->width() < button->sizeHint().width() || button->height() < button->minimumSizeHint().height())
            clipped << name(button, button->text());
    }
    for (const QComboBox* box : root.findChildren<QComboBox*>()) {
        if (!box->isVisibleTo(&root)) continue;
        if (box->width() < box->minimumSizeHint().width() || box->height() < box->minimumSizeHint().height())
            clipped << name(box, box->currentText());
    }
    for (QAbstractSpinBox* spin : root.findChildren<QAbstractSpinBox*>()) {
        if (!spin->isVisibleTo(&root)) continue;
        if (spin->width() < spin->minimumSizeHint().width() || spin->height() < spin->minimumSizeHint().height()) {
            clipped << name(spin, spin->text());
            continue;
        }
        if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons) continue;
        // A date field with a calendar pop-up has no step buttons: it draws a drop-down arrow.
        if (const auto* date = qobject_cast<const QDateTimeEdit*>(spin); date && date->calendarPopup()) {
            QStyleOptionComboBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_All;
            option.editable = true;
            option.frame = spin->hasFrame();
            const QRect area = spin->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, spin);
            const QRect inner = area.intersected(spin->rect());
            if (inner.isEmpty() || marks_in(spin->grab().toImage(), inner) < 3)
                clipped << name(spin, spin->text()) + QStringLiteral(" without its drop-down arrow");
            continue;
        }
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_All;
        option.frame = spin->hasFrame();
        option.buttonSymbols = spin->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QImage image = spin->grab().toImage();
        for (const QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect area = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, button, spin);
            const QRect inner = area.adjusted(3, 3, -3, -3).intersected(image.rect());
            if (inner.isEmpty() || marks_in(image, inner) < 3) {
                clipped << name(spin, spin->text()) + QStringLiteral(" without its arrows");
                break;
            }
        }
    }
    return clipped;
}

}  // namespace evrelle::test_support
