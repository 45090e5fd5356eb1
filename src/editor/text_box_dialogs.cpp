/*
 * Builds the two text box forms: one for the box's geometry, look and colours, the other for its
 * paragraph spacing and tabs. The first is driven by tables whose JSON keys also name the widgets
 * and index the maps that hold them, so a new row appears in the form and in the result without
 * further code. Neither dialog alters a box: the constructor fills the fields, and the caller
 * reads changes() or block_format() afterwards. The paragraph form keeps its fields by position
 * instead, which ties the order of its rows to the code that reads them.
 */
#include "editor/text_box_dialogs.h"

#include "editor/core/text_box_commands.h"
#include "model/record/validation_checks.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace evrelle::editor {

namespace {

using model::MAX_TEXT_BOX_SIZE;
using model::MIN_TEXT_BOX_SIZE;

// One spin box. The key is at once the record's member, the widget's object name and the key in
// numbers_; the fallback stands in for a missing or non-finite value.
struct NumberRow {
    const char* key;
    const char* label;
    double min;
    double max;
    double fallback;
    int decimals;
    double step;
};

// These limits also shape what is written back, because changes() returns every row: a stored
// rotation of 400 is shown as 360 and comes back as 360.
const NumberRow NUMBER_ROWS[] = {
    {"x", "Horizontal position (px)", -MAX_TEXT_BOX_SIZE, MAX_TEXT_BOX_SIZE, 0, 2, 1},
    {"y", "Vertical position (px)", -MAX_TEXT_BOX_SIZE, MAX_TEXT_BOX_SIZE, 0, 2, 1},
    {"width", "Width (px)", MIN_TEXT_BOX_SIZE, MAX_TEXT_BOX_SIZE, 288, 2, 1},
    {"height", "Height (px)", MIN_TEXT_BOX_SIZE, MAX_TEXT_BOX_SIZE, 144, 2, 1},
    {"rotation", "Rotation (degrees)", -360, 360, 0, 2, 1},
    {"opacity", "Opacity", 0, 1, 1, 2, 0.1},
    {"padding", "Internal padding (px)", 0, 1000, 8, 2, 1},
    {"columns", "Text columns", 1, 8, 1, 0, 1},
    {"columnGap", "Column gap (px)", 0, 500, 12, 2, 1},
    {"borderWidth", "Border thickness", 0, 30, 1, 2, 1},
};

// One combo box. The first entry doubles as the default, so reordering the entries changes what a
// missing or unknown value becomes.
struct ChoiceRow {
    const char* key;
    const char* label;
    std::vector<std::pair<const char*, const char*>> entries;  // title, stored value
};

// Title and stored value can differ: "Middle" is stored as "center". Lookup and result use the
// stored value, so a title can be reworded freely.
const ChoiceRow CHOICE_ROWS[] = {
    {"verticalAlignment", "Vertical alignment", {{"Top", "top"}, {"Middle", "center"}, {"Bottom", "bottom"}}},
    {"direction", "Text direction", {{"Left to right", "ltr"}, {"Right to left", "rtl"}}},
    {"borderStyle", "Border style", {{"Solid", "solid"}, {"Dashed", "dash"}, {"Dotted", "dot"}}},
    {"shape", "Shape", {{"Rectangle", "rectangle"}, {"Rounded", "rounded"}, {"Oval", "oval"}}},
    {"layout",
     "Text wrapping",
     {{"In front of text", "front"}, {"Behind text", "behind"}, {"Square", "square"}, {"Top and bottom", "topbottom"}}},
};

const std::pair<const char*, const char*> COLOR_ROWS[] = {{"fillColor", "Fill"}, {"borderColor", "Border"}};

// A stored colour as the form takes it: absent gives the default, null or empty means none.
Json stored_color(const Json& box, const char* key, const char* fallback) {
    // A non-empty string is kept as it is and not checked to be a colour. A value of another type,
    // such as a number, counts as absent and gives the default, while null and "" both become
    // null.
    if (!box.is_object() || !box.contains(key)) return fallback;
    const Json& value = box[key];
    if (value.is_string() && !value.get<std::string>().empty()) return value;
    return value.is_null() || value.is_string() ? Json(nullptr) : Json(fallback);
}

// The decimals are set before the range because Qt rounds the bounds to the decimals in force.
QDoubleSpinBox* spin_box(QWidget* parent, double min, double max, int decimals, double step) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setDecimals(decimals);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    return spin;
}

}  // namespace

