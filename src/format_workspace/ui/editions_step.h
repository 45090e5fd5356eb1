#pragma once
// The Ebook step and the edition list behind every later step: the first edition, the sync of the
// working choices into the selected edition, its ebook cover, and the list operations.
#include "common/json.h"

#include <QString>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace evrelle::format_workspace {

class EditionHost;
class EditionSteps;

class EditionsStep {
public:
    explicit EditionsStep(EditionSteps& steps);

    void editions_screen(QVBoxLayout* layout);
    void refresh_editions();
    void edition_selection_changed();
    // Makes sure an edition exists and is in step with the working choices; null for none. The
    // pointer is into the working record and holds until the edition list changes.
    Json* ensure_initial_edition();
    Json* selected_edition();
    Json* current_edition();
    void update_selected_setup();
    void choose_cover();
    void remove_cover();
    void copy_selected_setup();
    void edit_edition(int index);
    void preview_edition(int index);
    void duplicate_edition(std::optional<int> index = std::nullopt);
    void create_edition();
    // The state line of an edition's card.
    QString state_line(const Json& edition) const;

    QListWidget* editions = nullptr;
    QLabel* placeholder = nullptr;
    QLabel* cover_state = nullptr;
    QLabel* thumbnail = nullptr;

private:
    EditionHost& host_;
    EditionSteps& steps_;
    Json& list();
    // Fills a blank title or author of the working design from what the book already holds: the
    // selected (else first) edition's design, else the manuscript's own details.
    void fill_book_details();
    // The status names what the design lacked until the step makes its edition after all.
    bool design_refused_ = false;
    void select_row(int row);
    bool ready() const;
    // Appends a new edition, selects it and builds it without changing step.
    void add_edition(const Json& edition);
    // Asks for a blank title or author in the "Book details" dialog; false when cancelled.
    bool ask_book_details();
};

}  // namespace evrelle::format_workspace
