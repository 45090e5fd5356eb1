/*
 * Runs the wizard's quality step: it checks the manuscript, shows errors, warnings and
 * suggestions, and writes the outcome to the "qualityCheck" section. QualityStep takes a snapshot,
 * has it checked and ties the report to the snapshot's fingerprint; QualityCheckContent only
 * displays counts and lists. The repetition review can change what counts as a repetition, and the
 * warnings are then rebuilt without a full run. Errors block Continue, while warnings and
 * suggestions need the author's confirmation. The next screen opens after the dialog has closed.
 */
#include "publish/check_steps/quality_check_step.h"

#include "aids/engine/repeated_words.h"
#include "aids/publishing_review.h"
#include "aids/repetition_exemptions.h"
#include "aids/repetition_review.h"
#include "editor/core/editing_core.h"
#include "editor/core/text_box_commands.h"
#include "editor/paged_editor.h"
#include "publish/check_steps/check_look.h"
#include "publish/step_base.h"
#include "publish/checks/quality_check.h"
#include "publish/draft_store.h"
#include "publish/manuscript_checks.h"
#include "publish/publish_look.h"
#include "publish/read_edition.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <memory>
#include <set>

namespace evrelle::publish {
namespace {

const QString QUALITY_TITLE = QStringLiteral("Quality Check");
// refresh_repetitions() recognises the repetition warning in a report by this beginning. If the
// wording of the summary changes, this has to change with it, or the old line stays beside the new
// one.
const QString REPETITION_PREFIX = QStringLiteral("Possible accidental repetition");
// Names and icons share their index with the section labels and the report keys: 0 errors, 1
// warnings, 2 suggestions.
const char* const SECTION_NAMES[3] = {"Errors", "Warnings", "Suggestions"};
const char* const SECTION_ICONS[3] = {"error", "warning", "suggestion"};

// Joins the messages as bullets with a blank line between them, so "a" and "b" become two bulleted
// paragraphs. Entries that are not text are skipped, and if no line remains the `empty` text is
// shown.
QString section_text(const Json& messages, const QString& empty) {
    QStringList lines;
    for (const Json& message : messages)
        if (message.is_string()) lines << QStringLiteral(u"\u2022 ") + to_qstring(message.get<std::string>());
    return lines.isEmpty() ? empty : lines.join(QStringLiteral("\n\n"));
}

// A missing list or a value that is not a list counts as zero, so callers need no test of their
// own.
qsizetype list_size(const Json& report, const char* key) {
    const Json& list = json_member(report, key, null_json());
    return list.is_array() ? qsizetype(list.size()) : 0;
}

// Fixed to US English number format whatever the system locale: 12345 words with two warnings give
// "12,345 words checked · 0 error(s) · 2 warning(s) · 0 suggestion(s)". A word count that is
// missing or not an integer shows as 0.
QString status_line(const Json& report) {
    const Json& words = json_member(json_member(report, "stats", null_json()), "words", null_json());
    const qlonglong count = words.is_number_integer() ? words.get<qlonglong>() : 0;
    return QStringLiteral(u"%1 words checked \u00b7 %2 error(s) \u00b7 %3 warning(s) \u00b7 %4 suggestion(s)")
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(count))
        .arg(list_size(report, "errors"))
        .arg(list_size(report, "warnings"))
        .arg(list_size(report, "suggestions"));
}

}  // namespace

// ---- the content area ----

