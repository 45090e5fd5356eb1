#pragma once
// Accidental repetitions as preflight findings, one paragraph at a time.
#include "model/record/project.h"
#include "publishing/book.h"

#include <vector>

namespace evrelle::publishing {

// The repetitions of every paragraph, its allowed pairs set aside, with UTF-16 offsets into the
// paragraph's text (an image or text-box run counts as one U+FFFC).
std::vector<Issue> repeated_word_issues(const model::ProjectRecord& project);

}  // namespace evrelle::publishing
