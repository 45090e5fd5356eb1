#pragma once

#include "model/project.h"

#include <cstdint>

namespace evrelle::testing {

struct ManuscriptShape {
    int chapters = 40;
    int words = 120000;          // about this many words of body text in all
    std::uint32_t seed = 20261214;
    QString mode = QStringLiteral("book");
};

// A deterministic long manuscript: chapter headings that start new pages, paragraphs of
// varied length with italic phrases, and scene breaks inside chapters. Tests, benchmarks and
// the side-by-side comparison use the same generator so their numbers speak of the same book.
model::ProjectRecord generate_manuscript(const ManuscriptShape& shape = {});

// The number of words of the body text the generator produced (headings included).
int count_generated_words(const model::ProjectRecord& project);

}  // namespace evrelle::testing