QualityCheckContent::QualityCheckContent(QLabel* status, QLabel* errors, QLabel* warnings, QLabel* suggestions,
                                         Confirmation* confirmation, QPushButton* run_again, QPushButton* view,
                                         QWidget* parent)
    : ArrangedContent({620, 1000}, parent) {
    QFont font(QStringLiteral("Inter"));
    font.setPointSize(10);
    setFont(font);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom);
    columns_->setSpacing(16);
    column->addLayout(columns_);

    auto [results, results_body] = card(
        QStringLiteral("Quality Check Results"),
        QStringLiteral("Evrelle checks the manuscript for technical and preparation issues that are easy to miss "
                       "before publication.\nThis is not a writing score and it does not judge style, voice, or story "
                       "quality."),
        QStringLiteral("search"), this);
    // Filled by relayout(), not here, because the cells stand in one row or in two depending on
    // the width.
    count_grid_ = new QGridLayout;
    results_body->addLayout(count_grid_);
    const char* captions[4] = {"Words checked", "Error(s)", "Warning(s)", "Suggestion(s)"};
    for (int i = 0; i < 4; ++i) {
        count_cells_[i] = new QWidget(results);
        auto* cell = new QVBoxLayout(count_cells_[i]);
        const qreal ratio = devicePixelRatioF();
        // Cell 0 is the word count and has its own icon. Cells 1 to 3 follow the sections, hence i
        // - 1: cell 2 shows the icon at index 1, "warning".
        cell->addWidget(i == 0 ? section_icon(QStringLiteral("book"), count_cells_[i])
                               : icon_label(quality_icon(QString::fromLatin1(SECTION_ICONS[i - 1]), ratio), count_cells_[i]));
        // A dash stands for "no result yet", which a 0 would not. show_failure() puts it back.
        counts_[i] = plain_label(QStringLiteral(u"\u2014"), count_cells_[i]);
        counts_[i]->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700;"));
        cell->addWidget(counts_[i]);
        cell->addWidget(plain_label(QString::fromLatin1(captions[i]), count_cells_[i]));
        // Four cells in a row have three gaps, so the last cell gets no divider.
        if (i < 3) {
            dividers_[i] = new QFrame(results);
            dividers_[i]->setFrameShape(QFrame::VLine);
            dividers_[i]->setStyleSheet(QStringLiteral("color: #e6d8c8;"));
        }
    }
    status->setParent(results);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    results_body->addWidget(status);
    QLabel* sections[3] = {errors, warnings, suggestions};
    for (int i = 0; i < 3; ++i) {
        auto* frame = new QFrame(results);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* body = new QVBoxLayout(frame);
        auto* head = new QHBoxLayout;
        QLabel* icon = icon_label(quality_icon(QString::fromLatin1(SECTION_ICONS[i]), devicePixelRatioF()), frame);
        // The errors icon and the errors box are kept because they change later: the icon follows
        // the result, and add_error_action() appends a button to the box.
        if (i == 0) errors_icon_ = icon;
        head->addWidget(icon);
        titles_[i] = plain_label(QString::fromLatin1(SECTION_NAMES[i]), frame);
        titles_[i]->setStyleSheet(QStringLiteral("font-weight: 600;"));
        head->addWidget(titles_[i], 1);
        body->addLayout(head);
        sections[i]->setParent(frame);
        sections[i]->setTextFormat(Qt::PlainText);
        sections[i]->setWordWrap(true);
        body->addWidget(sections[i]);
        if (i == 0) errors_body_ = body;
        results_body->addWidget(frame);
    }
    columns_->addWidget(results, 66);

    auto* side = new QVBoxLayout;
    side->setSpacing(16);
    auto [looks, looks_body] =
        card(QStringLiteral("What the check looks for"),
             QStringLiteral("Evrelle scans your manuscript for common technical and formatting issues, including:"),
             QStringLiteral("search"), this);
    for (const char* row : {"Empty or unusually short manuscripts", "Repeated adjacent words and duplicate paragraphs",
                            "Trailing spaces, consecutive spaces and blank-line gaps",
                            "Unmatched punctuation and punctuation spacing",
                            "Missing or out-of-sequence numbered chapter headings"}) {
        auto* line = new QHBoxLayout;
        line->addWidget(icon_label(quality_icon(QStringLiteral("success"), devicePixelRatioF()), looks));
        line->addWidget(plain_label(QString::fromLatin1(row), looks), 1);
        looks_body->addLayout(line);
    }
    auto* panel = new QFrame(looks);
    panel->setStyleSheet(QStringLiteral("QFrame { background: #f6efe6; border-radius: 8px; }"));
    auto* panel_body = new QHBoxLayout(panel);
    panel_body->addWidget(icon_label(content_icon(QStringLiteral("info"), devicePixelRatioF()), panel), 0, Qt::AlignTop);
    auto* panel_text = new QVBoxLayout;
    QLabel* panel_title = plain_label(QStringLiteral("This is not a writing score."), panel);
    panel_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    panel_text->addWidget(panel_title);
    panel_text->addWidget(plain_label(QStringLiteral("The quality check does not judge your writing style, voice, or "
                                                     "story quality. It simply helps you catch technical and "
                                                     "preparation issues."),
                                      panel));
    panel_body->addLayout(panel_text, 1);
    looks_body->addWidget(panel);
    side->addWidget(looks);
    auto [next, next_body] = card(QStringLiteral("Next steps"),
                                  QStringLiteral("Review any warnings or suggestions above. You can make changes in your "
                                                 "manuscript and run the check again."),
                                  QStringLiteral("book"), this);
    auto* buttons = new QHBoxLayout;
    // The step creates these two buttons and connects them itself; the content area only gives
    // them a parent, an icon and a place.
    run_again->setParent(next);
    run_again->setIcon(QIcon(quality_icon(QStringLiteral("refresh"), devicePixelRatioF())));
    view->setParent(next);
    view->setIcon(QIcon(glyph(QStringLiteral("book"), QColor(GLYPH_COLOR), devicePixelRatioF())));
    buttons->addWidget(run_again);
    buttons->addWidget(view);
    buttons->addStretch(1);
    next_body->addLayout(buttons);
    side->addWidget(next);
    side->addStretch(1);
    columns_->addLayout(side, 34);

    confirmation->setParent(this);
    column->addWidget(confirmation);
    column->addStretch(1);
    // Comes last because the arrangement works on the cells, dividers and columns created above.
    arrange(FIRST_WIDTH);
}

