/*
 * Builds the page form from the stored settings and turns the fields back into settings, leaving
 * untouched lengths at their stored numbers. Each length field remembers what it showed at the
 * start and compares against that later. The size list tells its entries apart by their data: a
 * pair of twips for a preset, a text for a book's own trim, nothing for Custom. Margin presets and
 * the four margin fields drive each other: a preset fills the fields, and a change in a field
 * selects the matching preset.
 */
#include "shell/page_setup_dialog.h"

#include "model/record/project.h"
#include "shell/command_registry.h"
#include "shell/status_bar.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QVariant>
#include <cmath>

namespace evrelle::shell {

namespace {

constexpr double TWIPS_PER_INCH = 1440;
// Margin presets; "Custom" ends the list and sets nothing.
constexpr std::pair<const char*, double> MARGIN_PRESETS[] = {{"Narrow — 0.5 in", 0.5},
                                                             {"Standard — 1 in", 1},
                                                             {"Comfortable — 1.25 in", 1.25},
                                                             {"Wide — 1.5 in", 1.5}};
constexpr const char* CUSTOM_SIZE = "Custom…";
// The size entry of a book whose stored trim is no preset.
constexpr const char* STORED_SIZE = "stored";

QDoubleSpinBox* inch_box(double minimum, double maximum) {
    auto* box = new QDoubleSpinBox;
    box->setRange(minimum, maximum);
    box->setDecimals(3);
    box->setSingleStep(0.125);
    box->setSuffix(QStringLiteral(" in"));
    return box;
}

double number(const Json& settings, const char* key, double fallback) {
    return json_number(json_member(settings, key, null_json())).value_or(fallback);
}

}  // namespace

KeptLength::KeptLength(QDoubleSpinBox* field, const Json& stored, double fallback, double scale)
    : box(field), stored_(stored), scale_(scale) {
    box->setValue(json_number(stored).value_or(fallback) / scale);
    // Read back from the box, which rounds to its decimals and clamps to its range: a stored 1442
    // twips shows as 1.001 in. Comparing with the unrounded quotient would make an untouched field
    // look edited.
    shown_ = box->value();
}

bool KeptLength::touched() const { return box->value() != shown_; }

Json KeptLength::value() const {
    // Converting the 1.001 in of a stored 1442 would give 1441, so an untouched field returns the
    // stored number itself. A missing or non-numeric setting has nothing to keep and takes the
    // field's value, at first the fallback.
    if (!touched() && json_number(stored_)) return stored_;
    return static_cast<long long>(std::nearbyint(box->value() * scale_));
}

PageSetupDialog::PageSetupDialog(const Json& manifest, const Json& settings, const HelpField& field, QWidget* parent)
    : FormDialog(json_text(manifest, "documentType") == QLatin1String("book") ? QStringLiteral("Book page setup")
                                                                                : QStringLiteral("Page setup"),
                 parent),
      stored_(settings),
      book_(json_text(manifest, "documentType") == QLatin1String("book")) {
    const Json& stored_width = json_member(settings, "width", null_json());
    const Json& stored_height = json_member(settings, "height", null_json());
    const double width = number(settings, "width", 12240);
    const double height = number(settings, "height", 15840);

    size = new QComboBox;
    int current = -1;
    const auto add_presets = [&](const auto& presets) {
        for (const PagePreset& preset : presets) {
            // The count before addItem is the index the new entry will get. The first exact match
            // wins; 12240 × 15840 selects Letter.
            if (current < 0 && preset.width == width && preset.height == height) current = size->count();
            size->addItem(QString::fromUtf8(preset.label), QVariantList{preset.width, preset.height});
        }
    };
    if (book_) {
        add_presets(PRESETS);
        if (current < 0) {
            // A trim from elsewhere (an imported file) stays what it is unless the author picks
            // another; choosing the first preset in its place would repaginate the book.
            current = size->count();
            // The data is a text instead of a pair of twips, which tells settings() to leave the
            // stored width and height alone.
            size->addItem(QStringLiteral("Current — ") + inch_text(width) + QStringLiteral(" × ") + inch_text(height) +
                              QStringLiteral(" in"),
                          QString::fromLatin1(STORED_SIZE));
        }
    } else {
        add_presets(DOCUMENT_PRESETS);
        if (current < 0) current = size->count();
        // Added without data: an invalid QVariant is what marks Custom here, in size_chosen() and
        // in settings().
        size->addItem(QString::fromUtf8(CUSTOM_SIZE));
    }
    size->setCurrentIndex(current);
    form->addRow(book_ ? QStringLiteral("Trim size") : QStringLiteral("Paper size"),
                 field(size, QStringLiteral("formatter.trim_size")));
    // The stored page may be up to the largest valid page; more would only be refused.
    const double largest = model::MAX_PAGE_TWIPS / TWIPS_PER_INCH;
    const double smallest = model::MIN_PAGE_TWIPS / TWIPS_PER_INCH;
    if (!book_) {
        custom_width = inch_box(smallest, largest);
        custom_height = inch_box(smallest, largest);
        width_ = KeptLength(custom_width, stored_width, 12240, TWIPS_PER_INCH);
        height_ = KeptLength(custom_height, stored_height, 15840, TWIPS_PER_INCH);
        form->addRow(QStringLiteral("Custom width"), custom_width);
        form->addRow(QStringLiteral("Custom height"), custom_height);
        const bool custom = !size->currentData().isValid();
        custom_width->setEnabled(custom);
        custom_height->setEnabled(custom);
        // Connected after the initial selection, so opening the dialog does not overwrite the
        // custom fields with a preset's size.
        connect(size, &QComboBox::currentIndexChanged, this,
                guarded(QStringLiteral("Page Setup"), this, &PageSetupDialog::size_chosen));
    }

    orientation = new QComboBox;
    orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    // A missing or unknown orientation opens as Portrait.
    orientation->setCurrentIndex(json_text(settings, "orientation") == QLatin1String("landscape") ? 1 : 0);
    form->addRow(QStringLiteral("Orientation"), orientation);

    margin_preset = new QComboBox;
    for (const auto& [label, value] : MARGIN_PRESETS) margin_preset->addItem(QString::fromUtf8(label), value);
    // Custom has to stay the last entry and carry no data: follow_margins() falls back to the last
    // index, and margin_preset_chosen() ignores an entry without a value.
    margin_preset->addItem(QStringLiteral("Custom"));
    margin_preset->setAccessibleName(QStringLiteral("Margin preset"));
    margin_preset->setToolTip(QStringLiteral("Sets all four margins. Gutter, paper size, and orientation stay as chosen."));
    form->addRow(QStringLiteral("Margins"), margin_preset);

    // A null document label leaves the row out for documents, so their gutter box stays null and
    // must not be used. The box pointers let the loop fill the dialog's public members.
    const struct {
        const char* key;
        QDoubleSpinBox** box;
        const char* book_label;
        const char* document_label;
        double fallback;
    } rows[] = {{"top", &top, "Top", "Top", 1440},
                {"bottom", &bottom, "Bottom", "Bottom", 1440},
                {"inside", &inside, "Inside", "Left", 1440},
                {"outside", &outside, "Outside", "Right", 1440},
                {"gutter", &gutter, "Gutter", nullptr, 0}};
    for (const auto& row : rows) {
        if (!book_ && !row.document_label) continue;
        QDoubleSpinBox* box = *row.box = inch_box(0, 5);
        // KeptLength sets the opening value before the signal is connected below. follow_margins()
        // reads all four margin boxes, and the later ones are still null during this loop.
        margins_.emplace_back(row.key, KeptLength(box, json_member(settings, row.key, null_json()), row.fallback,
                                                  TWIPS_PER_INCH));
        const bool is_gutter = box == gutter;
        form->addRow(QString::fromUtf8(book_ ? row.book_label : row.document_label),
                     field(box, is_gutter ? QStringLiteral("formatter.gutter") : QStringLiteral("formatter.margins")));
        // The gutter belongs to no preset, so changing it leaves the preset selection as it is.
        if (!is_gutter)
            connect(box, &QDoubleSpinBox::valueChanged, this,
                    guarded(QStringLiteral("Page Setup"), this, &PageSetupDialog::follow_margins));
    }
    follow_margins();
    // activated is emitted only when the user picks an entry, so selections made by
    // follow_margins() never write margins back.
    connect(margin_preset, &QComboBox::activated, this,
            guarded(QStringLiteral("Page Setup"), this, &PageSetupDialog::margin_preset_chosen));
}

// Runs for documents only, since books have no custom fields. A preset's size is copied into the
// disabled fields, so switching to Custom afterwards starts from it: A4 shows 8.268 × 11.693 in.
void PageSetupDialog::size_chosen(int index) {
    const QVariant data = size->itemData(index);
    const bool custom = !data.isValid();
    custom_width->setEnabled(custom);
    custom_height->setEnabled(custom);
    if (custom) return;
    const QVariantList twips = data.toList();
    custom_width->setValue(twips.value(0).toDouble() / TWIPS_PER_INCH);
    custom_height->setValue(twips.value(1).toDouble() / TWIPS_PER_INCH);
}

void PageSetupDialog::margin_preset_chosen(int index) {
    const QVariant value = margin_preset->itemData(index);
    if (!value.isValid()) return;
    // Each changed box calls follow_margins() while the margins are still mixed, which can move
    // the selection. The value was read beforehand, and the call after the loop settles the
    // selection.
    for (QDoubleSpinBox* box : {top, bottom, inside, outside}) box->setValue(value.toDouble());
    follow_margins();
}

// Selects the first preset that all four margins match, or Custom when there is none.
void PageSetupDialog::follow_margins() {
    int chosen = margin_preset->count() - 1;
    for (int index = 0; index + 1 < margin_preset->count(); ++index) {
        const double value = margin_preset->itemData(index).toDouble();
        bool all = true;
        // The tolerance is half the fields' 0.001 in resolution: four margins of 0.5 match Narrow,
        // while a single 0.501 makes the selection Custom.
        for (const QDoubleSpinBox* box : {top, bottom, inside, outside})
            all = all && std::abs(box->value() - value) <= 0.0005;
        if (all) {
            chosen = index;
            break;
        }
    }
    const QSignalBlocker blocker(margin_preset);
    margin_preset->setCurrentIndex(chosen);
}

// Starts from a copy of the stored settings, so keys the dialog does not show survive. Landscape
// does not swap width and height; it is recorded only in the orientation.
Json PageSetupDialog::settings() const {
    Json settings = stored_;
    const QVariant data = size->currentData();
    if (!data.isValid()) {
        settings["width"] = width_.value();
        settings["height"] = height_.value();
    } else if (data.toString() != QLatin1String(STORED_SIZE)) {
        // Presets are written in their exact twips, not through the rounded inches of the fields.
        const QVariantList twips = data.toList();
        settings["width"] = twips.value(0).toInt();
        settings["height"] = twips.value(1).toInt();
    }
    settings["orientation"] = orientation->currentIndex() == 1 ? "landscape" : "portrait";
    // Holds only the rows that were built, so a document's stored gutter passes through unchanged.
    for (const auto& [key, length] : margins_) settings[key] = length.value();
    return settings;
}

}  // namespace evrelle::shell

#include "moc_page_setup_dialog.cpp"
