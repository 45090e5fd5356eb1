/*
 * Shows the caret paragraph's format in inches, points and a line factor, and reports only the
 * fields whose value changed. Each row keeps its box, the value first shown and the factor back to
 * document units; change() walks these rows beside a list of targets in the same order. Tab
 * interval and widow control belong to the whole document, so they leave through settings()
 * instead.
 */
#include "shell/paragraph_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QTextBlockFormat>

namespace evrelle::shell {

namespace {

// Document lengths are pixels at 96 to the inch, so a point is 4/3 of a pixel: 12 pt is 16.
constexpr double PIXELS_PER_INCH = 96;
constexpr double PIXELS_PER_POINT = 4.0 / 3.0;

QDoubleSpinBox* spin_box(double minimum, double maximum, int decimals, double step, const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    box->setRange(minimum, maximum);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    return box;
}

}  // namespace

ParagraphDialog::ParagraphDialog(const QTextBlockFormat& caret, const Json& settings, const HelpField& field,
                                 QWidget* parent)
    : FormDialog(QStringLiteral("Paragraph settings"), parent) {
    const QString inches = QStringLiteral(" in");
    const QString points = QStringLiteral(" pt");
    // Proportional heights are percentages, so 150 shows as 1.5. Any other line height type shows
    // as 1.0, and is kept unless the field is changed.
    const double line_height =
        caret.lineHeightType() == QTextBlockFormat::ProportionalHeight ? caret.lineHeight() / 100.0 : 1.0;
    const struct {
        const char* label;
        QDoubleSpinBox** box;
        double minimum, maximum;
        int decimals;
        double step;
        const QString& suffix;
        double value;  // in the field's unit
        double scale;
    } rows[] = {
        {"First-line indent", &first_line, -2, 6, 3, 0.125, inches, caret.textIndent() / PIXELS_PER_INCH, PIXELS_PER_INCH},
        {"Left indent", &left, 0, 6, 3, 0.125, inches, caret.leftMargin() / PIXELS_PER_INCH, PIXELS_PER_INCH},
        {"Right indent", &right, 0, 6, 3, 0.125, inches, caret.rightMargin() / PIXELS_PER_INCH, PIXELS_PER_INCH},
        {"Space before", &before, 0, 144, 1, 1, points, caret.topMargin() / PIXELS_PER_POINT, PIXELS_PER_POINT},
        {"Space after", &after, 0, 144, 1, 1, points, caret.bottomMargin() / PIXELS_PER_POINT, PIXELS_PER_POINT},
        {"Line spacing", &line_spacing, 1, 3, 2, 0.1, QString(), line_height, 100},
    };
    for (const auto& row : rows) {
        QDoubleSpinBox* box = *row.box = spin_box(row.minimum, row.maximum, row.decimals, row.step, row.suffix);
        box->setValue(row.value);
        // The shown value is read back after rounding and clamping. An indent of 50 pixels shows
        // as 0.521 in, which would convert back to 50.016; comparing with the shown value keeps it
        // out of the change.
        rows_.push_back({box, box->value(), row.scale});
        const QString label = QString::fromUtf8(row.label);
        if (box == line_spacing) {
            form->addRow(label, field(box, QStringLiteral("formatter.line_spacing")));
        } else {
            box->setAccessibleName(label);
            form->addRow(label, box);
        }
    }
    scope = new QComboBox;
    scope->addItems({QStringLiteral("Current / selected paragraphs"), QStringLiteral("Entire manuscript")});
    form->addRow(QStringLiteral("Apply paragraph settings to"), scope);
    tab_interval = spin_box(0.125, 3, 3, 0.125, inches);
    // The tab interval is stored in twips, unlike the pixel values above; without a stored one it
    // opens at 720, or 0.5 in.
    tab_ = KeptLength(tab_interval, json_member(settings, "tabWidth", null_json()), 720, 1440);
    form->addRow(QStringLiteral("Tab interval (whole document)"), tab_interval);
    widows = new QCheckBox(QStringLiteral("Prevent widows and orphans (whole document)"));
    // Only a stored false clears the box; a missing setting counts as on.
    widows->setChecked(json_member(settings, "widowOrphanControl", null_json()) != false);
    form->addRow(field(widows, QStringLiteral("formatter.widows_orphans")));
    auto* help = new QLabel(QStringLiteral("Keeps at least two paragraph lines on each side of a page break.\n"
                                           "For a hanging indent, use a negative first-line value.\n"
                                           "Insert → Optional hyphen adds a break point inside a word (Ctrl+Alt+-)."));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    form->addRow(help);
}

editor::ParagraphChange ParagraphDialog::change() const {
    editor::ParagraphChange change;
    // The order must match the rows of the constructor, because the index alone pairs a field with
    // its target.
    std::optional<double>* targets[] = {&change.first_line, &change.left,  &change.right,
                                      &change.before,     &change.after, &change.line_height};
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        // An unchanged field leaves its target empty, so a selection with mixed formats keeps its
        // differences there. A changed line spacing of 1.5 gives 150, and a space of 6 pt gives 8.
        if (row.box->value() != row.shown) *targets[index] = row.box->value() * row.scale;
    }
    return change;
}

bool ParagraphDialog::whole() const { return scope->currentIndex() == 1; }

Json ParagraphDialog::settings(Json settings) const {
    // An untouched interval is not added to settings that had none, so the default stays implicit.
    if (tab_.touched() || settings.contains("tabWidth")) settings["tabWidth"] = tab_.value();
    settings["widowOrphanControl"] = widows->isChecked();
    return settings;
}

}  // namespace evrelle::shell

#include "moc_paragraph_dialog.cpp"
