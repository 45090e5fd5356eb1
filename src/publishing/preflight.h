#pragma once
// The structural preflight: the canonical book of one manuscript snapshot, with the findings the
// author reviews before designing an edition. Reads the snapshot, never changes it; any thread.
#include "common/json.h"
#include "model/record/project.h"
#include "publishing/book.h"
#include "publishing/image_verdicts.h"

#include <QString>
#include <map>
#include <optional>

namespace evrelle::publishing {

using ClassificationOverrides = std::map<QString, Classification>;

// Overrides read from JSON (section id to {kind, region}); throws Error "Classification overrides
// must contain Classification values." for anything else.
ClassificationOverrides classification_overrides(const Json& value);

// Without overrides but with an edition, the edition's reviewed matter records give them. The
// edition (or the Format record itself) supplies the review decisions, else the snapshot's record.
// With `verdicts`, picture checks are remembered there by the bytes' digest across parses.
Book parse(const model::ProjectRecord& project, const std::optional<ClassificationOverrides>& overrides = std::nullopt,
           const std::optional<Json>& edition = std::nullopt, ImageVerdicts* verdicts = nullptr);

// `parse` without overrides or an edition for callers that read only its sections and the
// findings that block: the same sections and findings, less the repeated-word findings (which never
// block) and the content revision (left empty), which cost a whole-book pass each.
Book parse_structure(const model::ProjectRecord& project);

}  // namespace evrelle::publishing
