#pragma once

#include "common/json.h"
#include "content_checks/passage_review_model.h"
#include "content_checks/results_model.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;

namespace evrelle::shell {
class Prompts;
}

namespace evrelle::content_checks {

class GuidedDeclarationResults;
struct ReviewPanel;

// The review widget of the content check, hosted by Publish's Content Declaration step below the
// author's declaration boxes. It shows the guided report once a work context is configured, and
// the detailed review panel (category strip, search, status filters, group summary, common
// terms, bulk acceptance, undo, expected-pattern learning) before that or in its own dialog.
// Passages are reviewed one at a time in the passage review dialog it opens. The findings and the
// status map are the host's objects, changed in place; the widget never copies the map.
class ContentCheckReview : public QWidget {
    Q_OBJECT
public:
    // (caption, key) pairs in order, and the host's declaration box of each key. Questions and
    // messages go through the host's `prompts`, which must outlive the widget.
    ContentCheckReview(const std::vector<std::pair<QString, QString>>& categories,
                       std::map<QString, QComboBox*> declarations, shell::Prompts& prompts,
                       QWidget* parent = nullptr);
    ~ContentCheckReview() override;

    using Group = std::pair<QString, QString>;  // (category key, concept)
    using Snapshot = std::pair<Json, QStringList>;

    CategoryNames names;  // key, caption
    std::map<QString, QComboBox*> declarations;
    std::optional<Json> work;
    long long words = 0;
    QStringList patterns;
    Json diagnostics = Json::object();
    Json initial_ratings = Json::object();
    std::vector<Snapshot> undo_stack;
    std::optional<Group> active_group;
    QString status = QStringLiteral("all");
    std::function<void(const Json& finding)> navigate;
    std::function<QString()> excerpt_source;
    GuidedDeclarationResults* report = nullptr;
    std::vector<Json*> visible_findings;

    const Json& findings() const { return *findings_; }
    Json& statuses() const { return *statuses_; }
    static QString identity(const Json& finding);
    // What `present` reads of this widget.
    PresentationContext presentation_context() const;
    shell::Prompts& prompts() const { return *prompts_; }

    void configure_context(const Json& work, long long words, const QStringList& patterns = {},
                           const Json& initial_ratings = Json());
    // `findings` and `statuses` stay the host's; both must outlive the widget or the next load.
    void set_findings(Json& findings, Json& statuses, std::function<void(const Json&)> navigate = {},
                      bool youth = false, bool required = false);
    Json ratings() const;
    void focus_category_declaration(const QString& category);
    void open_category(const QString& category, bool review_only);
    void open_advanced();
    void open_details(bool focused, const std::optional<QString>& term = std::nullopt);
    void mark(const Json& finding, const QString& status);
    void undo();
    void learn_expected();
    void reset_learning();
    void render();

    QString group_title(const Group& group) const;
    std::vector<Group> groups() const;
    std::vector<Json*> group_findings(const Group& group) const;
    // The detailed panel's widgets, for the host's tests and the harness.
    ReviewPanel& panel() const { return *panel_; }

private:
    void declaration_changed();
    void build_panel();
    void rebuild_strip();
    void refresh_verification();
    void push_snapshot();
    QString caption(const QString& category) const;

    shell::Prompts* prompts_;
    mutable Json rated_;  // what presentation_context() lends out
    Json own_findings_ = Json::array();
    Json own_statuses_ = Json::object();
    Json* findings_ = &own_findings_;
    Json* statuses_ = &own_statuses_;
    bool loaded_ = false;
    std::vector<Group> group_order_;
    std::map<Group, std::vector<std::size_t>> group_members_;
    // Per finding, by its place in the list: its identity (UTF-8) and its searchable text, folded.
    // Both depend only on what a scan wrote, so they are made once per list.
    std::vector<std::string> identities_;
    std::vector<QString> search_texts_;
    // Which findings the last query matched, for the list of that generation: a query holding the
    // last one can only match a subset, so typing on re-tests only the earlier matches.
    QString matched_query_;
    unsigned matched_generation_ = 0;
    std::vector<char> matched_;
    // Each finding's effective status and need of review, from the statuses and verification they
    // were read with: a keystroke in the search field, which changes neither, reads them again.
    struct FindingStates {
        const Json* findings = nullptr;
        unsigned generation = 0;
        unsigned verification = 0;
        Json statuses;
        std::vector<QString> state_of;
        std::vector<char> needs_of;
    };
    std::optional<FindingStates> states_;
    std::unique_ptr<ReviewPanel> panel_;
    // The inputs of the last verification; unchanged inputs keep its results.
    struct VerificationInputs;
    std::unique_ptr<VerificationInputs> verified_;
    unsigned findings_generation_ = 0;
    // Raised whenever the verification ran again; what depends only on its inputs (the report's
    // rows, the learning candidates) is recomputed only then.
    unsigned verification_revision_ = 0;
    unsigned candidates_revision_ = ~0u;
    bool has_candidates_ = false;

public:
    unsigned verification_revision() const { return verification_revision_; }
};

}  // namespace evrelle::content_checks
