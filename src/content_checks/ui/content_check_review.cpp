/*
 * Groups detected passages by category and concept, weighs them against the author's declarations
 * and shows the result as filters, counts, term chips and summary texts. The host calls
 * set_findings with its own findings and status map, which are used in place; configure_context
 * adds the work's details and turns on verification and the results report. Later changes to
 * declarations, marks, undo or learned patterns end in render, which refreshes verification first
 * and then rebuilds the texts. Generation and revision counters tell render which cached results
 * still hold. Dialogs run modally and may outlast this widget, so it is checked again after each
 * one returns.
 */
#include "content_checks/ui/content_check_review.h"

#include "common/text.h"
#include "content_checks/priorities.h"
#include "content_checks/verification.h"
#include "content_checks/ui/guided_results.h"
#include "content_checks/ui/passage_review_dialog.h"
#include "content_checks/ui/review_panel.h"
#include "shell/command_registry.h"
#include "shell/prompts.h"
#include "theme/author_theme.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <set>

namespace evrelle::content_checks {

namespace {

// The notice text until work details are configured; from then on render replaces it with wording
// about the selected audience.
const QString YOUTH_NOTE = QStringLiteral(
    "Some detected passages may deserve additional review if this book is intended for younger readers. This is "
    "not an age rating.");

QString pill_style() {
    using namespace workspace::author_theme;
    // The six colours fill %1 to %6 in order. The accent, %4, is used for the checked fill, the
    // checked border and the hover border, so moving an argument recolours several states.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 5px 10px; "
               "min-height: 20px; }"
               "QPushButton:checked { background: %4; border-color: %4; color: white; }"
               "QPushButton:hover { border-color: %4; }"
               "QPushButton:disabled { color: %5; background: %6; }")
        .arg(QLatin1String(SURFACE), QLatin1String(TEXT), QLatin1String(BORDER), QLatin1String(ACCENT),
             QLatin1String(MUTED), QLatin1String(DISABLED));
}

// Works on its own copy and lowers the rest of each word as well: "weapon USE" becomes "Weapon
// Use".
QString words_capitalised(QString text) {
    bool start = true;
    for (QChar& c : text) {
        if (c.isSpace()) {
            start = true;
        } else {
            c = start ? c.toUpper() : c.toLower();
            start = false;
        }
    }
    return text;
}

// The shortest general form of a number: no trailing zeros, no exponent for everyday values.
QString general_number(double value) { return QString::number(value, 'g', 12); }

// True just for a stored boolean true. A finding without verification yields false here and in
// asks_no_review too, so neither function is the negation of the other.
bool asks_review(const Json& finding) {
    const Json& review = json_member(json_member(finding, "verification", null_json()), "review", null_json());
    return review.is_boolean() && review.get<bool>();
}

bool asks_no_review(const Json& finding) {
    const Json& review = json_member(json_member(finding, "verification", null_json()), "review", null_json());
    return review.is_boolean() && !review.get<bool>();
}

}  // namespace

// The inputs of one analyze run, kept to decide whether the next run can be skipped. The findings
// are represented by their generation number instead of a copy, so a new list has to raise that
// number to be noticed.
struct ContentCheckReview::VerificationInputs {
    Json ratings;
    Json work;
    long long words = 0;
    Json statuses;
    QStringList patterns;
    Json initial_ratings;
    unsigned generation = 0;
    bool operator==(const VerificationInputs&) const = default;
};

// The boxes are moved into declarations first, so the body reads the member and not the emptied
// parameter. The panel object must exist before build_panel fills it. The report starts hidden and
// appears once configure_context runs.
ContentCheckReview::ContentCheckReview(const std::vector<std::pair<QString, QString>>& categories,
                                       std::map<QString, QComboBox*> boxes, shell::Prompts& prompts, QWidget* parent)
    : QWidget(parent), declarations(std::move(boxes)), prompts_(&prompts), panel_(std::make_unique<ReviewPanel>()) {
    // The pairs arrive as caption and key and are stored as key and caption, the order that
    // caption() unpacks.
    for (const auto& [caption, key] : categories) names.emplace_back(key, caption);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setStyleSheet(pill_style());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build_panel();
    layout->addWidget(panel_->root);
    report = new GuidedDeclarationResults(*this, this);
    report->on_advanced = [this] { open_advanced(); };
    report->on_edit = [this](const QString& category) { focus_category_declaration(category); };
    layout->addWidget(report);
    report->hide();
    for (const auto& [key, box] : declarations) {
        // Passing this widget as the context ends the connection when the widget is destroyed,
        // even if the combo box lives on.
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                shell::guarded(QStringLiteral("Content Check"), [this] { declaration_changed(); }));
    }
}

