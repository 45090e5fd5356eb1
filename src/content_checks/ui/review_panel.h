#pragma once
// The widgets of the detailed review panel of `ContentCheckReview`.

#include <QString>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace evrelle::content_checks {

struct ReviewPanel {
    QWidget* root = nullptr;
    QLabel* notice = nullptr;
    QLabel* total = nullptr;
    QHBoxLayout* strip = nullptr;
    std::vector<QPushButton*> category_buttons;  // "All" first, then one per group
    QLineEdit* search = nullptr;
    std::vector<QPushButton*> status_buttons;    // in the order of STATUS_FILTERS
    QLabel* heading = nullptr;
    QLabel* summary = nullptr;
    QLabel* comparison = nullptr;
    QPushButton* review_declaration = nullptr;
    QHBoxLayout* chips = nullptr;
    std::vector<QPushButton*> chip_buttons;  // the chips shown, in order
    std::vector<QPushButton*> chip_pool;     // every chip made; reused so a keystroke builds no widgets
    QLabel* chips_note = nullptr;  // the empty-filter text or the "12 most common" note
    QPushButton* review_passages = nullptr;
    QPushButton* bulk = nullptr;
    QPushButton* view_all = nullptr;
    QPushButton* undo = nullptr;
    QPushButton* learn = nullptr;
    QPushButton* reset = nullptr;
    QLabel* progress = nullptr;
};

// Filter value and caption, in the order of the buttons.
struct StatusFilter {
    const char* value;
    const char* caption;
};
inline constexpr StatusFilter STATUS_FILTERS[] = {
    {"all", "All"}, {"unreviewed", "Need Review"}, {"expected", "Expected"}, {"relevant", "Relevant"},
    {"dismissed", "Not Relevant"}};

inline constexpr int MAX_TERM_CHIPS = 12;

}  // namespace evrelle::content_checks
