#pragma once

#include "common/json.h"
#include "editor/core/paragraph_commands.h"
#include "shell/form_dialog.h"
#include "shell/page_setup_dialog.h"
#include "shell/settings_hooks.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QTextBlockFormat;

namespace evrelle::shell {

// "Paragraph settings": the indents, spacing and line spacing of the caret's paragraph, where they
// go, and the document's tab interval and widow and orphan control.
class ParagraphDialog : public FormDialog {
    Q_OBJECT
public:
    ParagraphDialog(const QTextBlockFormat& caret, const Json& settings, const HelpField& field,
                    QWidget* parent = nullptr);

    QDoubleSpinBox* first_line = nullptr;
    QDoubleSpinBox* left = nullptr;
    QDoubleSpinBox* right = nullptr;
    QDoubleSpinBox* before = nullptr;
    QDoubleSpinBox* after = nullptr;
    QDoubleSpinBox* line_spacing = nullptr;
    QComboBox* scope = nullptr;
    QDoubleSpinBox* tab_interval = nullptr;
    QCheckBox* widows = nullptr;

    // The values the author changed, in document units; the others stay as each paragraph has them.
    editor::ParagraphChange change() const;
    // Whether "Entire manuscript" is chosen.
    bool whole() const;
    // The settings with the tab interval and the widow and orphan control.
    Json settings(Json settings) const;

private:
    struct Row {
        QDoubleSpinBox* box;
        double shown;
        double scale;  // field to document units
    };
    std::vector<Row> rows_;
    KeptLength tab_;
};

}  // namespace evrelle::shell
