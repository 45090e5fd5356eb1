#pragma once

#include "common/json.h"
#include "content_checks/passage_review_model.h"

#include <QDialog>
#include <optional>
#include <vector>

class QBoxLayout;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace evrelle::content_checks {

class ContentCheckReview;

// The widgets of the passage review dialog, for tests and the harness.
struct PassageDialogWidgets {
    QLabel* category_name = nullptr;
    QLabel* declared = nullptr;
    QLabel* category_status = nullptr;
    QLabel* position = nullptr;
    QComboBox* chooser = nullptr;
    QFrame* sidebar = nullptr;
    QListWidget* list = nullptr;
    QLabel* callout = nullptr;
    QLabel* help = nullptr;
    QLabel* indicators = nullptr;
    QScrollArea* passage_area = nullptr;
    QFrame* passage = nullptr;
    QLabel* location = nullptr;
    QLabel* severity = nullptr;
    QLabel* state = nullptr;
    QLabel* meaning = nullptr;
    QLabel* mismatch = nullptr;
    QLabel* reasons = nullptr;
    QLabel* excerpt = nullptr;
    QLabel* limited_note = nullptr;
    QPushButton* view = nullptr;
    QPushButton* relevant = nullptr;
    QPushButton* not_relevant = nullptr;
    QPushButton* expected = nullptr;
    QPushButton* restore = nullptr;
    QPushButton* undo = nullptr;
    QLabel* completion = nullptr;
    QPushButton* back = nullptr;
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* progress_text = nullptr;
    QPushButton* close = nullptr;
};

// The modal, single-passage review of a set of content-check findings. Every mark and undo goes
// through the review widget, which owns the status map and the undo stack; the dialog holds no
// policy of its own. The manuscript text is read once, when it opens.
class PassageReviewDialog : public QDialog {
    Q_OBJECT
public:
    PassageReviewDialog(ContentCheckReview& review, const std::vector<Json*>& findings, const QString& title,
                        bool focused = false, const std::optional<QString>& term = std::nullopt,
                        const std::optional<Json>& initial_finding = std::nullopt);

    ContentCheckReview& review;
    std::vector<Json*> entries;
    int index = 0;
    std::optional<PassagePresentation> presentation;

    const Json* current() const;
    void select(int position);
    void move(int step);
    void navigate(const Json* finding);
    void mark(const Json* finding, const QString& status);
    void undo_review();
    void render();
    // Narrow below 780 (the chooser replaces the sidebar, buttons in one column); chips stack
    // below 650.
    void arrange(int width);

    PassageDialogWidgets w;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void relabel();

    ExcerptSource source_;
    QFrame* summary_ = nullptr;
    QGridLayout* summary_grid_ = nullptr;
    QWidget* summary_items_[4] = {nullptr, nullptr, nullptr, nullptr};
    QBoxLayout* chip_row_ = nullptr;
    QGridLayout* actions_ = nullptr;
    QLabel* category_icon_ = nullptr;
    QString shown_icon_;
};

extern const QString PASSAGE_REVIEW_STYLE;

}  // namespace evrelle::content_checks
