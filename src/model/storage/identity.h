#pragma once

// The book and edition a manuscript is published as, beside its own `projectId`: `book_id` is
// made once and then only carried; `edition_id` names the edition being published. The open
// manuscript and its saved package must agree on both; new ones are committed to the saved file
// without saving any unsaved writing.

#include "common/json.h"
#include "model/record/project.h"

#include <QString>
#include <optional>

namespace evrelle::model {

struct BookIdentity {
    QString book_id;
    QString edition_id;

    // {"book_id", "edition_id"}
    Json to_json() const { return Json{{"book_id", to_std(book_id)}, {"edition_id", to_std(edition_id)}}; }
    bool operator==(const BookIdentity&) const = default;
};

// The record's `edition_id`, first set to a new UUID text when it is absent or empty. Throws
// Error when the value is no UUID; the value is then left as it was.
QString ensure_edition_id(Json& record);

// The identity the open manifest and the saved package at `path` (none, or a path without a file:
// no saved package) agree on, or new ids where neither has one. When the saved package lacks
// them, they are written into it with its own content; should the file be replaced by a newer
// revision meanwhile, the commit starts again on that file, so the newer content survives. The
// open manifest is not changed. Throws Error with the author's message; a failure of the final
// save leaves the file as it was.
BookIdentity commit_identity(const Json& open_manifest, const std::optional<QString>& path);

// `commit_identity`, then both ids into the open manifest (untouched on failure).
BookIdentity ensure_identity(ProjectRecord& project, const std::optional<QString>& path);

}  // namespace evrelle::model
