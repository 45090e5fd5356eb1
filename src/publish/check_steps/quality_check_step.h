#pragma once
// Step 4 of the Publish wizard: the quality preflight of the manuscript with its counts, its three
// lists, the review of possible repetitions and the confirmation.
#include "common/json.h"

#include "publish/step_base.h"

class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::publish {

// The step's content area: the results card beside the side column, then the confirmation; the
// step inserts the repetition review before the confirmation.
class QualityCheckContent : public ArrangedContent {
public:
    QualityCheckContent(QLabel* status, QLabel* errors, QLabel* warnings, QLabel* suggestions,
                        Confirmation* confirmation, QPushButton* run_again, QPushButton* view,
                        QWidget* parent = nullptr);

    // The counts, the section titles and the errors' icon of a report.
    void show_results(const Json& report);
    // The counts and titles of a run that did not finish.
    void show_failure();
    // Places a widget between the columns and the confirmation.
    void insert_review(QWidget* review);
    // Places a one-step fix below the errors.
    void add_error_action(QPushButton* action);

    QLabel* count(int index) const { return counts_[index]; }
    QLabel* title(int index) const { return titles_[index]; }

protected:
    // Counts in two columns below 620 px, else four with dividers; the side column beside the
    // results from 1000 px, else under them.
    void relayout(int band) override;

private:
    QBoxLayout* columns_;
    QGridLayout* count_grid_;
    QLabel* counts_[4];
    QLabel* titles_[3];
    QLabel* errors_icon_;
    QBoxLayout* errors_body_ = nullptr;
    QWidget* count_cells_[4];
    QFrame* dividers_[3];
};

// Opens the step for the signed-in `account`.
void show_quality_check(shell::MainWindow& window, const Json& account);

}  // namespace evrelle::publish