// Index 0 is the layout with the two columns and the confirmation follows it, so 1 puts the review
// between them. The cast relies on the constructor having installed a QVBoxLayout.
void QualityCheckContent::insert_review(QWidget* review) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(1, review);
}

// The button goes under the error messages, inside their frame. Taking the parent from the layout
// keeps it in the same frame as the text it belongs to.
void QualityCheckContent::add_error_action(QPushButton* action) {
    action->setParent(errors_body_->parentWidget());
    errors_body_->addWidget(action, 0, Qt::AlignLeft);
}

// Updates the numbers, the titles such as "Warnings (2)" and the errors icon. The message texts
// are set by the step, which owns those labels.
void QualityCheckContent::show_results(const Json& report) {
    const Json& words = json_member(json_member(report, "stats", null_json()), "words", null_json());
    counts_[0]->setText(QLocale(QLocale::English, QLocale::UnitedStates)
                            .toString(words.is_number_integer() ? words.get<qlonglong>() : 0));
    const char* keys[3] = {"errors", "warnings", "suggestions"};
    for (int i = 0; i < 3; ++i) {
        counts_[i + 1]->setText(QString::number(list_size(report, keys[i])));
        titles_[i]->setText(QStringLiteral("%1 (%2)").arg(QLatin1String(SECTION_NAMES[i])).arg(list_size(report, keys[i])));
    }
    // The icon shows success when the error list is empty, even if there are warnings or
    // suggestions, since only errors block publication.
    errors_icon_->setPixmap(quality_icon(list_size(report, "errors") ? QStringLiteral("error") : QStringLiteral("success"),
                                         devicePixelRatioF()));
}

// Brings back the dashes and plain titles so that numbers from an earlier run are not taken for
// the result of the failed one.
void QualityCheckContent::show_failure() {
    for (QLabel* count : counts_) count->setText(QStringLiteral(u"\u2014"));
    for (int i = 0; i < 3; ++i) titles_[i]->setText(QString::fromLatin1(SECTION_NAMES[i]));
    errors_icon_->setPixmap(quality_icon(QStringLiteral("error"), devicePixelRatioF()));
}