// Defined here because VerificationInputs is complete only in this source file, and destroying the
// unique_ptr that holds it needs the full type.
ContentCheckReview::~ContentCheckReview() = default;

QString ContentCheckReview::identity(const Json& finding) { return content_checks::identity(finding); }

// Reads the combo boxes afresh into rated_ on each call, so the context reflects the current
// declarations even if no render has happened since they changed.
PresentationContext ContentCheckReview::presentation_context() const {
    rated_ = ratings();
    return {rated_, *statuses_, diagnostics};
}

// Having work set is what switches render to verification against declarations. Nothing is redrawn
// here: the new details take effect at the next render, which set_findings or a changed
// declaration brings about.
void ContentCheckReview::configure_context(const Json& details, long long count, const QStringList& learned,
                                           const Json& initial) {
    work = details.is_object() ? details : Json::object();
    words = count;
    patterns = learned;
    // Without usable initial ratings, the current box values become the baseline. An empty object
    // counts as unusable.
    initial_ratings = initial.is_object() && !initial.empty() ? initial : ratings();
    panel_->root->hide();
    report->show();
}

// Keeps pointers to both JSON objects, so the host must keep them alive and in place while this
// widget uses them. Both are changed directly: a wrong type is replaced by an empty container, and
// enrich works on the list itself.
void ContentCheckReview::set_findings(Json& findings, Json& statuses, std::function<void(const Json&)> go,
                                      bool youth, bool required) {
    // Snapshots hold the contents of one status map. Undoing into a different map would write
    // another list's decisions there, so a new map starts with an empty history.
    if (&statuses != statuses_) undo_stack.clear();
    if (!findings.is_array()) findings = Json::array();
    if (!statuses.is_object()) statuses = Json::object();
    enrich(findings);
    findings_ = &findings;
    statuses_ = &statuses;
    navigate = std::move(go);
    loaded_ = true;
    // Makes the verification, the finding states and the search matches of the previous list count
    // as outdated.
    ++findings_generation_;

    group_order_.clear();
    group_members_.clear();
    identities_.clear();
    search_texts_.clear();
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Json& finding = findings[i];
        // The grouping names come from the first source that has any: the concepts list, the
        // single concept, the category, then "Other". A finding in category "violence" with
        // concepts "weapons" and "injury" joins two groups, so group sizes can add up to more than
        // the number of findings.
        QStringList concepts;
        const Json& listed = json_member(finding, "concepts", null_json());
        if (listed.is_array() && !listed.empty()) {
            for (const Json& value : listed) concepts << json_text(value);
        } else if (!json_text(finding, "concept").isEmpty()) {
            concepts << json_text(finding, "concept");
        } else if (!json_text(finding, "category").isEmpty()) {
            concepts << json_text(finding, "category");
        } else {
            concepts << QStringLiteral("Other");
        }
        // A concept listed twice would otherwise put the same index into its group twice and
        // inflate the group's counts.
        concepts.removeDuplicates();
        for (const QString& concept_name : concepts) {
            const Group group{json_text(finding, "category"), concept_name};
            // The map serves lookup by group, while group_order_ records first appearance. The
            // category buttons rely on that order.
            auto [it, fresh] = group_members_.try_emplace(group);
            if (fresh) group_order_.push_back(group);
            it->second.push_back(i);
        }
        // Identities and casefolded search texts are stored at the finding's own index, so render
        // can look them up by position without computing them for each keystroke.
        identities_.push_back(identity(finding).toStdString());
        search_texts_.push_back(casefold(searchable(finding)));
    }
    // A selected group survives a reload if the new list still has it; otherwise the view falls
    // back to all categories.
    if (active_group && !group_members_.count(*active_group)) active_group.reset();
    rebuild_strip();

    bool high = false, beyond_general = false;
    long long detections = 0;
    for (const Json& finding : findings) {
        const QString priority = json_text(finding, "review_priority");
        high = high || priority == HIGH;
        // Anything other than GENERAL counts, including a finding with no priority.
        beyond_general = beyond_general || priority != GENERAL;
        detections += detection_count(finding);
    }
    panel_->notice->setText((required ? QStringLiteral("Youth-Safety Review Required")
                                      : QStringLiteral("Youth-Safety Review Recommended")) +
                            u'\n' + YOUTH_NOTE);
    // A required review or a single HIGH finding shows the notice whatever the audience. For a
    // youth book, one finding beyond GENERAL is enough.
    panel_->notice->setVisible(required || high || (youth && beyond_general));
    // Passages are findings, while detections are summed inside them: two findings with three and
    // four detections read as 2 passages and 7 detections. Once work is set, render overwrites
    // this text.
    panel_->total->setText(QStringLiteral("%1 found across %2 · %3")
                               .arg(counted(findings.size(), "passage", "passages"),
                                    counted(group_order_.size(), "category", "categories"),
                                    counted(detections, "detection", "detections")));
    setVisible(!findings.empty() || work.has_value());
    render();
}

