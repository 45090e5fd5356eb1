#pragma once
// A Publish step paused while the author looks at its findings in the manuscript, its resumption,
// and what the note cards of repeated-word findings do.
#include "common/json.h"
#include "common/registry.h"

#include <QString>
#include <memory>
#include <optional>
#include <set>

namespace evrelle::shell {
class MainWindow;
}

namespace evrelle::aids {

// The finding ids ignored once in this window for one manuscript (`projectId`) at one Publish
// fingerprint, made empty on first use. The Publish quality check reads and extends the same set.
std::shared_ptr<std::set<QString>> _repetition_ignored(shell::MainWindow& window, const QString& project_id,
                                                       const QString& fingerprint);

// Parks the step on the active pane, shows the writing workspace with the findings listed and
// selects `finding_id` (else the first placed note). `step` is "content_declaration" or
// "quality_check".
void enter_review(shell::MainWindow& window, const Json& account, const Json& findings,
                  const QString& step = QStringLiteral("content_declaration"),
                  const std::optional<QString>& finding_id = std::nullopt);

// Restores the parked step and reopens it; nothing when none is paused.
void return_to_content(shell::MainWindow& window);

// A repeated-word note card's action: "go", "allow", anything else ignores it once.
void review_repetition(shell::MainWindow& window, const QString& ident, const QString& action);

// The notes panel's return button and the note cards' actions.
void install_publishing_review(Registry& registry);

}  // namespace evrelle::aids
