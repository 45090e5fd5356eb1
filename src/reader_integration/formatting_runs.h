#pragma once

#include "common/json.h"
#include "reader_integration/records.h"

#include <QString>
#include <optional>

// Display formatting that travels beside a snapshot's plain text, and the words the author sees
// for a durable delivery state.
namespace evrelle::reader {

inline constexpr size_t MAX_RUNS = 100000;

// The runs, every one checked (also those outside the selection), clipped and rebased to the
// selection [start, end) of `content` (all of it when none is given). A run begun before the
// selection loses its paragraph keys. Throws Error with the first rule a run breaks.
OrderedJson selected_runs(const OrderedJson& runs, const QString& content, const std::optional<Range>& selection);

// "Waiting for reader", "Waiting for receipt", …; any other state as itself.
QString delivery_label(const QString& state);

}  // namespace evrelle::reader
