/*
 * Runs the wizard's content step: the author rates content categories, a lexicon scan lists
 * passages that may bear on them, and the outcome goes into the wizard's "contentDeclaration"
 * section. ContentStep creates the inputs and holds the check state, while
 * ContentDeclarationContent arranges those inputs and switches between editing and results. A
 * check is tied to a manuscript fingerprint and a lexicon version: a changed fingerprint brings
 * back the check controls, and a changed version voids a saved check on opening. run() restores
 * the saved data, shows the dialog and opens the next screen only after it has closed.
 */
#include "publish/check_steps/content_declaration_step.h"

#include "aids/publishing_placement.h"
#include "aids/publishing_review.h"
#include "common/error.h"
#include "common/registry.h"
#include "content_checks/interpretation.h"
#include "content_checks/priorities.h"
#include "content_checks/ui/content_check_review.h"
#include "content_checks/ui/guided_results.h"
#include "content_checks/verification.h"
#include "content_checks/verification_config.h"
#include "publish/check_steps/check_look.h"
#include "publish/step_base.h"
#include "publish/draft_store.h"
#include "publish/manuscript_checks.h"
#include "publish/publish_look.h"
#include "publish/wizard_frame.h"
#include "publish/wizard_steps.h"
#include "shell/main_window.h"
#include "shell/prompts.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace evrelle::publish {
namespace {

const QString CONTENT_TITLE = QStringLiteral("Content Declaration & Check");
// The label beside the check button starts with this text from build(). open_saved_check()
// replaces it when a saved check is void, render() when the manuscript has changed, and
// run_check() when there is no text to scan.
const QString FIRST_CHECK_TEXT = QStringLiteral(
    "Enter your declarations above first. Then run the check to compare your selections against possible content in "
    "the manuscript.");
const QString VOID_TEXT = QStringLiteral(
    "Run Content Check again to refresh the findings. The checker has changed or the saved passage details are "
    "unavailable on this device.");
const QString CHANGED_TEXT =
    QStringLiteral("The manuscript has changed. Run Content Check again to review current passages.");
const QString EMPTY_TEXT = QStringLiteral(
    "Evrelle could not find manuscript text to scan. You can still continue using your own content declaration.");
// Shown with the caught error's own text after a blank line, both when the installed version
// cannot be read on opening and when a scan fails.
const QString FAILURE_TEXT = QStringLiteral(
    "Evrelle could not run the content check. Make sure content_safety_lexicon.json is installed in "
    "publishing/resources.");

// Turns a stored rating value into the label of its level. A value that matches no level is
// returned as it is, so the preview still shows something for it.
QString level_label(const QString& value) {
    for (const RatingLevel& level : RATING_LEVELS)
        if (value == QLatin1String(level.value)) return QString::fromLatin1(level.label);
    return value;
}

// The review status maps of this run of the program, by (fingerprint, lexicon version).
class CheckReviews : public QObject {
public:
    explicit CheckReviews(QObject* parent) : QObject(parent) {}
    // The key joins fingerprint and lexicon version, so statuses given to one text under one
    // lexicon do not turn up for another text or another lexicon.
    std::map<std::pair<QString, QString>, Json> maps;
};

// Keeps the maps in a named child object of the window, created on first use. They therefore
// outlive a single opening of the step and are deleted with the window. The lookup goes by object
// name among direct children, so the name must stay the same here and be used by no other child.
std::map<std::pair<QString, QString>, Json>& _content_check_reviews(shell::MainWindow& window) {
    static const QString name = QStringLiteral("PublishContentCheckReviews");
    auto* reviews = window.findChild<CheckReviews*>(name, Qt::FindDirectChildrenOnly);
    if (!reviews) {
        reviews = new CheckReviews(&window);
        reviews->setObjectName(name);
    }
    return reviews->maps;
}

// A null or a value of another type counts as an empty list, so callers can loop over the result
// or store it without testing its type.
Json as_list(const Json& value) { return value.is_array() ? value : Json::array(); }

// Callers bind `const Json&` to what json_member() gives back with this as the fallback. Static
// lifetime keeps such a reference valid, where a temporary could be gone at the end of the
// statement.
const Json& empty_object() {
    static const Json value = Json::object();
    return value;
}

}  // namespace

