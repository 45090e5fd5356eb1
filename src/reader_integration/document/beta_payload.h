#pragma once

#include "common/json.h"
#include "reader_integration/reader_store.h"
#include "reader_integration/records.h"

#include <QString>
#include <optional>

class QTextDocument;

namespace evrelle::reader {

inline constexpr qsizetype MAX_MARKER_TITLE = 400;

// The chapters of a live manuscript in document order: every paragraph with text whose outline
// level is 1, or whose block kind is "chapter" or "sectionOpening", as {`id` (its block id, else
// "block:" and its number), `offset` (UTF-16), `title` (its text, at most 400 characters)}.
OrderedJson chapter_markers(const QTextDocument& document, const Json& settings);

// The whole text of a live manuscript as the payload of a beta delivery: its manifest's identity,
// title (else `fallback_title`), author and revision, its chapter markers and formatting runs, and
// the content declarations of the beta's setup. Reads the document once. Interface thread.
// Throws Error when a picture of the manuscript is unavailable.
PushPayload beta_payload(const QTextDocument& document, const Json& manifest, const Json& settings,
                         const QString& fallback_title, const std::optional<BetaProject>& beta);

}  // namespace evrelle::reader
