#pragma once
// The Design step: the working book design (`setup` of the Format record) in five cards of
// controls, each change written into the record at once and handed to the live preview. UI thread.
#include "common/json.h"
#include "format_workspace/ui/step_links.h"

#include <QObject>
#include <QString>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace evrelle::publishing {
struct Book;
}

namespace evrelle::format_workspace {

class OptionCards;
class ReviewHost;


// The value a control shows for `key`: the stored one, else the key's shown default; null where
// a missing value shows nothing.
Json shown_setup_value(const Json& setup, const QString& key);
// "Margins in inches: Top 0.75 · …"; empty for a trim without a profile.
QString margin_summary(const QString& trim);
// The font most body paragraphs are set in (one vote per paragraph for its heaviest font); none
// when no paragraph has text.
std::optional<QString> main_paragraph_font(const publishing::Book& book, const QString& setup_font);

class DesignStep : public QObject {
public:
    DesignStep(ReviewHost& host, const StepLinks& links, QObject* parent = nullptr);

    // Builds the page into `page` (the window's page 2).
    void setup_screen(QVBoxLayout* page);
    void fill_setup();
    void save_setup();
    void update_margin_summary();
    void toggle_preserved_fonts(bool checked);

    std::map<QString, QWidget*> setup_fields;
    QCheckBox* preserve_fonts = nullptr;
    QLabel* margin_summary_label = nullptr;
    OptionCards* style_cards = nullptr;
    OptionCards* ornament_cards = nullptr;
    QPushButton* ornament_button = nullptr;
    QPushButton* advanced_button = nullptr;
    // "Save Book Design": the editions wire it and keep it enabled while an edition is selected.
    QPushButton* design_save = nullptr;

private:
    QComboBox* combo(const QString& key) const;
    bool loading() const;

    ReviewHost& host_;
    const StepLinks& links_;
    bool filling_ = false;
};

}  // namespace evrelle::format_workspace