// Takes the item data of each box, not its displayed text, so the wording of the choices can
// change without affecting the ratings.
Json ContentCheckReview::ratings() const {
    Json result = Json::object();
    for (const auto& [key, box] : declarations) result[key.toStdString()] = box->currentData().toString().toStdString();
    return result;
}

// Boxes can change before set_findings has supplied a list; loaded_ keeps render from running
// until then.
void ContentCheckReview::declaration_changed() {
    if (loaded_) render();
}

// Returns an empty string for an unknown category. group_title and open_category test for that and
// fall back to the key.
QString ContentCheckReview::caption(const QString& category) const {
    for (const auto& [key, text] : names) {
        if (key == category) return text;
    }
    return {};
}

// Equal halves mean the finding had no concept of its own and was grouped under its category, so
// the category's caption is preferred. Otherwise the concept is made readable: "drug_use" becomes
// "Drug Use".
QString ContentCheckReview::group_title(const Group& group) const {
    if (group.second != group.first) return words_capitalised(QString(group.second).replace(u'_', u' '));
    const QString named = caption(group.first);
    return named.isEmpty() ? words_capitalised(QString(group.first).replace(u'_', u' ')) : named;
}

std::vector<ContentCheckReview::Group> ContentCheckReview::groups() const { return group_order_; }

// Turns the stored indexes into pointers to the host's findings. They stay valid only while that
// array is neither resized nor replaced, so they are fetched anew instead of being kept with the
// group.
std::vector<Json*> ContentCheckReview::group_findings(const Group& group) const {
    std::vector<Json*> result;
    const auto found = group_members_.find(group);
    if (found == group_members_.end()) return result;
    for (std::size_t i : found->second) result.push_back(&(*findings_)[i]);
    return result;
}

// Runs analyze only when some input differs from the last run. The status map and the learned
// patterns are among the inputs, so a mark, an undo or a learned pattern triggers a new run.
void ContentCheckReview::refresh_verification() {
    VerificationInputs now{ratings(), *work, words, *statuses_, patterns, initial_ratings, findings_generation_};
    if (verified_ && *verified_ == now) return;
    diagnostics = to_sorted(analyze(*findings_, now.ratings, now.work, words, *statuses_, patterns, initial_ratings));
    // The inputs are moved away only after analyze has read them. The raised revision then makes
    // the cached states and learning candidates outdated.
    verified_ = std::make_unique<VerificationInputs>(std::move(now));
    ++verification_revision_;
}