void QualityCheckContent::relayout(int band) {
    // The two columns stand side by side only in the widest band, while the counts already fit in
    // one row from band 1.
    columns_->setDirection(band >= 2 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const bool four = band >= 1;
    // Cells and dividers leave the grid before being placed again, as they would otherwise keep
    // their old positions. They stay alive under the results card.
    for (int i = 0; i < 4; ++i) count_grid_->removeWidget(count_cells_[i]);
    for (QFrame* divider : dividers_) {
        count_grid_->removeWidget(divider);
        divider->setVisible(four);
    }
    for (int i = 0; i < 4; ++i) {
        if (four) {
            // In one row, cell i takes column 2i and its divider the odd column after it: cells in
            // 0, 2, 4 and 6, dividers in 1, 3 and 5. In the narrow form the cells make a two by
            // two block, so cell 3 goes to row 1, column 1, and the dividers are hidden.
            count_grid_->addWidget(count_cells_[i], 0, i * 2);
            if (i < 3) count_grid_->addWidget(dividers_[i], 0, i * 2 + 1);
        } else {
            count_grid_->addWidget(count_cells_[i], i / 2, i % 2);
        }
    }
}

// ---- the step ----

namespace {

// All that a check needs, copied from the window in one go. The check reads only these copies, and
// the fingerprint travels with the text so that the report can be tied to exactly what was
// checked.
struct Snapshot {
    QString text;
    QString prose;
    QString fingerprint;
    std::set<QString> exemptions;
    std::set<QString> ignored;
};

// Holds one opening of the step. Callbacks capture `this`, and dialog_ points to a local variable
// of run(), so nothing here may be used after run() has returned.
class QualityStep {
public:
    QualityStep(shell::MainWindow& window, const Json& account) : window_(window), account_(account) {}
    void run();

private:
    void preflight();
    void refresh_repetitions();
    void show_report();
    void capture(bool reviewed);
    void go_on();
    void view_in_manuscript(const std::optional<Json>& finding);
    int text_box_count() const;
    void convert_text_boxes();
    // A fingerprint that cannot be computed becomes an empty string, so callers can compare
    // without handling an exception.
    QString current_fingerprint() const {
        try {
            return _publish_manuscript_fingerprint(window_);
        } catch (const std::exception&) {
            return {};
        }
    }
    std::set<QString> exemptions() const {
        const QStringList pairs = aids::sorted_exemptions(aids::ExemptionOwner(window_));
        return {pairs.begin(), pairs.end()};
    }
    bool current() const { return report_ && !fingerprint_.isEmpty() && fingerprint_ == current_fingerprint(); }
    shell::Prompts& prompts() const { return window_.prompts(); }

    shell::MainWindow& window_;
    Json account_;
    StepDialog* dialog_ = nullptr;
    QualityCheckContent* content_ = nullptr;
    aids::RepetitionReview* review_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* sections_[3] = {};
    Confirmation* confirmation_ = nullptr;
    QPushButton* convert_ = nullptr;
    // Empty until a check succeeds and again after one fails. Code that reads the report tests
    // this first or runs only after a successful check.
    std::optional<Json> report_;
    QString fingerprint_;
    // Shared with the repetition review, so a change made there to the ignored set is seen here at
    // the next refresh without being passed along.
    std::shared_ptr<std::set<QString>> ignored_ = std::make_shared<std::set<QString>>();
    std::optional<Json> chosen_;
    bool navigate_ = false;
    // The wizard step to open after closing: "cover" when continuing, "content_declaration" when
    // going back. Empty for a dismissed dialog or a visit to the manuscript.
    std::optional<QString> next_;
};

// Runs the whole check and decides whether the author may continue. It is called on opening, by
// Run Again, after text boxes were converted, and when the manuscript turns out to have changed on
// the way to viewing it.
void QualityStep::preflight() {
    // The ignored set is fetched by project and fingerprint, so it must be fetched again for each
    // run. The review gets the same pointer before its findings are refreshed.
    ignored_ = aids::_repetition_ignored(window_, _publish_project_id(window_), current_fingerprint());
    review_->ignored = ignored_;
    // An earlier confirmation belonged to an earlier report. Only run() may restore one, after
    // comparing fingerprints.
    confirmation_->setChecked(false);
    try {
        // The first lambda reads the window and the second works on the snapshot alone, with no
        // capture. Keep reads of window_ out of the second one, so that the report depends on
        // nothing but the copied values.
        auto [snapshot, report] = _run_check_with_progress(
            dialog_, QUALITY_TITLE,
            [this] {
                return Snapshot{_publish_manuscript_text(window_), _publish_prose_text(window_),
                                _publish_manuscript_fingerprint(window_), exemptions(), *ignored_};
            },
            [](const Snapshot& taken) {
                return _run_quality_check(taken.text, taken.exemptions, taken.ignored, taken.prose);
            });
        // What Publish would refuse is an error here, before Final Check can call the book ready;
        // text boxes, the one thing it cannot carry, are turned into paragraphs in one step.
        const std::optional<QString> refusal = reading_refusal(window_);
        // Placed first, ahead of the errors from the text check. As it counts as an error, it also
        // disables Continue below.
        if (refusal) report["errors"].insert(report["errors"].begin(), to_std(*refusal));
        // The button appears only when there is a refusal and there are text boxes to convert; for
        // a refusal without any it would have nothing to do.
        convert_->setVisible(refusal && text_box_count() > 0);
        report_ = std::move(report);
        // Set before refresh_repetitions(), which compares it with the current fingerprint and
        // shows no findings if they differ.
        fingerprint_ = snapshot.fingerprint;
    } catch (const std::exception& error) {
        // No report means nothing to continue with: Continue and the confirmation are both
        // disabled, and Run Again is the way on.
        report_.reset();
        fingerprint_.clear();
        status_->setText(QStringLiteral("Checks could not finish. Run Again to retry."));
        content_->show_failure();
        dialog_->continue_button()->setEnabled(false);
        confirmation_->setEnabled(false);
        prompts().message(dialog_, {QMessageBox::Critical, QUALITY_TITLE, QString::fromUtf8(error.what())});
        return;
    }
    refresh_repetitions();
    // Read after the repetitions were refreshed, which changes warnings only, so the errors
    // counted here include the refusal added above. Unticking a disabled confirmation keeps it
    // from being saved as given.
    const bool clean = list_size(*report_, "errors") == 0;
    dialog_->continue_button()->setEnabled(clean);
    confirmation_->setEnabled(clean);
    if (!clean) confirmation_->setChecked(false);
}

// Gives 0 when no document or editor is open, so the convert button stays hidden then.
int QualityStep::text_box_count() const {
    const shell::DocumentSession* session = window_.active_session();
    editor::PagedEditor* editor = session ? session->editor() : nullptr;
    return editor ? int(editor->core().text_boxes().all_text_box_fragments().size()) : 0;
}

// The boxes' text becomes ordinary paragraphs where they stood, one step Undo takes back, and the
// check runs again.
void QualityStep::convert_text_boxes() {
    const shell::DocumentSession* session = window_.active_session();
    editor::PagedEditor* editor = session ? session->editor() : nullptr;
    // Without an editor there is nothing to convert, and the report already shown stays as it is.
    if (!editor) return;
    if (editor->core().read_only()) {
        prompts().message(dialog_, {QMessageBox::Information, QUALITY_TITLE,
                                    QStringLiteral("The manuscript cannot be changed now. Open it for editing and try again.")});
        return;
    }
    editor->core().text_boxes().convert_text_boxes_to_paragraphs();
    // The conversion changes the manuscript, so the report and its fingerprint are out of date and
    // the check has to run again.
    preflight();
}

// Needs a report: both callers make sure that one exists. It writes the numbers, the status line
// and the three lists together so that they agree.
void QualityStep::show_report() {
    content_->show_results(*report_);
    status_->setText(status_line(*report_));
    sections_[0]->setText(section_text((*report_)["errors"], QStringLiteral("No blocking technical errors were found.")));
    sections_[1]->setText(section_text((*report_)["warnings"], QStringLiteral("No warnings were found.")));
    sections_[2]->setText(
        section_text((*report_)["suggestions"], QStringLiteral("No additional preparation suggestions were found.")));
}

// Works out the repetitions again after the review has changed the exemptions or the ignored set,
// and swaps the matching warning in the report. The other results of the check are kept, so no
// full run is needed.
void QualityStep::refresh_repetitions() {
    // The passages of a changed manuscript no longer match the report, so the review is emptied
    // instead of pointing to wrong places.
    if (fingerprint_ != current_fingerprint()) {
        review_->set_findings(Json::array());
        return;
    }
    Json repetitions = kept_findings(
        _quality_review_locations(_publish_manuscript_text(window_), exemptions(), _publish_prose_text(window_)), *ignored_, true);
    // Only the number carries over: the elements are default values, one for each repetition,
    // because the summary is called with a list of findings.
    const std::vector<aids::repeated_words::RepetitionFinding> counted(repetitions.size());
    review_->set_findings(repetitions);
    if (!report_) return;
    // The new summary goes first, then the old warnings except the old summary. From a repetition
    // line and "Trailing spaces", one repetition left gives a fresh line and "Trailing spaces";
    // none left gives "Trailing spaces" alone.
    Json warnings = Json::array();
    if (!counted.empty()) warnings.push_back(to_std(aids::repeated_words::summary(counted)));
    for (const Json& warning : (*report_)["warnings"])
        if (!warning.is_string() || !to_qstring(warning.get<std::string>()).startsWith(REPETITION_PREFIX))
            warnings.push_back(warning);
    (*report_)["warnings"] = std::move(warnings);
    show_report();
}

// Writes the section from the report, replacing the earlier one. Without a report it still writes
// a complete section, with `ran` false, empty lists and an empty fingerprint, so a failed check
// cannot match the manuscript by an old fingerprint.
void QualityStep::capture(bool reviewed) {
    Json section{{"ran", bool(report_)},
                 {"method", "deterministic_local_preflight"},
                 {"errors", report_ ? (*report_)["errors"] : Json::array()},
                 {"warnings", report_ ? (*report_)["warnings"] : Json::array()},
                 {"suggestions", report_ ? (*report_)["suggestions"] : Json::array()},
                 {"stats", report_ ? (*report_)["stats"] : Json::object()},
                 {"authorReviewed", reviewed},
                 {"manuscriptFingerprint", to_std(report_ ? fingerprint_ : QString())}};
    wizard_state(window_).sections["qualityCheck"] = std::move(section);
}

void QualityStep::go_on() {
    // Tested before the report's contents, since those say nothing about a text that has been
    // edited since.
    if (fingerprint_ != current_fingerprint()) {
        prompts().message(dialog_, {QMessageBox::Information, QUALITY_TITLE,
                                    QStringLiteral("The manuscript has changed. Run Again before continuing.")});
        return;
    }
    // Still needed after the comparison above: when a check failed and the fingerprint cannot be
    // computed either, both are empty and compare as equal.
    if (!report_) {
        prompts().message(dialog_, {QMessageBox::Information, QUALITY_TITLE, QStringLiteral("Run the Quality Check before continuing.")});
        return;
    }
    if (list_size(*report_, "errors")) {
        prompts().message(dialog_, {QMessageBox::Warning, QUALITY_TITLE,
                                    QStringLiteral("Resolve the blocking error before continuing to publication.")});
        return;
    }
    // A tick is asked for only if there is something to review. With no errors, warnings or
    // suggestions the author may go on without it; a single suggestion makes it necessary.
    if ((list_size(*report_, "warnings") || list_size(*report_, "suggestions")) && !confirmation_->isChecked()) {
        prompts().message(dialog_, {QMessageBox::Information, QUALITY_TITLE,
                                    QStringLiteral("Review the warnings and suggestions, then confirm that you want to "
                                                   "continue.")});
        confirmation_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Saved as reviewed in either case, whether the author ticked the box or there was nothing to
    // tick.
    capture(true);
    next_ = QStringLiteral("cover");
    dialog_->accept();
}

// Taking an optional by const reference means that a finding handed over by the review is copied
// on the way in. The copy stays intact even if the check below replaces the review's list.
void QualityStep::view_in_manuscript(const std::optional<Json>& finding) {
    // A changed manuscript is checked again first, so that the section saved below describes the
    // present text. Unlike Continue, the visit goes ahead afterwards, whatever the new report
    // says.
    if (fingerprint_ != current_fingerprint()) {
        preflight();
        confirmation_->setChecked(false);
    }
    capture(confirmation_->isChecked());
    // If the draft cannot be saved the dialog stays open, so the author does not leave with an
    // unsaved step.
    if (!_persist_publication_draft(window_, QStringLiteral("quality_check"), dialog_)) return;
    chosen_ = finding;
    navigate_ = true;
    dialog_->reject();
}

void QualityStep::run() {
    // Copied before the first check, because capture() replaces the section while the dialog is
    // open and the saved confirmation is compared further down.
    const Json saved = json_member(wizard_state(window_).sections, "qualityCheck", null_json());
    StepDialog dialog(&window_, QStringLiteral("Quality check"),
                      QStringLiteral("Evrelle checks your manuscript for technical and preparation issues that are easy "
                                     "to miss before publication."));
    dialog_ = &dialog;
    status_ = new QLabel(QStringLiteral(u"Checking the active manuscript\u2026"));
    for (QLabel*& section : sections_) section = new QLabel;
    confirmation_ = new Confirmation(
        QStringLiteral("I have reviewed the warnings and suggestions and want to continue."));
    auto* run_again = new QPushButton(QStringLiteral("Run Again"));
    _make_primary(run_again);
    auto* view = new QPushButton(QStringLiteral("View in Manuscript"));
    content_ = new QualityCheckContent(status_, sections_[0], sections_[1], sections_[2], confirmation_, run_again, view);
    convert_ = new QPushButton(QStringLiteral("Convert Text Boxes to Paragraphs"));
    convert_->hide();
    content_->add_error_action(convert_);
    // The review calls back for two things: to visit a finding in the manuscript, and to have the
    // repetition list and warning worked out again.
    review_ = new aids::RepetitionReview(
        aids::ExemptionOwner(window_), [this](const Json& finding) { view_in_manuscript(finding); },
        [this] { refresh_repetitions(); });
    content_->insert_review(review_);
    frame_step_dialog(dialog, QUALITY_TITLE, content_);

    // Needs all the widgets above, since it sets the review, the buttons, the confirmation and the
    // texts. The first check is thus finished before the dialog is run.
    preflight();
    // Has to follow preflight(), which clears the tick and sets the fingerprint. The tick returns
    // only if the text is the one the author reviewed and no error has disabled the box.
    if (report_ && json_text(saved, "manuscriptFingerprint") == fingerprint_ &&
        json_member(saved, "authorReviewed", null_json()) == true && confirmation_->isEnabled())
        confirmation_->setChecked(true);

    QObject::connect(run_again, &QPushButton::clicked, &dialog, [this] { preflight(); });
    QObject::connect(convert_, &QPushButton::clicked, &dialog, [this] { convert_text_boxes(); });
    QObject::connect(view, &QPushButton::clicked, &dialog, [this] { view_in_manuscript(std::nullopt); });
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [this] { go_on(); });
    // Leaving by Back and saving both go through capture() with the tick as it stands, so an
    // unconfirmed review is stored as unconfirmed.
    const auto save = connect_back_and_save(
        dialog, window_, QStringLiteral("quality_check"), [this] { capture(confirmation_->isChecked()); },
        [this] { next_ = QStringLiteral("content_declaration"); });

    _exec_publish_step(dialog, window_, account_, QStringLiteral("quality_check"), save);
    // A destination in the wizard comes first, then the visit to the manuscript. With neither set,
    // the step ends without opening anything.
    if (next_) {
        _resume_publication(window_, account_, *next_);
    } else if (navigate_) {
        const std::shared_ptr<std::set<QString>> ignored =
            aids::_repetition_ignored(window_, _publish_project_id(window_), current_fingerprint());
        // The findings are worked out again from the manuscript, because the saved section holds
        // messages and counts but no passages to visit.
        const Json findings = kept_findings(
            _quality_review_locations(_publish_manuscript_text(window_), exemptions(), _publish_prose_text(window_)), *ignored, false);
        // The View in Manuscript button passes no finding, which gives an empty id and so opens
        // the review without a chosen passage.
        const QString id = chosen_ ? json_text(*chosen_, "id") : QString();
        aids::enter_review(window_, account_, findings, QStringLiteral("quality_check"),
                           id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    }
}

}  // namespace

// The step lives on the stack for one opening. What has to last is in the wizard's section, so a
// later call starts afresh and reads it from there.
void show_quality_check(shell::MainWindow& window, const Json& account) {
    QualityStep step(window, account);
    step.run();
}

}  // namespace evrelle::publish