// ---- Format Text Box ----

FormatTextBoxDialog::FormatTextBoxDialog(const Json& box, BoxColorChooser chooser, QWidget* parent)
    : QDialog(parent), chooser_(std::move(chooser)) {
    setWindowTitle(QStringLiteral("Format Text Box"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    for (const NumberRow& row : NUMBER_ROWS) {
        QDoubleSpinBox* spin = spin_box(this, row.min, row.max, row.decimals, row.step);
        const QString key = QString::fromLatin1(row.key);
        spin->setObjectName(key);
        // A missing member is read as null and so ends at the row's fallback.
        const std::optional<double> stored = json_number(json_member(box, row.key, null_json()));
        // The spin box clamps to its range and rounds to its decimals.
        spin->setValue(stored && std::isfinite(*stored) ? *stored : row.fallback);
        form->addRow(QString::fromUtf8(row.label), spin);
        numbers_[key] = spin;
    }
    for (const ChoiceRow& row : CHOICE_ROWS) {
        auto* combo = new QComboBox(this);
        const QString key = QString::fromLatin1(row.key);
        combo->setObjectName(key);
        for (const auto& [title, value] : row.entries) combo->addItem(QString::fromUtf8(title), QString::fromLatin1(value));
        const QString stored = json_text(box, row.key, QString::fromLatin1(row.entries.front().second));
        // findData() gives -1 for a value not in the list, which becomes index 0: an unknown shape
        // shows as "Rectangle" and is returned as "rectangle".
        combo->setCurrentIndex(std::max(0, combo->findData(stored)));
        form->addRow(QString::fromUtf8(row.label), combo);
        choices_[key] = combo;
    }
    for (const auto& [key_text, label] : COLOR_ROWS) {
        const QString key = QString::fromLatin1(key_text);
        // Only an absent or unusable value gets these defaults; a stored null stays null and shows
        // as "Transparent".
        colors_[key] = stored_color(box, key_text, key == QLatin1String("fillColor") ? "#ffffff" : "#4d5559");
        auto* button = new QPushButton(this);
        button->setObjectName(key);
        button->setText(colors_[key].is_null() ? QStringLiteral("Transparent") : json_text(colors_[key]));
        // The key is captured by value because the loop variable is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, key] { choose(key); });
        form->addRow(QString::fromLatin1(label), button);
        color_buttons_[key] = button;
    }
    transparent_ = new QCheckBox(QStringLiteral("Transparent fill"), this);
    // Starts ticked when the fill is null. From then on the tick and the fill button are separate
    // until changes() combines them.
    transparent_->setChecked(colors_[QStringLiteral("fillColor")].is_null());
    form->addRow(transparent_);
    lock_ = new QCheckBox(QStringLiteral("Lock position and size"), this);
    lock_->setChecked(TextBoxCommands::text_box_locked(box));
    form->addRow(lock_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Lets the user pick a colour for one key and keeps it in colors_ until changes() reads it, with
// the button's text following. An injected chooser replaces Qt's dialog when one was given.
void FormatTextBoxDialog::choose(const QString& key) {
    const Json& current = colors_[key];
    // No colour is offered to the chooser as fully transparent black, since null has no text to
    // parse.
    const QColor initial = current.is_null() ? QColor(0, 0, 0, 0) : QColor(json_text(current));
    const QString title = QStringLiteral("Choose ") + key;
    const QColor chosen = chooser_ ? chooser_(this, title, initial)
                                   : QColorDialog::getColor(initial, this, title, QColorDialog::ShowAlphaChannel);
    // An invalid colour is how Qt's dialog reports cancelling; the former value then stays.
    if (!chosen.isValid()) return;
    // Alpha comes first in this form: opaque red is "#ffff0000". A colour loaded as "#ffffff"
    // therefore has two more digits after a pick.
    const QString text = chosen.name(QColor::HexArgb);
    colors_[key] = to_std(text);
    color_buttons_[key]->setText(text);
}

// Returns every field, not just the edited ones, so fallbacks and clamped values are included even
// if the user touched nothing.
Json FormatTextBoxDialog::changes() const {
    Json changes = Json::object();
    for (const auto& [key, spin] : numbers_) {
        // Columns are stored as a whole number, so the JSON holds 2 and not 2.0.
        if (key == QLatin1String("columns"))
            changes[to_std(key)] = int(std::lround(spin->value()));
        else
            changes[to_std(key)] = spin->value();
    }
    for (const auto& [key, combo] : choices_) changes[to_std(key)] = to_std(combo->currentData().toString());
    for (const auto& [key, color] : colors_) changes[to_std(key)] = color;
    changes["locked"] = lock_->isChecked();
    // Applied after the colours so that the tick wins: while it is set, a colour picked for the
    // fill is still returned as null.
    if (transparent_->isChecked()) changes["fillColor"] = nullptr;
    return changes;
}

// Gives null for a key that has no row. The widget stays owned by the dialog.
QDoubleSpinBox* FormatTextBoxDialog::number_field(const QString& key) const {
    const auto found = numbers_.find(key);
    return found == numbers_.end() ? nullptr : found->second;
}

QComboBox* FormatTextBoxDialog::choice_field(const QString& key) const {
    const auto found = choices_.find(key);
    return found == choices_.end() ? nullptr : found->second;
}

QPushButton* FormatTextBoxDialog::color_button(const QString& key) const {
    const auto found = color_buttons_.find(key);
    return found == color_buttons_.end() ? nullptr : found->second;
}

// ---- Text Box Paragraph Settings ----

TextBoxParagraphDialog::TextBoxParagraphDialog(const QTextBlockFormat& current, double tab_interval, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Text Box Paragraph Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // Qt reports 0 for a block whose line height was never set, which the row below shows as 100
    // percent.
    const double line_height = current.lineHeight();
    // The order of these rows is a contract: block_format() reads the fields by index, so a row
    // added or moved here must be matched there.
    const struct {
        const char* label;
        double value;
        double min;
        double max;
    } rows[] = {
        {"Left indent", current.leftMargin(), 0, 1000},
        {"Right indent", current.rightMargin(), 0, 1000},
        {"First-line / hanging indent", current.textIndent(), -1000, 1000},
        {"Space before", current.topMargin(), 0, 1000},
        {"Space after", current.bottomMargin(), 0, 1000},
        {"Line spacing (%)", line_height == 0 ? 100 : line_height, 20, 1000},
        {"Tab interval (px)", tab_interval, 1, 1000},
    };
    for (const auto& row : rows) {
        QDoubleSpinBox* spin = spin_box(this, row.min, row.max, 2, 1);
        // A non-finite value starts at the row's minimum; a finite one outside the range is
        // clamped, so a spacing of 10 percent becomes 20.
        spin->setValue(std::isfinite(row.value) ? row.value : row.min);
        form->addRow(QString::fromUtf8(row.label), spin);
        fields_.push_back(spin);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QTextBlockFormat TextBoxParagraphDialog::block_format() const {
    // Starts empty, so it carries only the properties set below; alignment, for example, stays
    // unset.
    QTextBlockFormat format;
    format.setLeftMargin(fields_[0]->value());
    format.setRightMargin(fields_[1]->value());
    format.setTextIndent(fields_[2]->value());
    format.setTopMargin(fields_[3]->value());
    format.setBottomMargin(fields_[4]->value());
    // The value is a percentage of the natural line height: 150 means one and a half lines.
    format.setLineHeight(fields_[5]->value(), QTextBlockFormat::ProportionalHeight);
    const double interval = fields_[6]->value();
    QList<QTextOption::Tab> tabs;
    // Writes the interval out as 100 explicit left tabs: 48 gives 48, 96 and so on up to 4800. The
    // field's minimum of 1 keeps the positions rising.
    for (int k = 1; k <= 100; ++k) tabs.append(QTextOption::Tab(k * interval, QTextOption::LeftTab));
    format.setTabPositions(tabs);
    return format;
}

}  // namespace evrelle::editor

#include "moc_text_box_dialogs.cpp"