// Verification comes first because the states, the comparison and the headline below depend on its
// result. After that, the figures go from the active group to the filtered passages and finally to
// the whole list.
void ContentCheckReview::render() {
    ReviewPanel& p = *panel_;
    if (work) refresh_verification();

    std::vector<Json*> members;
    if (active_group) {
        members = group_findings(*active_group);
    } else {
        for (Json& finding : *findings_) members.push_back(&finding);
    }
    for (std::size_t i = 0; i < p.category_buttons.size(); ++i) {
        // Button 0 stands for all categories, so button i belongs to group i - 1. The strip must
        // therefore be rebuilt whenever group_order_ changes, before render runs.
        const bool active = i == 0 ? !active_group : active_group && group_order_[i - 1] == *active_group;
        p.category_buttons[i]->setChecked(active);
    }

    // Each finding's effective status and need of review once per render, for the members, the
    // search and the totals. A list changed behind the review's back is indexed again first.
    if (identities_.size() != findings_->size()) {
        // The match flags belong to the old positions; clearing them forces the next search to
        // test the whole list.
        matched_.clear();
        identities_.clear();
        search_texts_.clear();
        for (const Json& finding : *findings_) {
            identities_.push_back(identity(finding).toStdString());
            search_texts_.push_back(casefold(searchable(finding)));
        }
    }
    // The status map is compared by content, not by a counter, because mark writes into it without
    // raising the generation. Without work details no verification revision would show that change
    // either.
    if (!states_ || states_->findings != findings_ || states_->generation != findings_generation_ ||
        states_->verification != verification_revision_ || states_->state_of.size() != findings_->size() ||
        states_->statuses != *statuses_) {
        FindingStates fresh{findings_, findings_generation_, verification_revision_, *statuses_, {}, {}};
        fresh.state_of.reserve(findings_->size());
        fresh.needs_of.reserve(findings_->size());
        for (std::size_t i = 0; i < findings_->size(); ++i) {
            const Json& finding = (*findings_)[i];
            fresh.state_of.push_back(content_checks::status(finding, *statuses_, identities_[i]));
            fresh.needs_of.push_back(needs_review_with_status(finding, fresh.state_of.back()));
        }
        states_ = std::move(fresh);
    }
    const std::vector<QString>& state_of = states_->state_of;
    const std::vector<char>& needs_of = states_->needs_of;
    const Json* const first_finding = findings_->empty() ? nullptr : &(*findings_)[0];
    // The findings lie next to each other in one JSON array, so the distance from the first is the
    // index: the third gives 2. It holds only for pointers into that array. With an empty list
    // there are no members and it is not called.
    auto index_of = [&](const Json* finding) { return std::size_t(finding - first_finding); };

    // These counts cover the active group before search and status filter. Unreviewed counts only
    // passages that need review: of 10 members with 6 unreviewed and 2 of those needing review,
    // the buttons show 10 for all and 2 for unreviewed.
    std::map<QString, int> counts{{"all", int(members.size())}, {"unreviewed", 0}, {"expected", 0},
                                  {"relevant", 0}, {"dismissed", 0}};
    for (const Json* finding : members) {
        const std::size_t at = index_of(finding);
        if (state_of[at] == u"unreviewed") {
            if (needs_of[at]) ++counts["unreviewed"];
        } else {
            ++counts[state_of[at]];
        }
    }
    for (std::size_t i = 0; i < p.status_buttons.size(); ++i) {
        // Buttons and STATUS_FILTERS run in parallel, so both must keep the same order and length.
        const QString value = QString::fromLatin1(STATUS_FILTERS[i].value);
        p.status_buttons[i]->setText(
            QStringLiteral("%1 · %2").arg(QString::fromUtf8(STATUS_FILTERS[i].caption)).arg(counts[value]));
        p.status_buttons[i]->setChecked(value == status);
    }

    const QString query = casefold(p.search->text().trimmed());
    if (!query.isEmpty()) {
        // A text that lacks the old query also lacks any longer query containing it. Going from
        // "kni" to "knife" therefore retests just the earlier matches, while going back to "kni"
        // starts again from the full list. The flags span the whole list, not the active group, so
        // changing the group does not spoil them.
        const bool narrowing = matched_.size() == findings_->size() && matched_generation_ == findings_generation_ &&
                               query.contains(matched_query_);
        if (!narrowing) matched_.assign(findings_->size(), 1);
        for (std::size_t i = 0; i < matched_.size(); ++i)
            if (matched_[i]) matched_[i] = search_texts_[i].contains(query);
        matched_query_ = query;
        matched_generation_ = findings_generation_;
    }
    visible_findings.clear();
    int closer = 0, agreement = 0;
    for (Json* finding : members) {
        const std::size_t at = index_of(finding);
        if (!query.isEmpty() && !matched_[at]) continue;
        const bool needs = needs_of[at];
        const QString& state = state_of[at];
        // The unreviewed filter also demands a need of review, in line with the count on its
        // button.
        if (status != u"all" && (state != status || (status == u"unreviewed" && !needs))) continue;
        visible_findings.push_back(finding);
        if (needs) ++closer;
        // With work details, agreement means that verification asks for no review; without them, a
        // general priority stands in for it.
        if (work ? asks_no_review(*finding) : json_text(*finding, "review_priority") == GENERAL) ++agreement;
    }

    p.heading->setText(active_group ? group_title(*active_group) : QStringLiteral("All Categories"));
    // The first three figures describe the passages left after search and filter. The last three
    // come from counts and describe the whole active group, so they stay put while the user types.
    p.summary->setText(QStringLiteral("%1 · %2 · %3 closer review\n%4 expected · %5 confirmed relevant · "
                                      "%6 not relevant")
                           .arg(counted(visible_findings.size(), "passage", "passages"))
                           .arg(work ? counted(agreement, "fits declarations", "fit declarations")
                                     : counted(agreement, "general reference", "general references"))
                           .arg(counted(closer, "needs", "need"))
                           .arg(counts["expected"])
                           .arg(counts["relevant"])
                           .arg(counts["dismissed"]));

    QString comparison;
    if (active_group) {
        // Diagnostics are kept per category, so two concept groups of the same category show the
        // same comparison.
        const Json& diagnostic = json_member(diagnostics, active_group->first.toStdString(), null_json());
        const auto box = declarations.find(active_group->first);
        if (diagnostic.is_object()) {
            // The box's current text is preferred over the declaration stored in the diagnostic.
            const QString declared = box != declarations.end() ? box->second->currentText()
                                                               : json_text(diagnostic, "declaration");
            const std::optional<double> density = json_number(json_member(diagnostic, "densityPer10k", null_json()));
            const std::optional<double> manuscript = json_number(json_member(diagnostic, "manuscriptWordCount", null_json()));
            comparison = QStringLiteral("%1 · Current declaration: %2\n%3 detections per 10,000 words · %4 · %5 "
                                        "manuscript words.")
                             .arg(json_text(diagnostic, "comparison"), declared, general_number(density.value_or(0)),
                                  json_text(diagnostic, "frequencyBand"),
                                  QLocale(QLocale::English).toString(qlonglong(manuscript.value_or(double(words)))));
            const Json& cautious = json_member(diagnostic, "cautiousDeclaration", null_json());
            if (cautious.is_boolean() && cautious.get<bool>())
                comparison += QStringLiteral(" Your declaration is more cautious than the scan suggests; you may keep it.");
        } else if (box != declarations.end()) {
            comparison = QStringLiteral("Current declaration: ") + box->second->currentText();
        }
    }
    if (comparison.isEmpty() && !(active_group && declarations.count(active_group->first)))
        comparison = QStringLiteral("Review grouped evidence, then choose your declarations above.");
    p.comparison->setText(comparison);

    // The term chips: at most twelve buttons, never one per finding.
    for (QPushButton* chip : p.chip_buttons) chip->hide();
    // chip_buttons lists the chips in use, while chip_pool keeps the buttons for reuse. Deleting
    // the items taken from the layout below frees the layout entries, not the buttons.
    p.chip_buttons.clear();
    p.chips->removeWidget(p.chips_note);
    while (p.chips->count() > 0) delete p.chips->takeAt(0);
    if (visible_findings.empty()) {
        p.chips_note->setText(QStringLiteral("No findings match these filters."));
        p.chips->addWidget(p.chips_note);
        p.chips_note->show();
    } else {
        std::vector<const Json*> shown(visible_findings.begin(), visible_findings.end());
        TermCounts terms = term_counts(shown, active_group ? std::optional<QString>(active_group->second) : std::nullopt);
        // Must be decided before the list is cut, or the note about further terms would not
        // appear. The stable sort keeps terms with equal counts in the order term_counts gave
        // them.
        const bool more = terms.size() > std::size_t(MAX_TERM_CHIPS);
        std::stable_sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (more) terms.resize(MAX_TERM_CHIPS);
        for (const auto& [term, amount] : terms) {
            // The pool grows only when its existing buttons are used up.
            if (p.chip_buttons.size() == p.chip_pool.size()) {
                auto* chip = new QPushButton(p.chips->parentWidget());
                // The term is read from the property at the time of the click. A pooled button
                // shows different terms over time, so capturing the term here would open the first
                // one it ever had.
                connect(chip, &QPushButton::clicked, this,
                        shell::guarded(QStringLiteral("Content Check"),
                                       [this, chip] { open_details(false, chip->property("term").toString()); }));
                p.chip_pool.push_back(chip);
            }
            QPushButton* chip = p.chip_pool[p.chip_buttons.size()];
            chip->setText(term + QStringLiteral(" · ") + counted(amount, "match", "matches"));
            chip->setProperty("term", term);
            p.chips->addWidget(chip);
            chip->show();
            p.chip_buttons.push_back(chip);
        }
        p.chips->addStretch(1);
        if (more) {
            p.chips_note->setText(
                QStringLiteral("Showing the 12 most common terms. Search or use View All Matches for the rest."));
            p.chips->addWidget(p.chips_note);
            p.chips_note->show();
        } else {
            p.chips_note->hide();
        }
    }
    if (visible_findings.empty()) p.chips->addStretch(1);

    int acceptable = 0;
    for (const Json* finding : visible_findings) {
        // Looks at the stored entry, not the effective status: a missing entry or a plain
        // "unreviewed" qualifies, and any other value excludes the passage from the offer.
        const Json& entry = json_member(*statuses_, identities_[index_of(finding)], null_json());
        if (can_expect(*finding) && !asks_review(*finding) &&
            (entry.is_null() || (entry.is_string() && json_text(entry) == u"unreviewed")))
            ++acceptable;
    }
    p.bulk->setText(work ? QStringLiteral("Accept %1 as Expected").arg(counted(acceptable, "contextual reference", "contextual references"))
                         : QStringLiteral("Mark %1 as Expected").arg(counted(acceptable, "General Reference", "General References")));
    p.bulk->setToolTip(QStringLiteral("These low-intensity references fit your declarations and audience/genre. Review "
                                      "concerns are excluded. All detections are retained."));
    p.bulk->setEnabled(acceptable > 0);
    p.review_passages->setText(QStringLiteral("Review ") + counted(closer, "Passage", "Passages"));
    p.review_passages->setEnabled(closer > 0);
    // Depends on the whole group, not the filtered passages, since the unfocused form of
    // open_details also ignores search and filter.
    p.view_all->setEnabled(!members.empty());

    // From here the totals cover the full list, whatever group or filter is chosen.
    int reviewed = 0, workload = 0, aligned = 0, settled = 0;
    long long detections = 0;
    for (std::size_t i = 0; i < findings_->size(); ++i) {
        const Json& finding = (*findings_)[i];
        const QString& state = state_of[i];
        if (state != u"unreviewed") ++reviewed;
        if (needs_of[i]) ++workload;
        // Leaving out relevant and dismissed passages keeps aligned and settled apart, so no
        // passage is counted in both. An expected one can still count as aligned.
        if (asks_no_review(finding) && state != u"relevant" && state != u"dismissed") ++aligned;
        if (state == u"relevant" || state == u"dismissed") ++settled;
        detections += detection_count(finding);
    }
    p.progress->setText(QStringLiteral("%1 of %2 reviewed").arg(reviewed).arg(findings_->size()));
    p.undo->setEnabled(!undo_stack.empty());
    // The statuses and patterns that decide the candidates are also verification inputs, so the
    // revision is a sufficient key for this cached answer.
    if (work && candidates_revision_ != verification_revision_) {
        has_candidates_ = !learning_candidates(*findings_, *statuses_, patterns).empty();
        candidates_revision_ = verification_revision_;
    }
    p.learn->setVisible(work && has_candidates_);
    p.reset->setVisible(!patterns.isEmpty());

    // Without work details the total and notice written by set_findings stay as they are, and the
    // report is not refreshed.
    if (!work) return;
    bool mismatch = false;
    for (const auto& [key, diagnostic] : diagnostics.items())
        mismatch = mismatch || json_text(diagnostic, "comparison") == MISMATCH;
    // A mismatch in one category outranks the workload: the first headline appears even if no
    // passage is left to review.
    const QString headline =
        mismatch       ? QStringLiteral("Some passages may be stronger than your declarations.")
        : workload > 0 ? QStringLiteral("Your declarations appear largely consistent; a few passages deserve review.")
                       : QStringLiteral("Your declarations appear consistent with the manuscript. No passage review required.");
    p.total->setText(QStringLiteral("%1\n%2 · %3 previously reviewed · %4 a closer look\n%5 / %6")
                         .arg(headline, counted(aligned, "reference aligns", "references align"))
                         .arg(settled)
                         .arg(counted(workload, "deserves", "deserve"), counted(findings_->size(), "passage", "passages"),
                              counted(detections, "detection", "detections")));
    const QString age = json_text(*work, "ageRange");
    p.notice->setText(QStringLiteral("Some passages deserve a closer look for your selected audience. Your declaration "
                                     "remains your decision; this check does not assign an age rating."));
    p.notice->setVisible((age == u"children" || age == u"middle_grade" || age == u"young_adult") && workload > 0);
    report->refresh();
}

