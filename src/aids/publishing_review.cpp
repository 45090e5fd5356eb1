/*
 * Parks a Publish step on the active session, shows its findings in the manuscript and later
 * reopens the step with its saved sections. enter_review fills the session's review state and
 * return_to_content consumes it, reaching the Publish side through hooks that are tested before
 * each call. In between, review_repetition allows or skips repeated-word findings, filters the
 * placed notes and updates the parked quality check, so that the reopened step agrees with the
 * choices made. Skipped ids live in sets owned by the window and shared by pointer.
 */
#include "aids/publishing_review.h"

#include "aids/engine/repeated_words.h"
#include "aids/publishing_placement.h"
#include "aids/repetition_exemptions.h"
#include "common/error.h"
#include "publish/publish_hooks.h"
#include "shell/author_hub_hooks.h"
#include "shell/document_session.h"
#include "shell/main_window.h"
#include "shell/notes_panel.h"
#include "shell/notes_view.h"
#include "shell/window_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <map>

namespace evrelle::aids {

namespace {

// The window's map of skipped repetitions lives as long as the window, as a child object of it.
class IgnoredRepetitions : public QObject {
public:
    static constexpr const char* NAME = "repetitionIgnored";
    // The object name is the key by which _repetition_ignored finds this store again among the
    // window's children.
    explicit IgnoredRepetitions(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(NAME)); }
    std::map<std::pair<QString, QString>, std::shared_ptr<std::set<QString>>> sets;
};

const publish::PublishHooks& publish_hooks(shell::MainWindow& window) {
    return window.registry().get<publish::PublishHooks>();
}

// Without the hook the fingerprint is empty, so the skipped ids of a project then all fall under
// one key.
QString manuscript_fingerprint(shell::MainWindow& window) {
    const auto& fingerprint = publish_hooks(window)._publish_manuscript_fingerprint;
    return fingerprint ? fingerprint(window) : QString();
}

bool is_repetition(const Json& note) { return json_text(note, "rule") == QLatin1String("adjacent_repetition"); }

// A pair that normalize_pair refuses counts as not exempt, so its finding stays visible instead of
// the error ending the whole filter pass.
bool exempt(const std::set<QString>& allowed, const Json& note) {
    if (!is_repetition(note)) return false;
    try {
        return allowed.count(repeated_words::normalize_pair(json_text(note, "pair"))) > 0;
    } catch (const Error&) {
        return false;
    }
}

// The parked quality check carries the repetition warning of the manuscript as it is now.
void refresh_parked_warnings(shell::MainWindow& window, shell::PausedPublishing& paused,
                             const std::set<QString>& skipped) {
    const publish::PublishHooks& hooks = publish_hooks(window);
    Json& sections = paused.sections;
    // Nothing is recomputed unless the parked sections already hold a qualityCheck object; a
    // review parked without one doesn't gain one here.
    if (!hooks._run_quality_check || !sections.is_object() || !sections.contains("qualityCheck") ||
        !sections["qualityCheck"].is_object())
        return;
    const QString text = hooks._publish_manuscript_text ? hooks._publish_manuscript_text(window) : QString();
    const QString prose = hooks._publish_prose_text ? hooks._publish_prose_text(window) : QString();
    const Json result = hooks._run_quality_check(text, prose, sorted_exemptions(window), skipped);
    const bool has_warnings = result.is_object() && result.contains("warnings");
    // Only the warnings are replaced, and the rest of the parked section stays as saved. A result
    // without warnings gives an empty array, which clears the old ones.
    sections["qualityCheck"]["warnings"] = has_warnings ? result["warnings"] : Json::array();
}

// Any page other than the writing workspace is the author's hub.
bool hub_showing(const shell::MainWindow& window) {
    return window.main_workspace() && window.main_workspace()->currentWidget() &&
           window.main_workspace()->currentWidget() != static_cast<QWidget*>(window.workspace_splitter());
}

}  // namespace

// Returns the shared set itself, not a copy, so an id inserted by one holder is seen by the
// others. A changed fingerprint selects a new empty set, and ids skipped under the old one no
// longer apply.
std::shared_ptr<std::set<QString>> _repetition_ignored(shell::MainWindow& window, const QString& project_id,
                                                       const QString& fingerprint) {
    auto* store = window.findChild<QObject*>(QLatin1String(IgnoredRepetitions::NAME), Qt::FindDirectChildrenOnly);
    auto* ignored = dynamic_cast<IgnoredRepetitions*>(store);
    if (!ignored) ignored = new IgnoredRepetitions(&window);
    // operator[] creates a null pointer for a new key, which the next line fills before it can be
    // returned.
    auto& set = ignored->sets[{project_id, fingerprint}];
    if (!set) set = std::make_shared<std::set<QString>>();
    return set;
}

