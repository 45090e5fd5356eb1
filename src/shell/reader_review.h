#pragma once

#include "common/json.h"

#include <QString>

namespace evrelle::shell {

// The author's review of beta readers' comments, kept in the manuscript's settings under
// "readerCommentReview": comment id → {status, replies, reviewedReaderReply, modified, and while
// actions wait for delivery syncPending, syncError and syncQueue}. Values of the wrong shape read
// as empty and are replaced when an action needs them.

// The review map; null when there is none and `create` is false (a value that is not a map
// counts as none, and `create` replaces it).
Json* reader_review_store(Json& settings, bool create);
// One comment's entry, created (with its `replies` list) when missing or malformed.
Json& reader_review_entry(Json& settings, const QString& note_id);
// A copy of the reader row with the author's review merged in: the displayed status, the row's
// replies followed by the author's (duplicates dropped), and whether actions wait for delivery.
Json decorate_reader_note(const Json& settings, const Json& row);

}  // namespace evrelle::shell