// Saves the statuses and the patterns together, so one undo step restores both. It must run before
// the change it is meant to reverse.
void ContentCheckReview::push_snapshot() { undo_stack.emplace_back(*statuses_, patterns); }

// An unknown status, or "expected" for a finding that can_expect refuses, changes nothing and adds
// no undo step; the view is still redrawn.
void ContentCheckReview::mark(const Json& finding, const QString& value) {
    if (VALID_STATUSES.contains(value) && !(value == u"expected" && !can_expect(finding))) {
        push_snapshot();
        (*statuses_)[identity(finding).toStdString()] = value.toStdString();
    }
    render();
}

void ContentCheckReview::undo() {
    if (undo_stack.empty()) return;
    Snapshot last = std::move(undo_stack.back());
    undo_stack.pop_back();
    // The host's map object stays the same; only its entries are replaced.
    statuses_->clear();
    for (auto& [key, value] : last.first.items()) (*statuses_)[key] = value;
    patterns = std::move(last.second);
    render();
}

void ContentCheckReview::learn_expected() {
    const auto candidates = learning_candidates(*findings_, *statuses_, patterns);
    if (candidates.empty()) return;
    int count = 0;
    QStringList terms;
    for (const auto& [key, amount] : candidates) {
        count += amount;
        const QStringList parts = key.split(u'|');
        // The label is what follows the second bar, with later bars kept: "a|b|c|d" gives "c|d". A
        // key with two parts uses the second, and a key without a bar leaves the label empty.
        QString label = parts.size() > 2 ? parts.mid(2).join(u'|') : QString();
        if (label.isEmpty() && parts.size() > 1) label = parts[1];
        terms << QStringLiteral("\u201C%1\u201D (%2)").arg(label).arg(amount);
    }
    shell::Message question;
    question.icon = QMessageBox::Question;
    question.title = QStringLiteral("Manuscript Expected patterns");
    question.text = QStringLiteral("%1 similar low-risk references have been marked Expected: %2. Treat similar "
                                   "contextual uses as Expected for this manuscript? Stronger, escalated, or "
                                   "under-declared passages are excluded.")
                        .arg(count)
                        .arg(terms.join(QStringLiteral(", ")));
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.default_button = QMessageBox::No;
    // The message runs its own event loop, in which this widget can be deleted. The pointer must
    // be tested before any member is touched. The candidates are a local copy, so a Yes adds
    // exactly the patterns that were named in the question.
    QPointer<ContentCheckReview> self(this);
    const QMessageBox::StandardButton answer = prompts_->message(this, question);
    if (!self || answer != QMessageBox::Yes) return;
    push_snapshot();
    for (const auto& [key, amount] : candidates) patterns << key;
    render();
}

