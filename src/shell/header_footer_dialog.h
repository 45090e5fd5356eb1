#pragma once

#include "common/json.h"
#include "shell/form_dialog.h"
#include "shell/settings_hooks.h"

#include <array>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTextBlockFormat;

namespace evrelle::shell {

// Puts the page-number token in or takes it out. `header` and `footer` become three texts each;
// turning on adds "{page}" to the centre footer unless some text already holds it; turning off
// removes every "{page}" and collapses the white space it leaves.
void set_page_numbers_enabled(Json& settings, bool enabled);

// "Headers and footers": the six texts, the page-number check box and first number, and the
// suppression flags of the caret's paragraph.
class HeaderFooterDialog : public FormDialog {
    Q_OBJECT
public:
    HeaderFooterDialog(const Json& settings, bool book, const QTextBlockFormat& caret, const HelpField& field,
                       QWidget* parent = nullptr);

    QCheckBox* page_numbers = nullptr;
    // Header left, centre, right, then footer left, centre, right.
    std::array<QLineEdit*, 6> texts{};
    QSpinBox* page_start = nullptr;
    QCheckBox* omit_header = nullptr;
    QCheckBox* omit_footer = nullptr;

    // The settings with the texts, the token and the first page number.
    Json settings(Json settings) const;

private:
    int shown_start_ = 1;
};

}  // namespace evrelle::shell