// ---- the content area ----

ContentDeclarationContent::ContentDeclarationContent(std::map<QString, QComboBox*> ratings, QPlainTextEdit* notes,
                                                     QLabel* explanation, QPushButton* run, QLabel* check_text,
                                                     Confirmation* confirmation, shell::Prompts& prompts,
                                                     QWidget* parent)
    : ArrangedContent({900}, parent), ratings_(std::move(ratings)), notes_(notes) {
    QFont font(QStringLiteral("Inter"));
    font.setPointSize(10);
    setFont(font);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto [rating_card, rating_body] =
        card(QStringLiteral("Reader Content Information"),
             QStringLiteral("These declarations help readers understand what they may encounter in this work and can "
                            "support reader filtering."),
             QStringLiteral("shield"), this);
    rating_card_ = rating_card;
    // The grid stays empty while the rows are made below. relayout() places them, so rows_ has to
    // be complete before the first arrangement at the end of the constructor.
    rating_grid_ = new QGridLayout;
    rating_grid_->setHorizontalSpacing(24);
    rating_body->addLayout(rating_grid_);
    for (const ContentCategory& category : CATEGORIES) {
        auto* label = new QLabel(QString::fromLatin1(category.label), rating_card_);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("WorkFieldLabel"));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        // at() throws for a missing key, so the caller must supply a box for each entry of
        // CATEGORIES, as build() does.
        QComboBox* box = ratings_.at(QString::fromLatin1(category.key));
        box->setParent(rating_card_);
        box->setFixedWidth(128);
        box->setMinimumHeight(38);
        rows_.emplace_back(label, box);
    }
    // Hidden until show_editor() offers the rating cards from within the results; before a check
    // there are no results to go back to.
    back_to_results = new QPushButton(QStringLiteral("Back to check results"), rating_card_);
    back_to_results->hide();
    rating_body->addWidget(back_to_results, 0, Qt::AlignLeft);
    column->addWidget(rating_card_);

    side_by_side_ = new QBoxLayout(QBoxLayout::TopToBottom);
    side_by_side_->setSpacing(16);
    const QString notes_hint =
        QStringLiteral("Optional. Add context readers may want to know about that is not covered above.");
    auto [notes_card, notes_body] =
        card(QStringLiteral("Additional themes or content notes"), notes_hint, QStringLiteral("info"), this);
    notes_card_ = notes_card;
    notes_->setParent(notes_card_);
    notes_->setPlaceholderText(notes_hint);
    notes_->setFixedHeight(140);
    notes_body->addWidget(notes_);
    auto [preview_card, preview_body] = card(QStringLiteral("Reader-Facing Preview"),
                                             QStringLiteral("Content information readers may see on Evrelle."),
                                             QStringLiteral("eye"), this);
    preview_card_ = preview_card;
    preview_ = new QWidget(preview_card_);
    preview_rows_ = new QVBoxLayout(preview_);
    preview_rows_->setContentsMargins(0, 0, 0, 0);
    preview_body->addWidget(preview_);
    // Side by side, the stretch factors share the width 42 to 58: of 1000 px to divide, the notes
    // get about 420 and the preview about 580.
    side_by_side_->addWidget(notes_card_, 42);
    side_by_side_->addWidget(preview_card_, 58);
    column->addLayout(side_by_side_);

    auto [check_card, check_body] = card(QStringLiteral("Evrelle Content Check *"), QString(), QStringLiteral("search"), this);
    check_card_ = check_card;
    // The explanation, button, label and confirmation arrive without a parent. setParent() places
    // them under this widget, and from then on Qt deletes them along with it.
    explanation->setParent(check_card_);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    check_body->addWidget(explanation);
    run->setParent(check_card_);
    run->setMinimumWidth(150);
    check_body->addWidget(run, 0, Qt::AlignLeft);
    check_text->setParent(check_card_);
    check_text->setTextFormat(Qt::PlainText);
    check_text->setWordWrap(true);
    check_text->setStyleSheet(QStringLiteral("background: #f6efe6; border-radius: 8px; padding: 10px;"));
    check_body->addWidget(check_text);
    column->addWidget(check_card_);

    std::vector<std::pair<QString, QString>> categories;
    for (const ContentCategory& category : CATEGORIES)
        categories.emplace_back(QString::fromLatin1(category.label), QString::fromLatin1(category.key));
    // The review gets the same combo boxes as the rating card, not copies of their values, so both
    // work on one set of ratings.
    review = new content_checks::ContentCheckReview(categories, ratings_, prompts, this);
    review->hide();
    column->addWidget(review);
    confirmation->setParent(this);
    column->addWidget(confirmation);
    column->addStretch(1);

    // Each change of a rating or of the notes rebuilds the preview, so it needs no separate update
    // when run() fills in saved values.
    for (const auto& [key, box] : ratings_)
        connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(back_to_results, &QPushButton::clicked, this, [this] { show_results(); });
    // Both calls need the finished widgets: the arrangement places the rows collected in rows_,
    // and refresh() reads the boxes and notes to build the first preview.
    arrange(FIRST_WIDTH);
    refresh();
}

