#pragma once

#include "common/json.h"
#include "shell/form_dialog.h"
#include "shell/settings_hooks.h"

#include <array>
#include <vector>

class QComboBox;
class QDoubleSpinBox;

namespace evrelle::shell {

// A page size of the page setup dialog, in twips of the portrait page.
struct PagePreset {
    const char* label;
    int width;
    int height;
};

// Trim sizes offered for a book, paper sizes for every other manuscript.
inline constexpr std::array<PagePreset, 5> PRESETS{{{"Letter — 8.5 × 11 in", 12240, 15840},
                                                     {"5 × 8 in", 7200, 11520},
                                                     {"5.25 × 8 in", 7560, 11520},
                                                     {"5.5 × 8.5 in", 7920, 12240},
                                                     {"6 × 9 in", 8640, 12960}}};
inline constexpr std::array<PagePreset, 3> DOCUMENT_PRESETS{{{"Letter — 8.5 × 11 in", 12240, 15840},
                                                              {"A4 — 210 × 297 mm", 11906, 16838},
                                                              {"Legal — 8.5 × 14 in", 12240, 20160}}};

// A length field that gives back the stored value exactly while it still shows what it opened
// with, so that accepting a dialog never moves an untouched setting through its rounded inches.
class KeptLength {
public:
    KeptLength() = default;
    // `scale` turns the field's value into the stored unit.
    KeptLength(QDoubleSpinBox* box, const Json& stored, double fallback, double scale);
    QDoubleSpinBox* box = nullptr;
    bool touched() const;
    // The stored value while untouched (when there was one), else the field × scale rounded.
    Json value() const;

private:
    double shown_ = 0;
    Json stored_;
    double scale_ = 1;
};

// "Page setup" ("Book page setup" for a book): the size, orientation and margins of the
// manuscript's pages. The caller runs it; `settings` is the settings it asks for.
class PageSetupDialog : public FormDialog {
    Q_OBJECT
public:
    PageSetupDialog(const Json& manifest, const Json& settings, const HelpField& field, QWidget* parent = nullptr);

    QComboBox* size = nullptr;
    QDoubleSpinBox* custom_width = nullptr;   // documents only
    QDoubleSpinBox* custom_height = nullptr;  // documents only
    QComboBox* orientation = nullptr;
    QComboBox* margin_preset = nullptr;
    QDoubleSpinBox* top = nullptr;
    QDoubleSpinBox* bottom = nullptr;
    QDoubleSpinBox* inside = nullptr;
    QDoubleSpinBox* outside = nullptr;
    QDoubleSpinBox* gutter = nullptr;  // books only

    // A copy of the settings with the dialog's page size, orientation and margins.
    Json settings() const;

private:
    void size_chosen(int index);
    void margin_preset_chosen(int index);
    void follow_margins();

    const Json stored_;
    const bool book_;
    KeptLength width_, height_;
    std::vector<std::pair<const char*, KeptLength>> margins_;
};

}  // namespace evrelle::shell
