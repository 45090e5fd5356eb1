/*
 * Checks the manuscript and turns the findings into cards the author can decide on. run_preflight
 * leads through catch_up, which reads recent edits in steps, to start_check, which gives a
 * snapshot to a worker; poll takes the finished book, and show_results groups its findings. The
 * button handlers act on the selected card, record the choice in the host's data, and then show
 * the results again or start a new check. groups_, shown_, displayed_ and the list's rows share
 * one index per card and have to be rebuilt together.
 */
#include "format_workspace/ui/review_step.h"

#include "aids/exemption_dialog.h"
#include "aids/repetition_exemptions.h"
#include "common/error.h"
#include "common/workers.h"
#include "editor/core/editing_core.h"
#include "editor/core/special_text_commands.h"
#include "editor/core/text_box_commands.h"
#include "editor/paged_editor.h"
#include "format_workspace/ui/live_preview.h"
#include "format_workspace/ui/review_cards.h"
#include "format_workspace/ui/review_host.h"
#include "format_workspace/ui/review_widgets.h"
#include "model/mapping/capture_tracker.h"
#include "model/mapping/document_format.h"
#include "publishing/edition_record.h"
#include "publishing/image_verdicts.h"
#include "publishing/matter.h"
#include "publishing/preflight.h"
#include "publishing/print/print_layout.h"
#include "publishing/repetition_issues.h"
#include "shell/document_session.h"
#include "shell/main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