// The results view leaves only the review and the confirmation on screen. The rating boxes are
// hidden, not removed, so their values still count for the preview, the diagnostics and saving.
void ContentDeclarationContent::show_results() {
    rating_card_->hide();
    notes_card_->hide();
    preview_card_->hide();
    check_card_->hide();
    back_to_results->hide();
    review->show();
}

// Opens the editor from the results and puts the focus on one category's box. The check card stays
// hidden because the results are still there below; a new run is started from the report through
// on_rerun. An unknown category still shows the editor but moves no focus.
void ContentDeclarationContent::show_editor(const QString& category) {
    rating_card_->show();
    notes_card_->show();
    preview_card_->show();
    check_card_->hide();
    back_to_results->show();
    review->show();
    QPointer<ContentDeclarationContent> self(this);
    // The focus waits for the event loop, so that the cards just shown can be laid out before a
    // scroll area is asked to reveal the box. `self` turns null if the content is deleted before
    // then.
    QTimer::singleShot(0, this, [self, category] {
        if (!self) return;
        const auto found = self->ratings_.find(category);
        if (found == self->ratings_.end()) return;
        found->second->setFocus(Qt::OtherFocusReason);
        // Walks up the parents to the nearest scroll area and stops there. If there is none, the
        // box has the focus but nothing scrolls.
        for (QWidget* up = self->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(found->second);
                break;
            }
    });
}

// The view before a check and after one that no longer fits: all inputs and the check button are
// shown, while the review and the way back to it are hidden.
void ContentDeclarationContent::show_check_controls() {
    rating_card_->show();
    notes_card_->show();
    preview_card_->show();
    check_card_->show();
    back_to_results->hide();
    review->hide();
}