// Marks already made stay as they are; only the patterns go, and undo can bring them back.
void ContentCheckReview::reset_learning() {
    push_snapshot();
    patterns.clear();
    render();
}

// Selects the first group of the category, or all categories if it has none, and moves the focus
// to its combo box. The selection shows in the panel at the next render.
void ContentCheckReview::focus_category_declaration(const QString& category) {
    active_group.reset();
    for (const Group& group : group_order_) {
        if (group.first == category) {
            active_group = group;
            break;
        }
    }
    const auto box = declarations.find(category);
    if (box == declarations.end()) return;
    box->second->setFocus(Qt::OtherFocusReason);
    // Climbs to the nearest enclosing scroll area and stops there, keeping margins of 20 and 40
    // pixels around the box. An outer scroll area is not moved.
    for (QWidget* up = box->second->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(box->second, 20, 40);
            break;
        }
    }
}

void ContentCheckReview::open_category(const QString& category, bool review_only) {
    std::vector<Json*> chosen;
    for (Json& finding : *findings_) {
        if (json_text(finding, "category") == category) chosen.push_back(&finding);
    }
    const QString named = caption(category);
    if (chosen.empty()) {
        QString explanation = QStringLiteral("No matches were found.");
        // The report's explanation for this category, if it has a row, replaces the plain
        // sentence.
        for (const DeclarationResultRow& row : report->rows) {
            if (row.key == category) explanation = row.explanation;
        }
        prompts_->message(this, {QMessageBox::Information, named.isEmpty() ? QStringLiteral("Content details") : named,
                                 explanation});
        return;
    }
    // The dialog covers the whole category, so the concept group chosen in the panel is put aside
    // while it runs and restored afterwards.
    const std::optional<Group> set_aside = active_group;
    active_group.reset();
    const Json* initial = nullptr;
    // A review-only opening starts at the first passage that still needs review; if there is none,
    // no starting passage is passed.
    if (review_only) {
        for (const Json* finding : chosen) {
            if (needs_review(*finding, *statuses_)) {
                initial = finding;
                break;
            }
        }
    }
    QPointer<ContentCheckReview> self(this);
    QPointer<PassageReviewDialog> dialog =
        new PassageReviewDialog(*this, chosen, named.isEmpty() ? category : named, review_only, std::nullopt,
                                initial ? std::optional<Json>(*initial) : std::nullopt);
    prompts_->run(*dialog);
    // The host's navigation may have closed the step and deleted this widget.
    if (!self) return;
    // The QPointer is null if the dialog has already been deleted, and deleting null does nothing.
    delete dialog.data();
    // The findings may have been replaced while the dialog ran, so the earlier group returns only
    // if it still exists.
    active_group = set_aside && group_members_.count(*set_aside) ? set_aside : std::nullopt;
    render();
}