// Needs an active session with an editor. The saved state is put on the session before the notes
// are placed and refreshed.
void enter_review(shell::MainWindow& window, const Json& account, const Json& findings, const QString& step,
                  const std::optional<QString>& finding_id) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->editor()) return;
    const publish::PublishHooks& hooks = publish_hooks(window);
    shell::PausedPublishing paused;
    paused.account = account;
    if (hooks.section_states) paused.sections = hooks.section_states(window);
    // Read before the switch to the writing workspace below, because the answer depends on which
    // page is current at this moment.
    paused.hub = hub_showing(window);
    paused.step = step;
    session->publishing().review = std::move(paused);

    window.show_write_workspace();
    replace_findings(window, findings, false);

    shell::NotesPanel& panel = window.notes();
    // Without a built panel the step is still parked and the findings are placed; only the listing
    // and selection are skipped.
    if (!panel.built()) return;
    panel.notes_filter->setCurrentIndex(0);
    panel.all_notes->setChecked(true);
    window.view().toggle_notes(true);
    panel.return_to_content->setText(step == QLatin1String("quality_check")
                                         ? QStringLiteral("Return to Quality Check")
                                         : QStringLiteral("Return to Content Declaration"));
    window.refresh_notes();

    const Json& notes = session->publishing().notes;
    // The placed notes are used here, not the findings passed in, since some of those may no
    // longer fit the text.
    if (notes.empty()) return;
    // The first note is the fallback, so a requested id that was not placed still leaves something
    // selected.
    QString chosen = json_text(notes.front(), "id");
    if (finding_id)
        for (const Json& note : notes)
            if (json_text(note, "id") == *finding_id) chosen = *finding_id;
    panel.notes_list->_choose_all(chosen);
}

void return_to_content(shell::MainWindow& window) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->publishing().review) return;
    // A copy is needed: the reset below destroys the stored review, while its hub flag, step and
    // account are still used afterwards.
    const shell::PausedPublishing paused = *session->publishing().review;
    const publish::PublishHooks& hooks = publish_hooks(window);
    if (hooks._apply_draft_to_window) hooks._apply_draft_to_window(window, Json(paused.sections));
    session->publishing().review.reset();
    window.refresh_notes();
    // The hub comes back when it showed at the pause or shows now; the review is no longer
    // paused, so the hub's own resume finds nothing to resume.
    const shell::AuthorHubHooks& hub = window.registry().get<shell::AuthorHubHooks>();
    if (hub.show_author_workspace && (paused.hub || hub_showing(window))) hub.show_author_workspace(window);

    if (paused.step == QLatin1String("quality_check")) {
        if (hooks.show_quality_check) hooks.show_quality_check(window, paused.account);
    } else if (hooks.show_content_declaration) {
        hooks.show_content_declaration(window, paused.account, false);
    }
}

// Acts only on a placed repetition note with this id. "go" just selects the card, while the other
// actions change what is exempt or skipped and then filter the notes.
void review_repetition(shell::MainWindow& window, const QString& ident, const QString& action) {
    shell::DocumentSession* session = window.active_session();
    if (!session || !session->editor()) return;
    std::optional<Json> found;
    for (const Json& note : session->publishing().notes)
        if (json_text(note, "id") == ident) found = note;
    if (!found || !is_repetition(*found)) return;

    shell::NotesPanel& panel = window.notes();
    if (action == QLatin1String("go")) {
        if (!panel.built()) return;
        panel.all_notes->setChecked(true);
        panel.notes_list->_choose_all(ident);
        return;
    }

    const QString project_id = json_text(session->project().manifest, "projectId");
    // The set is fetched for the manuscript's present fingerprint, so a skip is recorded for this
    // state of the text only.
    const std::shared_ptr<std::set<QString>> skipped =
        _repetition_ignored(window, project_id, manuscript_fingerprint(window));
    if (action == QLatin1String("allow")) {
        // A refusal (a read-only pane) is shown here; the findings stay as they were.
        if (!allow_pair(window, &window, json_text(*found, "pair"))) return;
    } else {
        // Skips this one finding by its id; other findings of the same pair stay, whereas "allow"
        // exempts the pair as a whole.
        skipped->insert(ident);
    }

    // Read after the action, so a pair allowed just above is already in the set and its findings
    // go in the same pass.
    const std::set<QString> allowed = repeated_words::exemptions(session->project());
    // Many findings share a pair: each pair is normalised once.
    std::map<QString, bool> exempt_pairs;
    // Skipped ids are tested first and drop a note of any rule; the exemption test then applies to
    // repetitions only, so other findings stay.
    keep_findings(window, [&](const Json& note) {
        if (skipped->count(json_text(note, "id"))) return false;
        if (!is_repetition(note)) return true;
        const QString pair = json_text(note, "pair");
        auto found = exempt_pairs.find(pair);
        if (found == exempt_pairs.end()) found = exempt_pairs.emplace(pair, exempt(allowed, note)).first;
        return !found->second;
    });

    // Done last, when both the exemptions and the skipped set are up to date, as the new quality
    // check is given both.
    if (auto& paused = session->publishing().review) refresh_parked_warnings(window, *paused, *skipped);
}

void install_publishing_review(Registry& registry) {
    shell::NotesHooks& notes = registry.edit<shell::NotesHooks>();
    notes.return_to_content = [](shell::MainWindow& window) { return_to_content(window); };
    notes.review_repetition = [](shell::MainWindow& window, const QString& ident, const QString& action) {
        review_repetition(window, ident, action);
    };
}

}  // namespace evrelle::aids