void ContentDeclarationContent::refresh() {
    // takeAt() removes an item from the layout but deletes neither the item nor its widget, so
    // both are deleted here. Without that, old labels would stay on the preview as its children.
    while (QLayoutItem* item = preview_rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto add = [this](const QString& text, const QString& style) {
        auto* label = new QLabel(text, preview_);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (!style.isEmpty()) label->setStyleSheet(style);
        preview_rows_->addWidget(label);
    };
    bool any = false;
    for (const ContentCategory& category : CATEGORIES) {
        const QComboBox* box = ratings_.at(QString::fromLatin1(category.key));
        const QString value = box->currentData().toString();
        // Unrated categories and those rated "none" are left out of what readers see.
        if (value.isEmpty() || value == QLatin1String("none")) continue;
        // The heading is added just before the first rated category, so it appears once and never
        // without a row under it.
        if (!any) add(QStringLiteral("Content notes"), QStringLiteral("font-weight: 600;"));
        any = true;
        add(QString::fromLatin1(category.label) + QStringLiteral(u" \u00b7 ") + level_label(value),
            QStringLiteral("background: #f3e6da; border-radius: 10px; padding: 4px 10px;"));
    }
    // Trimming makes notes of spaces and line breaks count as empty. With no rating above "none"
    // and notes of two spaces, the preview shows just the line saying that nothing is selected.
    const QString notes = notes_->toPlainText().trimmed();
    if (!any && notes.isEmpty()) add(QStringLiteral("No content notes currently selected."), QString());
    if (!notes.isEmpty()) {
        add(QStringLiteral("Additional notes"), QStringLiteral("font-weight: 600;"));
        add(notes, QString());
    }
}

void ContentDeclarationContent::relayout(int band) {
    const bool wide = band >= 1;
    // Takes the widgets out of their old cells before placing them again. removeWidget() leaves
    // them alive under the rating card, so the boxes keep their values through a change of width.
    for (const auto& [label, box] : rows_) {
        rating_grid_->removeWidget(label);
        rating_grid_->removeWidget(box);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Wide, the rows fill two blocks of five, each block a label column and a box column. Row
        // 7 lands in grid row 7 % 5 = 2 with its label in column 7 / 5 * 2 = 2 and its box in
        // column 3. Narrow, it stays in row 7, columns 0 and 1.
        const int row = wide ? int(i % 5) : int(i);
        const int column = wide ? int(i / 5) * 2 : 0;
        rating_grid_->addWidget(rows_[i].first, row, column);
        rating_grid_->addWidget(rows_[i].second, row, column + 1);
    }
    // A grid keeps the stretch of a column even when the column is empty. Resetting all four first
    // keeps column 2 from taking up width after a change from wide to narrow.
    for (int c = 0; c < 4; ++c) rating_grid_->setColumnStretch(c, 0);
    rating_grid_->setColumnStretch(0, 1);
    if (wide) rating_grid_->setColumnStretch(2, 1);
    side_by_side_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// ---- the step ----

namespace {

// Holds one opening of the step. The widgets made in build() belong to the dialog's widget tree,
// and the callbacks capture `this`, so the object has to live as long as the dialog does.
class ContentStep {
public:
    ContentStep(shell::MainWindow& window, const Json& account) : window_(window), account_(account) {}
    void run();

private:
    void build();
    void open_saved_check();
    void run_check();
    void render();
    Json& current_statuses();
    bool has_current_statuses() const;
    void capture(bool confirmed);
    // Continue depends on this. The fingerprint is computed afresh at each call, so an edit after
    // the check makes it false without anything having to reset the state.
    bool is_current() const { return state_.ran && state_.fingerprint == fingerprint(); }
    QString fingerprint() const { return _publish_manuscript_fingerprint(window_); }
    void go_on();
    void view_in_manuscript(const Json& finding);
    const ContentScan& scan() const { return window_.registry().get<ContentCheckSource>().scan; }

    shell::MainWindow& window_;
    Json account_;
    Json saved_ = Json::object();
    // Points to a local variable of run() and is valid only while run() is executing.
    StepDialog* dialog_ = nullptr;
    ContentDeclarationContent* content_ = nullptr;
    std::map<QString, QComboBox*> ratings_;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* run_ = nullptr;
    QLabel* check_text_ = nullptr;
    Confirmation* confirmation_ = nullptr;
    std::optional<QString> chosen_;  // the finding to show once the dialog has closed
    // Tells a dialog closed to visit the manuscript from one that was simply dismissed, since both
    // end in reject().
    bool navigate_ = false;
    bool accepted_ = false;
    std::optional<QString> back_;

    // What is known of the latest check, loaded from the saved section or filled by a run.
    // `findings` holds the counts by category and `locations` the single passages. When `ran` is
    // false the other fields may still hold values, so test it first.
    struct CheckState {
        bool ran = false;
        Json findings = Json::object();
        Json locations = Json::array();
        Json topics = Json::array();
        QString fingerprint;
        QString lexicon_version;
        bool youth = false;
        bool hard_block = false;
    } state_;
};

// Creates the inputs without parents and hands them to the content area, which takes them over.
// They must exist before run() restores saved values into them.
void ContentStep::build() {
    for (const ContentCategory& category : CATEGORIES) {
        auto* box = new QComboBox;
        // Each box shows the label and carries the level's value as item data. Saved ratings and
        // the preview go by the value, so labels can be reworded without touching saved sections.
        for (const RatingLevel& level : RATING_LEVELS)
            box->addItem(QString::fromLatin1(level.label), QString::fromLatin1(level.value));
        box->setAccessibleName(QString::fromLatin1(category.label));
        ratings_[QString::fromLatin1(category.key)] = box;
    }
    notes_ = new QPlainTextEdit;
    run_ = new QPushButton(QStringLiteral("Run Content Check"));
    _make_primary(run_);
    check_text_ = new QLabel(FIRST_CHECK_TEXT);
    confirmation_ = new Confirmation(QStringLiteral(
        "I have reviewed these content declarations and confirm they are accurate to the best of my knowledge."));
    auto* explanation = new QLabel(QStringLiteral(
        "Evrelle can perform a local, deterministic text check using its detailed content-safety lexicon, including "
        "explicit terms, slang, phrases, and context-sensitive indicators. It does not use AI and it does not decide "
        "how your book should be labeled. It points out possible items for you to review."));
    content_ = new ContentDeclarationContent(ratings_, notes_, explanation, run_, check_text_, confirmation_,
                                             window_.prompts());
}

// Loads the saved check into state_ and then tests whether it still counts. Here it is compared
// with the installed checker only; whether the manuscript has changed since is left to render().
void ContentStep::open_saved_check() {
    const Json& check = json_member(saved_, "contentCheck", empty_object());
    // Only a true boolean counts as a check that ran. A missing member, a null or a text leaves
    // the state at its defaults.
    if (json_member(check, "ran", null_json()) == true) {
        state_.ran = true;
        const Json& findings = json_member(check, "findings", null_json());
        state_.findings = findings.is_object() ? findings : Json::object();
        state_.fingerprint = json_text(check, "manuscriptFingerprint");
        state_.lexicon_version = json_text(check, "lexiconVersion");
        state_.youth = json_member(check, "youthReviewRequired", null_json()) == true;
        state_.hard_block = json_member(check, "hardBlockPendingReview", null_json()) == true;
    }
    state_.locations = as_list(json_member(check, "locations", null_json()));
    state_.topics = as_list(json_member(check, "contextualTopics", null_json()));
    if (!state_.ran) return;

    // A lexicon that cannot be read now leaves the saved check void and says why; the step opens.
    std::optional<QString> installed;
    QString failure;
    try {
        installed = installed_lexicon_version(scan());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A saved check is void if any part of the checker moved on: a check saved under lexicon "1"
    // is dropped when "2" is installed, and so is one with another interpretation version. A
    // section without "locations" is void too, because the review has no passages to show from it.
    const bool stale = !installed || state_.lexicon_version != *installed ||
                       json_text(check, "interpretationVersion") != content_checks::VERSION ||
                       !check.contains("locations");
    if (!stale) return;
    // The fingerprint and lexicon version are kept on purpose: capture() looks up the review
    // statuses by them, so saving a void check does not lose the reviews already made.
    state_.ran = false;
    state_.findings = Json::object();
    state_.locations = Json::array();
    state_.topics = Json::array();
    check_text_->setText(installed ? VOID_TEXT : FAILURE_TEXT + QStringLiteral("\n\n") + failure);
}

// Asks without creating an entry, unlike current_statuses(). capture() uses it so that merely
// saving does not add an empty map.
bool ContentStep::has_current_statuses() const {
    auto& maps = _content_check_reviews(window_);
    return maps.count({state_.fingerprint, state_.lexicon_version}) > 0;
}

// Returns the live status map for the present fingerprint and lexicon version, creating it on
// first use. The reference stays valid when other entries are added, as std::map does not move its
// elements.
Json& ContentStep::current_statuses() {
    auto& maps = _content_check_reviews(window_);
    const std::pair<QString, QString> pair{state_.fingerprint, state_.lexicon_version};
    if (const auto found = maps.find(pair); found != maps.end()) return found->second;
    const Json& check = json_member(saved_, "contentCheck", empty_object());
    Json seed = Json::object();
    // A new entry starts from the saved statuses only if they were saved for this same pair. A
    // check of changed text therefore starts empty instead of inheriting statuses from the older
    // text.
    if (pair == std::pair{json_text(check, "manuscriptFingerprint"), json_text(check, "lexiconVersion")} &&
        json_member(check, "reviewStatuses", null_json()).is_object())
        seed = check["reviewStatuses"];
    return maps[pair] = std::move(seed);
}

void ContentStep::render() {
    content_->review->hide();
    check_text_->show();
    // Findings for another text would point at the wrong passages, so they are not shown. state_
    // is left alone: is_current() already fails on the same comparison, and Continue stays refused
    // until a new run.
    if (state_.fingerprint != fingerprint()) {
        content_->show_check_controls();
        check_text_->setText(CHANGED_TEXT);
        return;
    }
    // Fetched only once the fingerprint is known to match, because the call may create the entry
    // for it.
    Json& statuses = current_statuses();
    check_text_->hide();
    content_->review->set_findings(
        state_.locations, statuses, [this](const Json& finding) { view_in_manuscript(finding); }, state_.youth,
        state_.hard_block);
    content_->show_results();
}

// Scans the current manuscript and replaces the state of the check. The confirmation is cleared
// first, since it was given for the earlier findings, and the view goes back to the check controls
// until there is something to show.
void ContentStep::run_check() {
    const QString text = _publish_manuscript_text(window_);
    state_.topics = Json::array();
    // Keeps the author's ratings as they stand before the findings are seen. capture() hands them
    // to analyze() beside the ratings at the time of saving, so the two can be told apart.
    content_->review->initial_ratings = content_->review->ratings();
    confirmation_->setChecked(false);
    content_->show_check_controls();
    check_text_->show();
    state_.ran = true;
    try {
        // Taken before the scan and tested again in render(), so a result is not shown if the
        // manuscript has a different fingerprint by then.
        state_.fingerprint = fingerprint();
    } catch (const std::exception& error) {
        state_.ran = false;
        window_.prompts().message(dialog_, {QMessageBox::Critical, QStringLiteral("Content Check"),
                                            QString::fromUtf8(error.what())});
        return;
    }
    // A manuscript without text counts as a completed run: `ran` stays true and the fingerprint is
    // set, so the author can confirm and continue on the declarations alone. Findings from an
    // earlier text are emptied here and in the aids.
    if (text.trimmed().isEmpty()) {
        state_.findings = Json::object();
        state_.locations = Json::array();
        state_.lexicon_version.clear();
        state_.youth = state_.hard_block = false;
        aids::replace_findings(window_, Json::array());
        check_text_->setText(EMPTY_TEXT);
        return;
    }
    OrderedJson result;
    // The first lambda supplies the text read at the top and the second scans it with its own copy
    // of the scanner. Neither reads the step's fields, so they work on fixed input wherever the
    // helper runs them.
    try {
        const ContentScan scanner = scan();
        result = _run_check_with_progress(
                     dialog_, QStringLiteral("Content Check"), [text] { return text; },
                     [scanner](const QString& snapshot) { return _content_check_result(snapshot, scanner); })
                     .second;
    } catch (const std::exception& error) {
        // After a failed scan the check counts as not run, so is_current() is false and Continue
        // is refused until a run succeeds.
        state_.ran = false;
        state_.findings = Json::object();
        state_.locations = Json::array();
        window_.prompts().message(dialog_, {QMessageBox::Critical, QStringLiteral("Content Check"),
                                            FAILURE_TEXT + QStringLiteral("\n\n") + QString::fromUtf8(error.what())});
        return;
    }
    const Json scanned = to_sorted(result);
    // The name shifts here: the scanner's "findings" are the single passages and become
    // `locations`, while `findings` in the state is the count by category made from them. Two
    // passages in one category give two locations but one category entry.
    state_.locations = as_list(json_member(scanned, "findings", null_json()));
    state_.topics = as_list(json_member(scanned, "contextualTopics", null_json()));
    state_.findings = category_counts(state_.locations);
    state_.lexicon_version = json_text(scanned, "lexiconVersion");
    state_.youth = json_member(scanned, "youthReviewRequired", null_json()) == true;
    state_.hard_block = json_member(scanned, "hardBlockPendingReview", null_json()) == true;
    // Counted from the scanned text and set before render(), so the review does not work with the
    // length of an earlier version.
    content_->review->words = content_checks::word_count(text);
    aids::replace_findings(window_, state_.locations, true);
    render();
}

// Writes the whole "contentDeclaration" section from the widgets and state_, replacing what was
// there. Continue, Back, Save and the visit to the manuscript all go through it, so anything to be
// kept must be listed here.
void ContentStep::capture(bool confirmed) {
    content_checks::ContentCheckReview& review = *content_->review;
    std::set<std::string> current;
    for (const Json& location : state_.locations) current.insert(to_std(content_checks::identity(location)));
    const bool has_map = has_current_statuses();
    // Without a map for this check the statuses are an empty object, so the diagnostics can be
    // worked out without creating an entry.
    const Json no_statuses = Json::object();
    const Json& statuses = has_map ? current_statuses() : no_statuses;
    const Json ratings = review.ratings();
    const OrderedJson diagnostics = content_checks::analyze(state_.locations, ratings, review.work.value_or(Json::object()),
                                                            review.words, statuses, review.patterns, review.initial_ratings);
    Json stored = Json::object();
    // After a run only statuses of passages still found are stored: with statuses for A and B and
    // findings A and C, just A is kept. Without a valid run there is no list to filter by, so the
    // map is stored whole, or else the statuses the section had on opening.
    if (state_.ran) {
        for (const auto& [identity, status] : statuses.items())
            if (current.count(identity)) stored[identity] = status;
    } else if (has_map) {
        stored = statuses;
    } else {
        const Json& saved = json_member(json_member(saved_, "contentCheck", empty_object()), "reviewStatuses", null_json());
        if (saved.is_object()) stored = saved;
    }
    Json patterns = Json::array();
    for (const QString& pattern : review.patterns) patterns.push_back(to_std(pattern));
    // These version fields are what a later opening compares with the installed rules. Leaving out
    // the lexicon or interpretation version would void the check each time, and without the rule
    // version the confirmation would not be restored.
    const Json check{
        {"ran", state_.ran},
        {"method", "deterministic_local_lexicon"},
        {"lexiconVersion", to_std(state_.lexicon_version)},
        {"youthReviewRequired", state_.youth},
        {"hardBlockPendingReview", state_.hard_block},
        {"findings", state_.findings},
        {"locations", state_.locations},
        {"contextualTopics", state_.topics},
        {"interpretationVersion", to_std(content_checks::VERSION)},
        {"reviewPriorityVersion", content_checks::PRIORITY_VERSION},
        {"verificationRuleVersion", content_checks::declaration_config::RULE_VERSION},
        {"expectedPatterns", patterns},
        {"initialRatings", review.initial_ratings.is_object() ? review.initial_ratings : ratings},
        {"diagnostics", to_sorted(diagnostics)},
        {"reviewStatuses", stored},
        {"manuscriptFingerprint", to_std(state_.fingerprint)},
    };
    wizard_state(window_).sections["contentDeclaration"] = Json{
        {"ratings", ratings},
        {"additionalNotes", to_std(notes_->toPlainText().trimmed())},
        {"contentCheck", check},
        {"authorConfirmed", confirmed},
    };
}

void ContentStep::go_on() {
    // Two conditions hold the author back, the check first and then the confirmation. Each comes
    // with its message and the widget it concerns.
    if (refuse(dialog_, CONTENT_TITLE,
               {{!is_current(), "Run the Content Check on the current manuscript before continuing.", run_},
                {!confirmation_->isChecked(), "Confirm that you have reviewed the content declaration before continuing.",
                 confirmation_}})) {
        return;
    }
    // The confirmation was tested just above, so the section is written as confirmed before the
    // dialog closes. run() reads accepted_ afterwards to choose the next step.
    capture(true);
    accepted_ = true;
    dialog_->accept();
}

void ContentStep::view_in_manuscript(const Json& finding) {
    // If the text changed since the check, the passage may have moved. render() then shows the
    // notice to run again, and the dialog stays open.
    if (state_.fingerprint != fingerprint()) {
        render();
        return;
    }
    // The section is captured first so that the draft saved next holds the present ratings and
    // statuses. If saving fails, the dialog stays open and nothing is lost by leaving.
    capture(confirmation_->isChecked());
    if (!_persist_publication_draft(window_, QStringLiteral("content_declaration"), dialog_)) return;
    const QString id = json_text(finding, "id");
    // A finding without an id still opens the manuscript, only with no particular finding chosen.
    chosen_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    navigate_ = true;
    dialog_->reject();
}

void ContentStep::run() {
    const Json& sections = wizard_state(window_).sections;
    // A copy, not a reference: capture() overwrites this section while the dialog is open, and
    // saved_ has to keep the state found on opening.
    saved_ = json_member(sections, "contentDeclaration", empty_object());
    if (!saved_.is_object()) saved_ = Json::object();
    StepDialog dialog(&window_, QStringLiteral("Content declaration"),
                      QStringLiteral("Help readers understand what they may encounter in this work."));
    dialog_ = &dialog;
    build();
    frame_step_dialog(dialog, CONTENT_TITLE, content_);

    // 1. Ratings and notes as saved.
    const Json& saved_ratings = json_member(saved_, "ratings", empty_object());
    // A category with no text saved for it passes nullopt instead of an empty value, so a missing
    // rating is told apart from a saved one.
    for (const auto& [key, box] : ratings_) {
        const Json& value = json_member(saved_ratings, to_std(key), null_json());
        _set_combo_data(box, value.is_string() ? std::optional<QVariant>(json_text(saved_ratings, to_std(key)))
                                               : std::nullopt);
    }
    notes_->setPlainText(json_text(saved_, "additionalNotes"));

    // 2.-4. The review's context and the saved check, void when the checker changed.
    const Json& check = json_member(saved_, "contentCheck", empty_object());
    QStringList patterns;
    for (const Json& pattern : as_list(json_member(check, "expectedPatterns", null_json())))
        if (pattern.is_string()) patterns << to_qstring(pattern.get<std::string>());
    const Json& work = json_member(sections, "workDetails", empty_object());
    const Json& initial = json_member(check, "initialRatings", null_json());
    // The context must be in place before render() fills the review. Ratings from before the first
    // check fall back to the saved ratings when the section has none of their own.
    content_->review->configure_context(work.is_object() ? work : Json::object(),
                                        content_checks::word_count(_publish_manuscript_text(window_)), patterns,
                                        initial.is_object() ? initial : saved_ratings);
    if (const auto& cover = wizard_state(window_).cover_bytes) content_->review->report->cover_bytes = *cover;
    content_->review->excerpt_source = [this] { return _publish_manuscript_text(window_); };
    open_saved_check();

    // 5. The confirmation only for a current check that still counts under today's rules.
    QString now;
    try {
        now = fingerprint();
    } catch (const std::exception&) {
    }
    // The saved tick comes back only if the check is still valid, belongs to the present text and
    // was confirmed under the present verification rules. If one of these fails, the author has to
    // confirm again.
    confirmation_->setChecked(json_member(saved_, "authorConfirmed", null_json()) == true && state_.ran &&
                              state_.fingerprint == now &&
                              json_member(check, "verificationRuleVersion", null_json()) == content_checks::declaration_config::RULE_VERSION);
    // Connected after the saved ratings are in the boxes, so only a later change clears the tick.
    // Editing the notes does not clear it.
    for (const auto& [key, box] : ratings_)
        QObject::connect(box, &QComboBox::currentIndexChanged, confirmation_, [this] { confirmation_->setChecked(false); });

    // 6. Results before the dialog shows.
    if (state_.ran) render();

    content_->review->report->on_continue = [this] { go_on(); };
    content_->review->report->on_rerun = [this] { run_check(); };
    content_->review->report->on_edit = [this](const QString& category) { content_->show_editor(category); };
    QObject::connect(run_, &QPushButton::clicked, &dialog, [this] { run_check(); });
    QObject::connect(dialog.continue_button(), &QPushButton::clicked, &dialog, [this] { go_on(); });
    const auto save = connect_back_and_save(
        dialog, window_, QStringLiteral("content_declaration"), [this] { capture(confirmation_->isChecked()); },
        [this] { back_ = QStringLiteral("work_details"); });

    // 7. The dialog, then where the author asked to go.
    _exec_publish_step(dialog, window_, account_, QStringLiteral("content_declaration"), save);
    // The next screen opens only now that the dialog has finished. If none of the three is set,
    // the dialog was closed without a destination and the step simply ends.
    if (accepted_) {
        _resume_publication(window_, account_, QStringLiteral("quality_check"));
    } else if (back_) {
        _resume_publication(window_, account_, *back_);
    } else if (navigate_) {
        aids::enter_review(window_, account_, state_.locations, QStringLiteral("content_declaration"), chosen_);
    }
}

}  // namespace

// The step is a local object whose address the dialog's callbacks hold. That works because run()
// keeps control until the dialog is done.
void show_content_declaration(shell::MainWindow& window, const Json& account) {
    ContentStep step(window, account);
    step.run();
}

}  // namespace evrelle::publish
