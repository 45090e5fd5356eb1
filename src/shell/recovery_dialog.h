#pragma once

#include "model/storage/recovery_store.h"

#include <QDialog>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace evrelle::shell {

// "Recovery copies": the recovery slots left by earlier runs, one row each; the author recovers
// the autosaved state, opens the last manually saved file, or leaves everything for later.
class RecoveryDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { later, recover, open_manual };

    explicit RecoveryDialog(const std::vector<model::RecoveryCandidate>& candidates, QWidget* parent = nullptr);

    Choice choice() const { return choice_; }
    // The selected row, or -1.
    int selected() const;

    QListWidget* list = nullptr;
    QLabel* detail = nullptr;
    QPushButton* recover_button = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* later_button = nullptr;

private:
    void selection_changed();

    const std::vector<model::RecoveryCandidate>& candidates_;
    Choice choice_ = Choice::later;
};

// The row text of one candidate.
QString candidate_text(const model::RecoveryCandidate& candidate);

}  // namespace evrelle::shell
