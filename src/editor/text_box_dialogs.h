#pragma once

#include "common/json.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QTextBlockFormat>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace evrelle::editor {

// Picks a colour: the parent, the title and the colour to start from; invalid when cancelled.
using BoxColorChooser = std::function<QColor(QWidget* parent, const QString& title, const QColor& initial)>;

// "Format Text Box": a text box's geometry and appearance. Every field shows the stored value
// within its range (absent values as their defaults); `changes` holds every key of the form.
class FormatTextBoxDialog : public QDialog {
    Q_OBJECT

public:
    // Without a chooser the platform's colour dialog is used.
    FormatTextBoxDialog(const Json& box, BoxColorChooser chooser, QWidget* parent = nullptr);

    // What OK writes: every numeric and choice field, both colours, `locked`, and a null
    // `fillColor` when the fill is transparent.
    Json changes() const;

    QDoubleSpinBox* number_field(const QString& key) const;
    QComboBox* choice_field(const QString& key) const;
    QPushButton* color_button(const QString& key) const;
    QCheckBox* transparent_fill() const { return transparent_; }
    QCheckBox* lock() const { return lock_; }

private:
    void choose(const QString& key);

    BoxColorChooser chooser_;
    std::map<QString, QDoubleSpinBox*> numbers_;
    std::map<QString, QComboBox*> choices_;
    std::map<QString, QPushButton*> color_buttons_;
    std::map<QString, Json> colors_;  // "#…" text or null
    QCheckBox* transparent_ = nullptr;
    QCheckBox* lock_ = nullptr;
};

// "Text Box Paragraph Settings": margins, indent, spacing, line height and a tab interval for
// the paragraphs under an open box's caret, in the box document's pixels.
class TextBoxParagraphDialog : public QDialog {
    Q_OBJECT

public:
    TextBoxParagraphDialog(const QTextBlockFormat& current, double tab_interval, QWidget* parent = nullptr);

    // The format to merge into the touched paragraphs: the fields, a proportional line height
    // and 100 left tab stops at whole multiples of the interval.
    QTextBlockFormat block_format() const;

    // The fields in the order of the form.
    QDoubleSpinBox* field(int row) const { return fields_.at(size_t(row)); }

private:
    std::vector<QDoubleSpinBox*> fields_;
};

}  // namespace evrelle::editor
