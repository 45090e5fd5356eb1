#pragma once

#include "aids/engine/analysis.h"

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

namespace evrelle::aids {

// Which observations of the writing analysis the author sees. The choices live in the
// application's settings store, never in the manuscript: one sensitivity for the computer, and
// per manuscript the words allowed in each layer and the rules muted inside dialogue. Nothing is
// cached: every judgement reads the store again, so a choice made in one pane shows in the other.

inline constexpr const char* SETTINGS_KEY = "authorTools/sensitivity";
inline constexpr const char* DEFAULT_SENSITIVITY = "balanced";

// "possible" 0, "likely" 1, "strong" 2; an unknown confidence ranks 1.
int confidence_rank(const QString& confidence);
// The lowest rank a sensitivity shows, or -1 when the text names none.
int sensitivity_minimum(const QString& sensitivity);

// The word without soft hyphens, case-folded and trimmed.
QString normalized_word(const QString& value);
bool allows_confidence(const QString& sensitivity, const QString& confidence);

// The settings group of one manuscript's choices: "authorTools/projects/" and the project id in
// its lower-case hyphenated form, or "unsaved" when the id is no UUID. Spellings of one id thus
// share one group, and an id holding "/" can never reach the choices of other manuscripts.
QString project_group(const QString& project_id);

class AuthorPolicy {
public:
    // The manuscript's `projectId` as stored, read at every call.
    using ProjectId = std::function<QString()>;
    // The settings store to use; the default one of the application when empty.
    using Store = std::function<std::unique_ptr<QSettings>()>;

    explicit AuthorPolicy(ProjectId project_id, Store store = {});

    QString sensitivity() const;
    // Throws Error "Unknown Author Tools sensitivity: " + the text for a value that names none.
    void set_sensitivity(const QString& value);

    void reset_session() { ignored_.clear(); }
    void ignore_once(const AnalysisHit& hit);
    bool allow_word(const AnalysisHit& hit);
    bool mute_rule_in_dialogue(const AnalysisHit& hit);
    // Forgets the ignored instances and this manuscript's stored choices; false when the store failed.
    bool reset_project_learning();

    bool should_show(const AnalysisHit& hit) const;
    std::vector<AnalysisHit> filter_hits(const std::vector<AnalysisHit>& hits) const;

    // The manuscript's settings group.
    QString group() const { return project_group(project_id_()); }
    // The stored JSON texts of this manuscript, when present.
    std::optional<QString> stored_text(const char* key) const;

private:
    using Signature = std::tuple<QString, QString, int, int>;
    struct Choices {
        QString sensitivity;
        Json allowed;  // object: layer -> list of words
        Json muted;    // list of rule names
    };

    std::unique_ptr<QSettings> open() const;
    Choices read() const;
    bool judge(const AnalysisHit& hit, const Choices& choices) const;

    ProjectId project_id_;
    Store store_;
    std::set<Signature> ignored_;
};

}  // namespace evrelle::aids
