#pragma once

#include "aids/engine/analysis.h"

#include <QTextBlock>
#include <optional>

namespace evrelle::aids {

// The paragraph sample of a document block, clipped to the document positions `start` and `end`
// when given. A sample never begins or ends inside a surrogate pair; `truncated` tells that it
// was clipped.
ParagraphSample paragraph_data(const QTextBlock& block, std::optional<int> start = std::nullopt,
                               std::optional<int> end = std::nullopt);

}  // namespace evrelle::aids
