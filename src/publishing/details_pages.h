#pragma once
// The Publish workflow's book-details pages (title page, copyright, dedication, acknowledgements,
// other books, about the author) and where they go in a composed book. The ebook writer and the
// reading edition place them by the same rule.
#include "publishing/book.h"

#include <QStringList>
#include <vector>

namespace evrelle::publishing {

// The ebook page kinds of the book details, in order.
extern const QStringList KINDS;

// True for a front or back section that a book-details page replaces: one of KINDS, or the
// Format engine's own "Acknowledgements", "Title Page" or "Also by the Author". Body sections stay.
bool replaced_by_details(const Section& section);

// The generated front sections, then the book's sections without those they replace, then the
// generated back sections.
std::vector<Section> with_details(std::vector<Section> sections, const std::vector<Section>& details);

}  // namespace evrelle::publishing