// A term takes precedence over focused. Both of those start from the passages visible under the
// current search and filter, while the remaining case takes the whole active group, or the whole
// list if no group is active.
void ContentCheckReview::open_details(bool focused, const std::optional<QString>& term) {
    std::vector<Json*> chosen;
    QString title;
    if (term) {
        for (Json* finding : visible_findings) {
            if (has_term(*finding, *term)) chosen.push_back(finding);
        }
        title = words_capitalised(*term);
    } else if (focused) {
        for (Json* finding : visible_findings) {
            if (needs_review(*finding, *statuses_)) chosen.push_back(finding);
        }
        title = panel_->heading->text();
    } else {
        chosen = active_group ? group_findings(*active_group) : std::vector<Json*>{};
        if (!active_group) {
            for (Json& finding : *findings_) chosen.push_back(&finding);
        }
        title = panel_->heading->text();
    }
    QPointer<ContentCheckReview> self(this);
    QPointer<PassageReviewDialog> dialog = new PassageReviewDialog(*this, chosen, title, focused, term, std::nullopt);
    prompts_->run(*dialog);
    if (!self) return;
    delete dialog.data();
}

// Lends the panel to a dialog instead of building a second one, so its search text, filters and
// buttons keep their state between openings.
void ContentCheckReview::open_advanced() {
    QPointer<ContentCheckReview> self(this);
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Detailed content review tools"));
    dialog->resize(900, 760);
    auto* layout = new QVBoxLayout(dialog);
    auto* area = new QScrollArea(dialog);
    area->setWidgetResizable(true);
    layout->addWidget(area, 1);
    QWidget* root = panel_->root;
    // The scroll area takes ownership of the panel here. It has to be taken out again before the
    // dialog is deleted, or it would be destroyed with it while panel_ still points to it.
    area->setWidget(root);
    root->show();
    auto* done = new QPushButton(QStringLiteral("Done"), dialog);
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(done, 0, Qt::AlignRight);
    workspace::author_theme::apply_workflow_theme(dialog);
    prompts_->run(*dialog);
    if (!self) return;
    // Back to the widget's first place, hidden, before the dialog goes.
    if (dialog) area->takeWidget();
    root->hide();
    // Inserting at 0 makes this widget the parent again and puts the panel back above the report.
    // The cast holds because the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(this->layout())->insertWidget(0, root);
    delete dialog.data();
}

}  // namespace evrelle::content_checks

#include "moc_content_check_review.cpp"
