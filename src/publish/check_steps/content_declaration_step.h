#pragma once
// Step 3 of the Publish wizard: the author's content declarations, the local content check bound to
// the manuscript fingerprint, its review, and the confirmation.
#include "common/json.h"
#include "publish/checks/content_declaration.h"

#include "publish/step_base.h"

#include <map>
#include <utility>
#include <vector>

class QBoxLayout;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace evrelle::shell {
class MainWindow;
class Prompts;
}
namespace evrelle::content_checks {
class ContentCheckReview;
}

namespace evrelle::publish {

// The scan the step runs, when a caller replaces the installed checker (tests, a lexicon of their
// own). Installed in the program's registry; empty means the installed checker.
struct ContentCheckSource {
    ContentScan scan;
};

// The step's content area: the rating, notes, preview and check cards, the review and the
// confirmation, in three views (editor, results, editor from results).
class ContentDeclarationContent : public ArrangedContent {
public:
    ContentDeclarationContent(std::map<QString, QComboBox*> ratings, QPlainTextEdit* notes, QLabel* explanation,
                              QPushButton* run, QLabel* check_text, Confirmation* confirmation,
                              shell::Prompts& prompts, QWidget* parent = nullptr);

    content_checks::ContentCheckReview* review = nullptr;
    QPushButton* back_to_results = nullptr;

    void show_results();
    void show_editor(const QString& category);
    void show_check_controls();
    void refresh();
    QWidget* preview() const { return preview_; }

protected:
    // Two columns of ratings and the notes beside the preview from 900 px, one column below.
    void relayout(int band) override;

private:
    std::map<QString, QComboBox*> ratings_;
    QPlainTextEdit* notes_;
    QFrame* rating_card_;
    QFrame* notes_card_;
    QFrame* preview_card_;
    QFrame* check_card_;
    QGridLayout* rating_grid_;
    QBoxLayout* side_by_side_;
    QWidget* preview_;
    QVBoxLayout* preview_rows_;
    std::vector<std::pair<QLabel*, QComboBox*>> rows_;
};

// Opens the step for the signed-in `account`.
void show_content_declaration(shell::MainWindow& window, const Json& account);

}  // namespace evrelle::publish
