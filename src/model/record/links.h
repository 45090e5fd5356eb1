#pragma once

// A link is an attribute of the text runs it covers: the run key "link" holds its target. A web
// address (or mailto) stands as it is; a place in the book is "#" and the id of the block it goes
// to (a heading, or the paragraph a bookmark of an imported document marked).

#include "common/json.h"

#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string>

class QUrl;

namespace evrelle::model::links {

inline constexpr const char* KEY = "link";

// The link of a run: its non-empty text, else none (a damaged value reads as no link).
std::optional<QString> of_run(const Json& run);

// Gives `into`, an object, the link of `run`, or none when the run has none.
void carry(const Json& run, Json& into);

bool is_internal(const QString& link);
// The block id an internal link goes to; empty for a web address.
QString target_block(const QString& link);
QString to_block(const QString& block_id);

// Whether a web address may be handed to the system to open: http, https and mailto only, so a
// link can never start a program or read a file.
bool may_open(const QUrl& url);

// Where a run's link leads in a book made for reading: for a place in the book, what `place` gives
// for its block (none where the book does not hold it); for an address that may be opened, the
// address encoded. None for a run without a link or with any other kind of address.
std::optional<QString> destination(const Json& run, const std::function<std::optional<QString>(const QString& block)>& place);

// The ids of the blocks internal links of `blocks` go to.
std::set<std::string> targets(const Json& blocks);

}  // namespace evrelle::model::links
