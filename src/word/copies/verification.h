#pragma once

// Which round of the open manuscript a returned copy belongs to: by the identity it still
// carries, else by the similarity of its text with each round's snapshot.

#include "model/record/project.h"
#include "word/copies/returned_copy.h"
#include "word/copies/rounds.h"

#include <optional>

namespace evrelle::editing_copies {

struct VerifiedRound {
    EditingCopyRecord record;
    model::ProjectRecord snapshot;
    bool fallback = false;  // found by similarity
};

struct PreparedImport {
    ReturnedCopy returned;
    EditingCopyRecord record;
    model::ProjectRecord snapshot;
    bool fallback = false;
    Json projectId;
    QString headFingerprint;
};

// Texts whose similarity reaches this are the same copy; a rival this close is ambiguous.
inline constexpr double MATCH_RATIO = 0.98;
inline constexpr double MATCH_LEAD = 0.02;
inline constexpr qsizetype MIN_MATCH_TEXT = 100;
inline constexpr qsizetype MAX_RATIO_TEXT = 20000;

// Throws Error with the refusal's sentence. `expected_id` restricts the match to one round.
VerifiedRound verify(const model::ProjectRecord& project, const ReturnedCopy& returned,
                     const std::optional<QString>& expected_id = std::nullopt);

PreparedImport prepare_import(const model::ProjectRecord& project, const QString& filename,
                              const std::optional<QString>& expected_id = std::nullopt);

// Similarity of two texts between 0 and 1 (characters matched as sequences, no junk heuristic).
double ratio(const QString& a, const QString& b);

}  // namespace evrelle::editing_copies