namespace evrelle::format_workspace {

namespace {

// Each step of reading the manuscript before a check, within one poll.
constexpr double CATCH_UP_STEP_MS = 40;
// A book of more paragraphs reads its changes in several turns; a shorter one at once.
constexpr int LONG_BOOK_BLOCKS = 2000;

// Rule names are compared with Issue::rule, so they must match letter for letter. The four about
// layout are also written by add_layout_findings and go into the ids of its findings; a changed
// name gives the same finding a new id.
const QString POSSIBLE_HEADING = QStringLiteral("possible-heading");
const QString REPETITION = QStringLiteral("adjacent_repetition");
const QString PAGE_BREAK_TEXT = QStringLiteral("page-break-text");
const QString OPENING_TOO_TALL = QStringLiteral("opening-too-tall");
const QString HEADING_TOO_LONG = QStringLiteral("heading-too-long");
const QString DEDICATION_LAYOUT = QStringLiteral("dedication-layout");
const QString PASSAGE_LAYOUT = QStringLiteral("passage-layout");
// This finding and the text box one carry the same rule, "unsupported", and are told apart by
// their titles. The wording is therefore part of the logic: a changed title on one side takes the
// card's special action away.
const QString REVIEW_TABLE_TITLE = QStringLiteral("Table cannot be included in this book layout");
const QString TEXT_BOX_TITLE = QStringLiteral("Text box cannot be included in this book layout");
const QString PASSAGE_CHANGED = QStringLiteral("This passage changed. Recheck Manuscript before navigating.");

// An Error brings its message as a QString. For other exceptions what() is read as UTF-8. The
// pointer form of dynamic_cast gives null on a mismatch instead of throwing.
QString failure_text(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->message();
    return QString::fromUtf8(failure.what());
}

// Findings about what a section is or how it is titled: their card's main action is "Set Section
// Type…". Every other finding (a repeated word, a list, a table, an alignment) is mended in the
// manuscript, so its main action goes there.
bool about_section(const QString& rule) {
    // heading-too-long is left out although about_heading includes it: its card offers the heading
    // roles while the main action remains Go to Manuscript. The set is built at the first call,
    // when the constants above have their values.
    static const QSet<QString> rules{POSSIBLE_HEADING,          OPENING_TOO_TALL, DEDICATION_LAYOUT, QStringLiteral("unclassified"),
                                     QStringLiteral("orphan-classification"), QStringLiteral("long-title"),
                                     QStringLiteral("sequence"), QStringLiteral("first-number")};
    return rules.contains(rule);
}

// Findings about a paragraph read as a heading: the heading roles settle them.
bool about_heading(const QString& rule) {
    return rule == POSSIBLE_HEADING || rule == OPENING_TOO_TALL || rule == HEADING_TOO_LONG;
}

// INFO findings get no card and do not hold up readiness.
bool is_info(const publishing::Issue& issue) { return issue.severity == QLatin1String("INFO"); }

// A paragraph's text as the repetition findings saw it: each non-text run is one U+FFFC.
QString repetition_text(const Json& block) {
    // Runs "ab", an image and "cd" give five characters, so offsets behind the image stay right.
    // QTextDocument puts the same character where an object stands, which lets go_issue compare
    // both this text and the editor's paragraph with one fingerprint.
    QString text;
    const Json& runs = json_member(block, "runs", null_json());
    if (runs.is_array())
        for (const Json& run : runs)
            text += run.is_object() && run.contains("text") ? json_text(run, "text") : QString(QChar(0xFFFC));
    return text;
}

// Returns a pointer into the list it is given, to be used before that list changes. An unknown id,
// or a value that is no array, gives null.
const Json* find_block(const Json& blocks, const QString& block_id) {
    if (!blocks.is_array()) return nullptr;
    for (const Json& block : blocks)
        if (json_text(block, "id") == block_id) return &block;
    return nullptr;
}

// Returns the index where the overload above returns the block, because combining a heading needs
// the paragraph after it as well.
std::optional<size_t> find_block(const model::RecordSnapshot& snapshot, const QString& block_id) {
    for (size_t index = 0; index < snapshot.block_count(); ++index)
        if (json_text(snapshot.block(index), "id") == block_id) return index;
    return std::nullopt;
}

// A paragraph a heading can be combined with: text runs only, and not blank.
bool combinable(const Json& block) {
    // A block that names no type counts as a paragraph. A single run without text, such as an
    // image, rules the block out.
    if (json_text(block, "type", QStringLiteral("paragraph")) != QLatin1String("paragraph")) return false;
    const Json& runs = json_member(block, "runs", null_json());
    if (!runs.is_array()) return false;
    for (const Json& run : runs)
        if (!run.is_object() || !run.contains("text")) return false;
    return !publishing::block_text(block).trimmed().isEmpty();
}

// A set: the readiness test asks it once per finding, and a book can hold thousands of both.
QSet<QString> intentional_ids(const Json& data) {
    // A missing list gives an empty set, and entries that are not strings are passed over, so
    // damaged data makes a finding open again rather than failing.
    QSet<QString> ids;
    const Json& list = json_member(data, "intentional", null_json());
    if (list.is_array())
        for (const Json& id : list)
            if (id.is_string()) ids.insert(json_text(id));
    return ids;
}

}  // namespace

// Takes over the saved step when it is a whole number from 1 to 6; anything else leaves
// resume_step at its initial value. The range is tested on the wide type first, so a huge number
// cannot wrap into the range when it becomes an int.
ReviewStep::ReviewStep(ReviewHost& host, QObject* parent)
    : QObject(parent), verdicts_(std::make_shared<publishing::ImageVerdicts>()), host_(host) {
    const Json& step = json_member(host_.data(), "currentStep", null_json());
    if (step.is_number_integer() && step.get<long long>() >= 1 && step.get<long long>() <= 6)
        resume_step = int(step.get<long long>());
}

// Drops a check that is still under way, so that its result is not waited for.
ReviewStep::~ReviewStep() { cancel(); }

// ---- the check ----

void ReviewStep::run_preflight() {
    // Starts a check unless one is already under way. Settling the edits comes first so that the
    // check reads the current text.
    if (host_.retired()) return;
    // Settling may show Review, which can start the check itself.
    host_.settle_edits();
    // A running check, one still reading edits, or an edition being built turns the request away
    // without a message.
    if (has_future_ || catching_up_ || host_.edition_building()) return;
    // A repeated check returns to the tab that is open now, with tab 0 raised to 1. Before the
    // first book resume_step keeps the saved step from the constructor.
    if (host_.book()) resume_step = std::max(1, host_.tabs()->currentIndex());
    host_.set_status(QStringLiteral("Reviewing the full manuscript…"));
    if (rerun_button) rerun_button->setEnabled(false);
    // The stages of catching_up_ are: 0 idle, 1 reading not begun, 2 reading under way, 3 reading
    // finished and the check about to start.
    catching_up_ = 1;
    // A short book's changes are read at once and the check starts now.
    if (!catch_up()) host_.start_poll();
}

// One step of reading what changed, true once the check has started (or could not). Its start,
// its steps and the check's start each take a turn of their own on a long book.
bool ReviewStep::catch_up() {
    // With 5000 paragraphs the first call begins the capture, the following ones read for up to 40
    // ms each, the one that finishes reading returns, and another starts the check. With 300
    // paragraphs one call does it all, provided the reading finishes within its 40 ms.
    shell::DocumentSession& session = host_.session();
    editor::PagedEditor* editor = session.editor();
    model::CaptureTracker& tracker = session.capture_tracker();
    try {
        // A book still being read since it opened is read by the session's own steps.
        if (editor && tracker.priming()) return false;
        // Without an editor there are no edits to read, and the check starts straight away.
        if (editor && catching_up_ < 3) {
            const bool long_book = editor->core().document()->blockCount() > LONG_BOOK_BLOCKS;
            if (catching_up_ == 1) {
                tracker.start_capture(editor->core().project());
                catching_up_ = 2;
                if (long_book) return false;
            }
            if (!tracker.capture_step(editor->core().project(), CATCH_UP_STEP_MS)) return false;
            catching_up_ = 3;
            if (long_book) return false;
        }
    } catch (const std::exception&) {
        // The snapshot's own capture reads it again and tells what fails.
    }
    // Back to idle before the start: from here on has_future_ tells whether a check is pending,
    // and a failed start must leave both unset.
    catching_up_ = 0;
    start_check();
    return true;
}

void ReviewStep::start_check() {
    try {
        model::RecordSnapshot snapshot = host_.session().snapshot();
        // Kept for later questions about the text that was checked: whether a heading can be
        // combined with the next paragraph, and the repetition search in refresh_repetitions.
        checked_snapshot = snapshot;
        // Repetitions ignored stay ignored over a new check: their ids change with their text.
        host_.resources() = snapshot.extra();
        // poll compares this with the generation at the end; a difference means that the findings
        // describe an older text.
        job_generation_ = host_.source_generation();
        const Json& sections = json_member(host_.data(), "matterSections", null_json());
        // Section types the author has set reach the parser as overrides. Missing or malformed
        // data counts as no sections.
        std::optional<publishing::ClassificationOverrides> overrides =
            publishing::matter::classifications(sections.is_array() ? sections : Json::array());
        // The job takes copies and a share of the verdicts but not this object, so the step can be
        // destroyed while the worker is still busy.
        future_ = host_.session().io().submit([snapshot, overrides, verdicts = verdicts_] {
            return publishing::parse(snapshot.record(), overrides, std::nullopt, verdicts.get());
        });
        has_future_ = true;
        host_.start_poll();
    } catch (const std::exception& failure) {
        // The failure leaves no pending check behind, so the button has to be given back here;
        // poll will not get to it.
        if (rerun_button) rerun_button->setEnabled(true);
        host_.error(failure_text(failure));
    }
}

// Covers both phases, reading the edits and waiting for the worker, so there is no gap between
// them.
bool ReviewStep::pending() const { return has_future_ || catching_up_; }

// Returns true as long as it wants to be called again. The call in which catch_up starts the check
// also returns true, since the worker's result is then still to come.
bool ReviewStep::poll() {
    if (catching_up_) {
        // A retired host gets no new check; the stage is left as it is for cancel to clear.
        if (host_.retired()) return false;
        catch_up();
        return true;
    }
    if (!has_future_) return false;
    if (!future_.isFinished()) return true;
    // Cleared before the result is used, so that nothing called from here takes the finished check
    // for a running one and turns a new one away.
    has_future_ = false;
    if (rerun_button) rerun_button->setEnabled(true);
    try {
        // Moved out, not copied: a long book's model costs tens of milliseconds to copy or free.
        std::optional<publishing::Book> book = future_.takeResult();
        future_ = {};
        // The manuscript was edited while the worker read it. The new book is thrown away and the
        // former results stay on the page; the note about an applied change is dropped too, as it
        // would no longer fit.
        if (job_generation_ != host_.source_generation()) {
            free_on_worker(host_.session(), book);
            applied_note.clear();
            host_.set_status(QStringLiteral("Manuscript changed during analysis. Rerun preflight."));
            return false;
        }
        // Has to come before the results are shown, because these findings are blocking and decide
        // whether Design opens.
        add_layout_findings(*book);
        // After the swap the local variable holds the former book, which is then released on the
        // worker. At the first check it is empty and nothing is released.
        std::swap(host_.book(), book);
        free_on_worker(host_.session(), book);
        show_results();
    } catch (const std::exception& failure) {
        future_ = {};
        host_.error(failure_text(failure));
    }
    return false;
}

// What the working design would refuse in the manuscript (a heading too tall for its opening
// page or for any page, a second or overlong dedication) would stop Design and Book Review; it is
// asked here first, each with the action that clears it.
void ReviewStep::add_layout_findings(publishing::Book& book) {
    using Cause = publishing::LayoutRefusal::Cause;
    // The layout exists just inside the try block below, so whatever the findings need from its
    // refusals is copied into these.
    struct Found {
        std::optional<publishing::SourceReference> source;
        Cause cause;
        QString location, sentence;
    };
    std::vector<Found> found;
    // The layout refuses a book with blocking findings; these are asked beside them.
    std::vector<publishing::Issue> issues = std::exchange(book.issues, {});
    try {
        // The working design, its unset choices at their defaults as Design starts them.
        Json data = host_.data();
        // The author's choices are laid over the defaults key by key at the top level: a chosen
        // value replaces the default, and keys the author has not touched keep it.
        Json setup = publishing::default_setup(host_.session().project().manifest);
        if (const Json& chosen = json_member(data, "setup", null_json()); chosen.is_object()) setup.update(chosen);
        data["setup"] = std::move(setup);
        publishing::PrintLayout layout(book, live_edition(data, book.source_revision), host_.resources());
        for (const publishing::LayoutRefusal& refusal : layout.refusals()) {
            std::optional<publishing::SourceReference> source = refusal.element->source;
            // A second dedication may be the edition's own page; the manuscript's is the one to retype.
            if (!source && refusal.cause == Cause::dedication)
                for (const publishing::Section& section : layout.sections())
                    if (section.kind == refusal.section->kind && section.heading.source) source = section.heading.source;
            found.push_back({std::move(source), refusal.cause, refusal.section->heading.text, refusal.sentence});
        }
    } catch (const std::exception&) {
        // What else the design refuses, Design says itself.
    }
    // Stands after the catch, so the findings set aside above come back even when building the
    // layout failed.
    book.issues = std::move(issues);
    for (const auto& [source, cause, location, sentence] : found) {
        // Without a paragraph to point at there would be nothing for the card's actions to work
        // on.
        if (!source) continue;
        publishing::Issue issue;
        switch (cause) {
        case Cause::opening:
            issue.rule = OPENING_TOO_TALL;
            issue.title = QStringLiteral("Chapter title too long for its opening page");
            issue.message = sentence + QStringLiteral(" If this paragraph is no heading, choose Regular Text.");
            break;
        case Cause::heading:
            issue.rule = HEADING_TOO_LONG;
            issue.title = QStringLiteral("Heading too long for its page");
            issue.message = sentence + QStringLiteral(" If this paragraph is no heading, choose Regular Text.");
            break;
        case Cause::dedication:
            issue.rule = DEDICATION_LAYOUT;
            issue.title = QStringLiteral("Dedication cannot be laid out");
            issue.message = sentence + QStringLiteral(" Or choose Set Section Type… and make this section another kind.");
            break;
        case Cause::passage:
            issue.rule = PASSAGE_LAYOUT;
            issue.title = QStringLiteral("Passage cannot be laid out");
            issue.message = sentence + QStringLiteral(" Change this passage in the manuscript, then choose Recheck Manuscript.");
            break;
        }
        // Blocking and not open to Leave As Is: review_ready stays false until a new check no
        // longer reports the refusal.
        issue.severity = QStringLiteral("BLOCKING");
        issue.category = QStringLiteral("unresolved");
        issue.source = source;
        issue.location = location;
        issue.intentional_allowed = false;
        // Made from rule, paragraph and text fingerprint: the same passage gets the same id at the
        // next check, and an edited one gets a new id.
        issue.id = publishing::digest(Json::array({to_std(issue.rule), to_std(source->block_id), to_std(source->fingerprint)}));
        book.issues.push_back(std::move(issue));
    }
}

// Ends either phase and may be called when nothing is running. Cancelling does not interrupt a job
// that has already begun; it may still finish on its own copies, and the result is dropped.
void ReviewStep::cancel() {
    catching_up_ = 0;
    if (!has_future_) return;
    future_.cancel();
    future_ = {};
    has_future_ = false;
}

// Says whether Design may open. A blocking finding refuses at once, even if its id is among the
// accepted ones. A needs_review finding refuses until it is accepted or ignored. INFO and the
// remaining categories do not count, and without a book the answer is no.
bool ReviewStep::review_ready() const {
    const std::optional<publishing::Book>& book = host_.book();
    if (!book) return false;
    const QSet<QString> intentional = intentional_ids(host_.data());
    for (const publishing::Issue& issue : book->issues) {
        if (issue.severity == QLatin1String("BLOCKING")) return false;
        if (!is_info(issue) && publishing::finding_category(issue) == QLatin1String("needs_review") &&
            !intentional.contains(issue.id) && !ignored_repetitions.contains(issue.id))
            return false;
    }
    return true;
}

// Rebuilds everything the page shows from the current book and decisions. It runs after a check
// and again after a decision, so it must give the same result when nothing has changed.
void ReviewStep::show_results() {
    std::optional<publishing::Book>& book = host_.book();
    if (!book) return;
    host_.refresh_matter();
    // Recording may change the host's data, so it comes before the accepted ids are read, and the
    // data is saved when something was added.
    if (publishing::record_automatic_findings(*book, host_.data())) host_.persist();

    const QSet<QString> intentional = intentional_ids(host_.data());
    // Pointers into the book's findings: the book must stay as it is while they are in use. The
    // cards get copies below.
    std::vector<const publishing::Issue*> actionable;
    for (const publishing::Issue& issue : book->issues)
        if (!is_info(issue) && !ignored_repetitions.contains(issue.id)) actionable.push_back(&issue);
    const bool with_accepted = show_ignored && show_ignored->isChecked();
    std::vector<const publishing::Issue*> shown;
    for (const publishing::Issue* issue : actionable)
        if (!intentional.contains(issue->id) || with_accepted) shown.push_back(issue);
    // Unresolved findings move behind those the author can decide. The sort is stable, so within
    // both halves the order of the book remains.
    std::stable_sort(shown.begin(), shown.end(), [](const publishing::Issue* a, const publishing::Issue* b) {
        return publishing::finding_category(*a) != QLatin1String("unresolved") &&
               publishing::finding_category(*b) == QLatin1String("unresolved");
    });
    // One card per rule (and title, and decision): a long book's hundreds of findings of one kind
    // are reviewed from one card.
    displayed_.clear();
    groups_.clear();
    shown_.clear();
    // Maps a key to its position in groups_, so the cards stand in the order of their first
    // finding and not in the order of the keys.
    std::map<QString, size_t> cards;
    for (const publishing::Issue* issue : shown) {
        // Two open findings and one accepted finding of the same rule and title give two cards
        // while accepted ones are shown. card_row builds its id from the same three parts, so an
        // id names exactly one card.
        const QString key = issue->rule + QLatin1Char('\n') + issue->title + QLatin1Char('\n') +
                            (intentional.contains(issue->id) ? QLatin1Char('1') : QLatin1Char('0'));
        const auto [found, made] = cards.emplace(key, groups_.size());
        if (made) groups_.emplace_back();
        groups_[found->second].push_back(*issue);
    }
    std::vector<IssueCardRow> rows;
    rows.reserve(groups_.size());
    // A new card begins with its first finding: 0 in shown_ and a copy of that finding in
    // displayed_.
    for (size_t row = 0; row < groups_.size(); ++row) {
        displayed_.push_back(groups_[row].front());
        shown_.push_back(0);
        rows.push_back(card_row(row, intentional));
    }
    // The rows change in place (one row for a single decision); the first row is selected anew below.
    replacing_rows_ = true;
    // The actions lie over a card, so they are taken off before that card disappears.
    issues->release_actions();
    // Also forgets the current row. Otherwise choosing row 0 below might be no change, and the
    // selection handler would not run.
    issues->selectionModel()->clear();
    issues->findings().set_rows(std::move(rows));
    replacing_rows_ = false;

    int outstanding = 0;
    for (const publishing::Issue* issue : actionable)
        if (!intentional.contains(issue->id)) ++outstanding;
    // A chapter counts when it lies in the body region; scene breaks are counted in all sections.
    int chapters = 0, scenes = 0;
    for (const publishing::Section& section : book->sections) {
        if (section.kind == QLatin1String("Chapter") && section.region == QLatin1String("body")) ++chapters;
        for (const publishing::Element& element : section.elements)
            if (element.kind == QLatin1String("SceneBreak")) ++scenes;
    }

    const bool listed = !displayed_.empty();
    issues->setVisible(listed);
    issue_actions->setVisible(listed);
    // Setting the row runs the selection handler, which fills in the detail and places the
    // actions. Without rows no such signal comes, so the detail is reset directly.
    if (listed) issues->setCurrentIndex(issues->findings().index(0));
    else show_issue({});

    refresh_review(chapters, scenes, outstanding);
    // Asks all actionable findings and not just the listed ones: accepted findings are missing
    // from the list while the box is off, and the box must still appear.
    show_ignored->setVisible(std::any_of(actionable.begin(), actionable.end(),
                                         [&](const publishing::Issue* issue) { return intentional.contains(issue->id); }));

    const bool ready = review_ready();
    continue_button->setEnabled(ready);
    QTabWidget* tabs = host_.tabs();
    // These tabs open and close with readiness, so reopening a decision closes them again. Tab 3
    // stays open either way.
    for (int step : {2, 4, 6}) tabs->setTabEnabled(step, ready);
    tabs->setTabEnabled(3, true);
    if (ready) host_.completed_steps().insert(1);
    const QString reviewed = ready ? QStringLiteral("Manuscript reviewed. Your source remains unchanged.")
                                   : QStringLiteral("Complete review decisions and resolve attention items before designing.");
    // After Prepare Manuscript "your source remains unchanged" would contradict what it just did.
    const QString applied = std::exchange(applied_note, {});
    // A note about an applied change stands alone when the review is complete. While decisions are
    // left it is followed by the request to complete them. The exchange above has emptied it, so
    // it shows once.
    host_.set_status(applied.isEmpty() ? reviewed : ready ? applied : applied + QLatin1Char(' ') + reviewed);
    host_.refresh_editions();

    // The target is used once and falls back to Review, so a later decision does not move the
    // author elsewhere. With a saved step 4 and open decisions, tab 4 is disabled and the page
    // stays on 1.
    const int target = resume_step;
    resume_step = 1;
    if (ready && target == 5 && host_.edition_selected()) host_.build_preview();
    else host_.navigate_step(target >= 1 && target <= 6 && tabs->isTabEnabled(target) ? target : 1);
    host_.update_workflow();
    host_.schedule_live_preview();
}

// ---- findings ----

IssueCardRow ReviewStep::card_row(size_t row, const QSet<QString>& intentional) const {
    // Describes the finding the card shows at present. It needs groups_, shown_ and displayed_ to
    // be filled for this row.
    const publishing::Issue& issue = displayed_[row];
    const size_t count = groups_[row].size();
    // A card is named by what its findings share, so it keeps its place while it shows another of
    // them or one of them is settled.
    const bool accepted = intentional.contains(issue.id);
    IssueCardRow card{issue.rule + QLatin1Char('\n') + issue.title + QLatin1Char('\n') + (accepted ? QLatin1Char('1') : QLatin1Char('0')),
                      issue.title, issue.location, issue.message, publishing::finding_category(issue), accepted};
    // shown_ counts from 0 and the author from 1: with value 1 in a group of 5 the location reads
    // "2 of 5 · Chapter 3".
    if (count > 1) card.location = QStringLiteral("%1 of %2 · ").arg(shown_[row] + 1).arg(count) + issue.location;
    return card;
}

// Gives 0 when no card is selected or the page has not been built.
int ReviewStep::group_size() const {
    const int row = issues ? issues->current_row() : -1;
    return row >= 0 && row < int(groups_.size()) ? int(groups_[size_t(row)].size()) : 0;
}

// Turns the selected card to its next finding. A card with one finding has nowhere to go and is
// left alone.
void ReviewStep::next_in_group() {
    const int row = issues ? issues->current_row() : -1;
    if (row < 0 || row >= int(groups_.size()) || groups_[size_t(row)].size() < 2) return;
    const size_t at = size_t(row);
    // Wraps round: in a group of 5 the finding at index 4 is followed by the one at index 0.
    shown_[at] = (shown_[at] + 1) % groups_[at].size();
    displayed_[at] = groups_[at][shown_[at]];
    const QSet<QString> intentional = intentional_ids(host_.data());
    std::vector<IssueCardRow> rows;
    rows.reserve(groups_.size());
    // set_rows takes the whole list, so the other cards are described again too, unchanged.
    for (size_t n = 0; n < groups_.size(); ++n) rows.push_back(card_row(n, intentional));
    replacing_rows_ = true;
    issues->findings().set_rows(std::move(rows));
    replacing_rows_ = false;
    const QModelIndex current = issues->findings().index(row);
    // The selection handler was held back during the replacement, so its two steps are made here,
    // in the same order.
    show_issue(current);
    present_selection(current, true);
}

// Leaves the whole card as it is in one go, with one save at the end and one rebuild of the page.
void ReviewStep::leave_group_as_is() {
    const int row = issues ? issues->current_row() : -1;
    const std::optional<publishing::Book>& book = host_.book();
    if (row < 0 || row >= int(groups_.size()) || !book) return;
    // A copy, because show_results clears groups_.
    const std::vector<publishing::Issue> group = groups_[size_t(row)];
    // Ignored repetitions are kept in a set of this step and not in the host's data, so there is
    // nothing to save and no action to record.
    if (group.front().rule == REPETITION) {
        for (const publishing::Issue& issue : group) ignored_repetitions.insert(issue.id);
        show_results();
        return;
    }
    Json& data = host_.data();
    if (!data.contains("intentional") || !data["intentional"].is_array()) data["intentional"] = Json::array();
    const QSet<QString> already = intentional_ids(data);
    bool changed = false;
    for (const publishing::Issue& issue : group) {
        // Skips what may not be accepted and what already is. mark_intentional would reopen an
        // accepted finding; here a second entry is avoided and the first one stays.
        if (!issue.intentional_allowed || already.contains(issue.id)) continue;
        data["intentional"].push_back(to_std(issue.id));
        append_review_action({{"findingId", to_std(issue.id)},
                              {"findingType", to_std(issue.rule)},
                              {"blockId", issue.source ? Json(to_std(issue.source->block_id)) : Json()},
                              {"sourceRevision", to_std(book->source_revision)},
                              {"action", "author-selected"},
                              {"decision", "leave-as-is"},
                              {"overridden", false}});
        changed = true;
    }
    if (changed) host_.persist();
    show_results();
}

// The pointer leads into displayed_ and holds until the cards are rebuilt or turned to another
// finding. Handlers that go on using the finding after that copy it first.
const publishing::Issue* ReviewStep::selected_issue() const {
    const int row = issues ? issues->current_row() : -1;
    return row >= 0 && row < int(displayed_.size()) ? &displayed_[size_t(row)] : nullptr;
}

// Fits the detail text and the buttons to one finding. An invalid item gives the neutral text and
// switches the finding's actions off.
void ReviewStep::show_issue(const QModelIndex& item, const QModelIndex&) {
    const publishing::Issue* issue =
        item.isValid() && item.row() < int(displayed_.size()) ? &displayed_[size_t(item.row())] : nullptr;
    QString detail = issue ? issue->message : QStringLiteral("Select an item.");
    if (issue && issue->source) {
        // The excerpt comes from the document as it is now, not from the checked snapshot. If the
        // paragraph has been deleted, the message stands alone.
        if (const Json* block = find_block(host_.session().project().blocks, issue->source->block_id)) {
            const QString excerpt = publishing::block_text(*block).simplified();
            if (!excerpt.isEmpty()) {
                // At most 220 characters are shown, with an ellipsis when something was cut.
                const QString shown = excerpt.size() > 220 ? excerpt.left(220) + QStringLiteral("…") : excerpt;
                // present_selection relies on this form: it begins with "At: ", has the location
                // on a line of its own and ends with the message.
                detail = QStringLiteral("At: ") + issue->location + QStringLiteral("\nPassage: “") + shown +
                         QStringLiteral("”\n\n") + issue->message;
            }
        }
    }
    issue_detail->setText(detail);
    const bool has_book = host_.book().has_value();
    const bool section = issue && about_section(issue->rule);
    section_button->setVisible(section);
    section_button->setEnabled(section && issue->source && has_book);
    // Go to Manuscript should be primary exactly when the finding is not about a section, so equal
    // values mean that the emphasis is wrong. Primary and a section finding: it becomes plain.
    // Plain and no section finding: it becomes primary. When the values differ nothing is
    // restyled.
    if (go_button->property("primary").toBool() == section) {
        icon_button(go_button, QStringLiteral("new"), !section);
        repolish(go_button);
        issue_actions->rearrange();
    }
    intentional_button->setEnabled(issue && issue->intentional_allowed);
    const bool repetition = issue && issue->rule == REPETITION;
    // The same button ignores a repetition, accepts a finding, or reopens an accepted one;
    // mark_intentional makes the same distinction when it is pressed.
    if (repetition) intentional_button->setText(QStringLiteral("Ignore Once"));
    else if (issue && intentional_ids(host_.data()).contains(issue->id))
        intentional_button->setText(QStringLiteral("Reopen for review"));
    else intentional_button->setText(QStringLiteral("Leave As Is"));

    const bool heading = issue && about_heading(issue->rule);
    heading_decisions->setVisible(heading);
    // Combining is offered when the checked text has a following paragraph made of text alone. For
    // the last paragraph of the book there is none.
    bool combine = false;
    if (heading && issue->source && checked_snapshot)
        if (std::optional<size_t> index = find_block(*checked_snapshot, issue->source->block_id);
            index && *index + 1 < checked_snapshot->block_count())
            combine = combinable(checked_snapshot->block(*index + 1));
    heading_choice_buttons.at(QStringLiteral("combined"))->setVisible(combine);
    allow_repetition_button->setVisible(repetition);
    const bool break_text = issue && issue->rule == PAGE_BREAK_TEXT && issue->source;
    move_break_text_button->setVisible(break_text);
    // The action edits the manuscript, so in a read-only document it is shown but cannot be
    // pressed. The text box action below follows the same rule.
    move_break_text_button->setEnabled(break_text && !host_.session().read_only());
    const bool text_box = issue && issue->rule == QLatin1String("unsupported") && issue->title == TEXT_BOX_TITLE && issue->source;
    convert_box_button->setVisible(text_box);
    convert_box_button->setEnabled(text_box && !host_.session().read_only());
    if (repetition) allow_repetition_button->setText(QStringLiteral("Allow “") + issue->repeated_pair + QStringLiteral("”"));

    // Gives 0 when there is no finding, so a count above 1 implies one, and the block below uses
    // it without a test.
    const int count = issue && item.row() < int(groups_.size()) ? int(groups_[size_t(item.row())].size()) : 0;
    group_actions->setVisible(count > 1);
    if (count > 1) {
        const bool settled = intentional_ids(host_.data()).contains(issue->id);
        next_button->setText(QStringLiteral("Next (%1 of %2)").arg(shown_[size_t(item.row())] + 1).arg(count));
        group_button->setText(repetition ? QStringLiteral("Ignore All %1").arg(count) : QStringLiteral("Leave All %1 As Is").arg(count));
        // Disappears once the card is settled: accepting is possible for the whole group,
        // reopening one finding at a time.
        group_button->setVisible(issue->intentional_allowed && !settled);
        apply_to_all->setText(QStringLiteral("Apply the chosen role to all %1").arg(count));
        apply_to_all->setVisible(heading);
    }
}

// Creates the list when it is missing or has another type. Saving is left to the caller, so that
// several records go into one save.
void ReviewStep::append_review_action(Json record) {
    Json& data = host_.data();
    if (!data.contains("reviewActions") || !data["reviewActions"].is_array()) data["reviewActions"] = Json::array();
    data["reviewActions"].push_back(std::move(record));
}

void ReviewStep::choose_heading_role(const QString& role) {
    const publishing::Issue* selected = selected_issue();
    const std::optional<publishing::Book>& book = host_.book();
    if (!selected || !about_heading(selected->rule) || !selected->source || !book) return;
    // Starts with a copy of the finding on display and is replaced by the whole group when the box
    // is ticked.
    std::vector<publishing::Issue> chosen{*selected};
    const int row = issues->current_row();
    // "Combine" joins a heading with the paragraph after it, so it is chosen one finding at a time.
    if (apply_to_all && apply_to_all->isChecked() && !apply_to_all->isHidden() && role != QLatin1String("combined") &&
        row >= 0 && row < int(groups_.size()))
        chosen = groups_[size_t(row)];
    try {
        // One snapshot serves the whole group, so its findings are compared with the same state of
        // the text.
        const model::RecordSnapshot snapshot = host_.session().snapshot();
        bool recorded = false;
        for (const publishing::Issue& issue : chosen) {
            // Stops at the first finding whose passage no longer matches. Choices recorded before
            // it are kept and saved, and the new check below brings the rest up to date.
            if (!record_heading_role(issue, role, snapshot, *book)) break;
            recorded = true;
        }
        if (recorded) host_.persist();
        run_preflight();
    } catch (const std::exception& failure) {
        host_.error(failure_text(failure));
    }
}

bool ReviewStep::record_heading_role(const publishing::Issue& issue, const QString& role,
                                     const model::RecordSnapshot& snapshot, const publishing::Book& book) {
    if (!issue.source) return false;
    const std::optional<size_t> index = find_block(snapshot, issue.source->block_id);
    // The fingerprint comes from the checked text. If the paragraph has changed since, the author
    // judged other words, and no role is recorded.
    if (!index || publishing::digest(publishing::block_text(snapshot.block(*index))) != issue.source->fingerprint)
        return false;
    Json decision{{"fingerprint", to_std(issue.source->fingerprint)}, {"role", to_std(role)}};
    if (role == QLatin1String("combined")) {
        if (*index + 1 >= snapshot.block_count()) return false;
        const Json& next = snapshot.block(*index + 1);
        // The second paragraph is stored with its own fingerprint, so that a later change to
        // either of the two can be noticed.
        decision["secondaryBlockId"] = to_std(json_text(next, "id"));
        decision["secondaryFingerprint"] = to_std(publishing::digest(publishing::block_text(next)));
    }
    Json& data = host_.data();
    if (!data.contains("reviewDecisions") || !data["reviewDecisions"].is_object())
        data["reviewDecisions"] = Json::object();
    // Stored by paragraph, so a later choice replaces the earlier one. The action appended below
    // is added in any case and keeps the sequence of choices.
    data["reviewDecisions"][to_std(issue.source->block_id)] = decision;
    append_review_action({{"findingId", to_std(issue.id)},
                          {"findingType", to_std(issue.rule)},
                          {"blockId", to_std(issue.source->block_id)},
                          {"sourceRevision", to_std(book.source_revision)},
                          {"original", "detected chapter"},
                          {"corrected", to_std(role)},
                          {"action", "author-selected"},
                          {"overridden", true}});
    return true;
}

// Works as a switch: the first press accepts the finding, the next one reopens it. Ignoring a
// repetition goes one way.
void ReviewStep::mark_intentional() {
    const publishing::Issue* selected = selected_issue();
    const std::optional<publishing::Book>& book = host_.book();
    if (!selected || !selected->intentional_allowed || !book) return;
    // Copied because show_results replaces the finding the pointer leads to.
    const publishing::Issue issue = *selected;
    if (issue.rule == REPETITION) {
        ignored_repetitions.insert(issue.id);
        show_results();
        return;
    }
    Json& data = host_.data();
    if (!data.contains("intentional") || !data["intentional"].is_array()) data["intentional"] = Json::array();
    Json& list = data["intentional"];
    const std::string id = to_std(issue.id);
    const auto found = std::find(list.begin(), list.end(), Json(id));
    const bool reopen = found != list.end();
    // Reopening takes the id out of the list and leaves the earlier action record in place; a
    // further record says "reopen".
    if (reopen) list.erase(found);
    else list.push_back(id);
    append_review_action({{"findingId", id},
                          {"findingType", to_std(issue.rule)},
                          {"blockId", issue.source ? Json(to_std(issue.source->block_id)) : Json()},
                          {"sourceRevision", to_std(book->source_revision)},
                          {"action", "author-selected"},
                          {"decision", reopen ? "reopen" : "leave-as-is"},
                          {"overridden", reopen}});
    host_.persist();
    show_results();
}

void ReviewStep::allow_repetition() {
    const publishing::Issue* issue = selected_issue();
    if (!issue || issue->rule != REPETITION) return;
    // An allowed pair changes the repetition findings alone, so these are searched again without a
    // full check.
    if (aids::allow_pair(aids::ExemptionOwner(host_.session()), host_.widget(), issue->repeated_pair))
        refresh_repetitions();
}

void ReviewStep::move_break_text() {
    const publishing::Issue* selected = selected_issue();
    if (!selected || selected->rule != PAGE_BREAK_TEXT || !selected->source) return;
    editor::PagedEditor* editor = host_.session().editor();
    if (!editor) return;
    // When the break no longer holds text the finding is out of date; the check runs again either way.
    editor->core().special_text().move_text_after_break(selected->source->block_id);
    // The manuscript may have changed, so the findings on the page are read anew.
    run_preflight();
}

void ReviewStep::convert_text_box() {
    const publishing::Issue* selected = selected_issue();
    // The title is enough to recognise this finding, since the button is shown for no other.
    if (!selected || selected->title != TEXT_BOX_TITLE || !selected->source) return;
    editor::PagedEditor* editor = host_.session().editor();
    if (!editor) return;
    // When the paragraph holds no box any more the finding is out of date; the check runs again either way.
    editor->core().text_boxes().convert_text_boxes_to_paragraphs(selected->source->block_id);
    run_preflight();
}

// Searches for repeated words again in the text that was checked, but with the exemptions as they
// are now. The other findings keep their place, and the new repetitions are appended behind them.
void ReviewStep::refresh_repetitions() {
    std::optional<publishing::Book>& book = host_.book();
    if (!book || !checked_snapshot) return;
    model::ProjectRecord record = checked_snapshot->record();
    const Json& stored = json_member(host_.session().project().settings, "repeated_word_exemptions", null_json());
    record.settings["repeated_word_exemptions"] = stored.is_array() ? stored : Json::array();
    std::erase_if(book->issues, [](const publishing::Issue& issue) { return issue.rule == REPETITION; });
    for (publishing::Issue& issue : publishing::repeated_word_issues(record)) book->issues.push_back(std::move(issue));
    // The snapshot takes over the new exemptions too, so it agrees with the findings now shown.
    checked_snapshot = model::RecordSnapshot(record);
    show_results();
}

void ReviewStep::go_issue() {
    const publishing::Issue* selected = selected_issue();
    // A copy, because opening the manuscript can change the page and with it the finding.
    const std::optional<publishing::Issue> issue = selected ? std::optional(*selected) : std::nullopt;
    // A repetition is marked by character offsets, which are right just for the text they were
    // counted in. Its passage is therefore compared twice: here before the page is left, and again
    // in the editor before anything is selected.
    const bool repetition = issue && issue->rule == REPETITION && issue->source;
    if (repetition) {
        const Json* block = find_block(host_.session().project().blocks, issue->source->block_id);
        if (!block || publishing::digest(repetition_text(*block)) != issue->source->fingerprint) {
            host_.set_status(PASSAGE_CHANGED);
            return;
        }
    }
    // A table is one finding, so it shows the whole table.
    const bool table = issue && issue->rule == QLatin1String("unsupported") && issue->title == REVIEW_TABLE_TITLE;
    review_manuscript(issue && issue->source ? std::optional(issue->source->block_id) : std::nullopt, table);
    if (!repetition) return;
    editor::PagedEditor* editor = host_.session().editor();
    if (!editor) return;
    editor::EditingCore& core = editor->core();
    // review_manuscript has placed the cursor in the paragraph. If it could not find it, the
    // cursor stands elsewhere and the comparison below fails, so no wrong words are selected.
    const QTextBlock paragraph = core.cursor().block();
    if (publishing::digest(paragraph.text()) != issue->source->fingerprint) {
        host_.set_status(PASSAGE_CHANGED);
        return;
    }
    // The block's length counts its separator; a finding past the text only places the cursor.
    if (issue->end <= paragraph.length() - 1) {
        // Offsets count from the start of the paragraph and the cursor from the start of the
        // document. A paragraph at 120 with a finding from 4 to 11 is selected from 124 to 131.
        QTextCursor cursor(paragraph);
        cursor.setPosition(paragraph.position() + issue->start);
        cursor.setPosition(paragraph.position() + issue->end, QTextCursor::KeepAnchor);
        core.set_cursor(cursor);
        core.cursor_updated();
    }
}

// Brings the manuscript to the front, at a paragraph if one is named. Without an id the cursor is
// not moved.
void ReviewStep::review_manuscript(const std::optional<QString>& block_id, bool whole_table) {
    shell::DocumentSession& session = host_.session();
    shell::MainWindow& window = session.window();
    window.activate(&session);
    editor::PagedEditor* editor = session.editor();
    if (block_id && editor) {
        QTextBlock found;
        // Walks through the document, table cells included, and takes the first block with this
        // id.
        for (QTextBlock block = editor->core().document()->begin(); block.isValid(); block = block.next())
            if (block.blockFormat().property(model::slot::BLOCK_ID).toString() == *block_id) {
                found = block;
                break;
            }
        if (!found.isValid()) {
            host_.set_status(QStringLiteral("This source location no longer exists. Rerun preflight."));
            return;
        }
        QTextCursor cursor(found);
        // Spans the selection from the first cell to the last one; otherwise the cursor just lands
        // in the cell that holds the paragraph.
        if (QTextTable* table = cursor.currentTable(); table && whole_table) {
            cursor = table->firstCursorPosition();
            cursor.setPosition(table->lastCursorPosition().position(), QTextCursor::KeepAnchor);
        }
        editor->core().set_cursor(cursor);
    }
    // Reached when the paragraph was found or none was asked for. A vanished paragraph returns
    // earlier, so the message appears while the author is still on this page.
    host_.leave_for_manuscript();
    window.show_write_workspace();
    window.show();
    window.raise();
    window.activateWindow();
    if (!editor) return;
    editor->setFocus();
    editor->core().cursor_updated();
    // The page layout may settle only on the next turn.
    QTimer::singleShot(0, editor, [editor] { editor->core().cursor_updated(); });
}

// Opens the section that contains the finding's paragraph, either as its heading or among its
// elements. The first match in book order is taken, and without one nothing opens.
void ReviewStep::edit_issue_section() {
    const publishing::Issue* issue = selected_issue();
    const std::optional<publishing::Book>& book = host_.book();
    if (!issue || !issue->source || !book) return;
    const QString block_id = issue->source->block_id;
    const auto from_paragraph = [&](const publishing::Element& element) {
        return element.source && element.source->block_id == block_id;
    };
    const publishing::Section* holder = nullptr;
    for (const publishing::Section& section : book->sections)
        if (from_paragraph(section.heading) ||
            std::any_of(section.elements.begin(), section.elements.end(), from_paragraph)) {
            holder = &section;
            break;
        }
    if (!holder) return;
    host_.refresh_matter();
    // The id and the permission are copied for the callback, which may run after the cards have
    // been rebuilt.
    const QString id = issue->id;
    const bool allowed = issue->intentional_allowed;
    host_.edit_section(holder->id, [this, id, allowed] {
        // Changing the section type answers the finding, so its id joins the accepted ones, unless
        // it is already there or may not be accepted.
        if (allowed && !intentional_ids(host_.data()).contains(id)) {
            Json& data = host_.data();
            if (!data.contains("intentional") || !data["intentional"].is_array()) data["intentional"] = Json::array();
            data["intentional"].push_back(to_std(id));
        }
        host_.commit_matter();
        // The new type changes how the book is read, so the earlier findings no longer hold.
        run_preflight();
    });
}

void ReviewStep::manage_exemptions() {
    aids::manage_exemptions(aids::ExemptionOwner(host_.session()), host_.widget(), [this] { refresh_repetitions(); });
}

// Empties the optional at once and lets the worker do the slow release. An empty one is left as it
// is.
void free_on_worker(shell::DocumentSession& session, std::optional<publishing::Book>& book) {
    if (!book) return;
    // Moving the book into a shared pointer lets the job carry it without copying its contents.
    auto freed = std::make_shared<publishing::Book>(std::move(*book));
    book.reset();
    try {
        // The job's single task is to drop the last share, so the memory is released on the
        // worker.
        session.io().submit([freed = std::move(freed)]() mutable { freed.reset(); });
    } catch (const Error&) {
        // The worker has shut down with its session; the book is freed here.
    }
}

}  // namespace evrelle::format_workspace
