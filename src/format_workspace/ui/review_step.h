#pragma once
// Step 1 of the Format window: the structural check of a snapshot of the manuscript, its findings
// as cards, the author's decisions on them (stored in the Format metadata record) and the rule
// that opens the later steps. The manuscript's text is never changed here. UI thread only.
#include "common/json.h"
#include "model/mapping/record_snapshot.h"
#include "format_workspace/ui/review_cards.h"
#include "publishing/book.h"

#include <QFuture>
#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace evrelle::publishing {
class ImageVerdicts;
}
namespace evrelle::shell {
class DocumentSession;
}

namespace evrelle::format_workspace {

class CompactActions;
class IssueRows;
class ResponsiveRow;
class ReviewHost;

// The Review page's style sheet, appended after the window's own; scoped to "FormatterWindow".
const QString& REVIEW_STYLE();

class ReviewStep : public QObject {
public:
    // `resume_step` starts from the stored `currentStep` (1 to 6, else 1).
    explicit ReviewStep(ReviewHost& host, QObject* parent = nullptr);
    ~ReviewStep() override;

    // ---- presentation ----
    // Fills the Review page; `page` is the layout of the scrolling page the window made for it.
    void build_review(QVBoxLayout* page);
    // Shows the page's own set of the window's header, step indicator, status and footer while
    // the page is current, and the window's frame set when it is not.
    void sync_review_layout();
    void present_selection(const QModelIndex& item, bool reveal = false);
    void refresh_review(int chapters, int scenes, int outstanding);
    void refresh_overview();

    // ---- the check ----
    void run_preflight();
    // Collects a finished check; true while one is still pending. Called by the window's poll.
    bool poll();
    bool pending() const;
    // Stops a pending check for a retiring window; its result is never used.
    void cancel();
    bool review_ready() const;
    void show_results();

    // ---- findings ----
    void show_issue(const QModelIndex& item, const QModelIndex& previous = {});
    void choose_heading_role(const QString& role);
    void mark_intentional();
    // Findings of one rule share a card: "Next" shows the card's next finding, "Leave All As Is"
    // (for repetitions "Ignore All") settles every finding of the card at once.
    void next_in_group();
    void leave_group_as_is();
    // The number of findings the current card holds (0 without a current card).
    int group_size() const;
    void allow_repetition();
    // "Move the text after the break": the one-step mend of text an older page break holds.
    void move_break_text();
    // "Convert the text box to paragraphs": the selected finding's text boxes become paragraphs.
    void convert_text_box();
    void refresh_repetitions();
    void go_issue();
    // Switches to the manuscript editor, at the paragraph with `block_id` when given.
    // Shows the manuscript at a block; `whole_table` selects the whole table that block sits in.
    void review_manuscript(const std::optional<QString>& block_id = std::nullopt, bool whole_table = false);
    void edit_issue_section();
    // "Repeated-word exemptions…": the exemptions dialog of the window's session.
    void manage_exemptions();
    void add_layout_findings(publishing::Book& book);

    int resume_step = 1;
    // What Prepare Manuscript just did to the manuscript: said again beside the result of the
    // check it reran, which would otherwise replace it before the author could read it.
    QString applied_note;
    // Repetition findings ignored (once, or all of a card) while this window is open; never stored.
    QSet<QString> ignored_repetitions;
    // The snapshot the current check parsed.
    std::optional<model::RecordSnapshot> checked_snapshot;

    // ---- widgets the window and the other steps reach ----
    QWidget* page = nullptr;
    IssueRows* issues = nullptr;
    CompactActions* issue_actions = nullptr;
    QPushButton* go_button = nullptr;
    QPushButton* section_button = nullptr;
    QPushButton* intentional_button = nullptr;
    std::map<QString, QPushButton*> heading_choice_buttons;
    QPushButton* allow_repetition_button = nullptr;
    QPushButton* move_break_text_button = nullptr;
    QPushButton* convert_box_button = nullptr;
    QWidget* group_actions = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* group_button = nullptr;
    // With a heading-role card of several findings: the chosen role applies to all of them.
    QCheckBox* apply_to_all = nullptr;
    QWidget* heading_decisions = nullptr;
    QCheckBox* show_ignored = nullptr;
    QPushButton* continue_button = nullptr;
    QPushButton* rerun_button = nullptr;
    QLabel* issue_detail = nullptr;
    QLabel* review_empty = nullptr;
    QFrame* review_empty_card = nullptr;
    QLabel* review_title = nullptr;
    QLabel* review_copy = nullptr;
    QFrame* handled_card = nullptr;
    QLabel* handled_summary = nullptr;
    QLabel* handled_details = nullptr;
    QLabel* hero_words = nullptr;
    QLabel* overview_title = nullptr;
    QLabel* overview_words = nullptr;
    std::map<QString, QLabel*> metric_values;    // "chapters", "scenes", "findings"
    std::map<QString, QLabel*> category_labels;  // "review", "chapters", "scenes", "handled"
    std::map<QString, QLabel*> overview_values;  // "chapters", "scenes", "corrected", "review"
    QFrame* hero = nullptr;
    QFrame* continue_card = nullptr;

private:
    ResponsiveRow* columns_row = nullptr;
    QWidget* overview_corrected_row = nullptr;

    // The finding of the current row; null without one.
    const publishing::Issue* selected_issue() const;
    void append_review_action(Json record);
    // Stores the author's heading role for one finding; false when its paragraph changed since.
    bool record_heading_role(const publishing::Issue& issue, const QString& role, const model::RecordSnapshot& snapshot,
                             const publishing::Book& book);
    // Scrolls the page so the selected card shows whole, with a margin.
    void reveal_selection();

    // One per window, so pictures are checked once across checks; shared with the running parse,
    // which may outlive a retired window.
    std::shared_ptr<publishing::ImageVerdicts> verdicts_;
    ReviewHost& host_;
    QFuture<publishing::Book> future_;
    bool has_future_ = false;
    // Before a check, the manuscript's changed paragraphs are read in steps from the poll (a long
    // book's reading in one go held the window): 0 not reading, 1 waiting for the reading to
    // start, 2 reading, 3 read and the check to start.
    int catching_up_ = 0;
    bool catch_up();
    void start_check();
    int job_generation_ = 0;
    // The finding each row shows, in row order; the findings of each row's card, and which of
    // them the card shows.
    std::vector<publishing::Issue> displayed_;
    std::vector<std::vector<publishing::Issue>> groups_;
    std::vector<size_t> shown_;
    IssueCardRow card_row(size_t row, const QSet<QString>& intentional) const;
    // Set while the list's rows are replaced: the selection then moves without meaning a choice.
    bool replacing_rows_ = false;
    std::optional<bool> review_mode_;
};

// Freeing the book of a long manuscript would hold the interface for tens of milliseconds: the
// session's storage worker frees it instead (nothing else refers to it any more).
void free_on_worker(shell::DocumentSession& session, std::optional<publishing::Book>& book);

}  // namespace evrelle::format_workspace
