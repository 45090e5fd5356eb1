#pragma once
// Front and back matter: the vocabulary of matter types, title recognition, reference entry
// suggestions, and the application of an edition's matter records to a book for one output.
// Matter is decided per edition; nothing here changes the manuscript, the book or the edition.
#include "common/json.h"
#include "publishing/book.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace evrelle::publishing::matter {

extern const QStringList FRONT_TYPES;      // fourteen, in order
extern const QStringList BACK_TYPES;       // twenty-five, in order
extern const QStringList QUESTION_TYPES;   // sections set as questions
extern const QStringList REFERENCE_TYPES;  // sections of terms and definitions
extern const QStringList ENTRY_TYPES;      // the reference types and "Also by the Author"
// Normalised titles that name a type.
extern const std::vector<std::pair<QString, QString>> ALIASES;
// The standard order of front matter, by rank from 0, and the spellings that share a rank.
extern const QStringList FRONT_MATTER_RANKS;
extern const std::vector<std::pair<QString, QString>> RANK_ALIASES;

// The comparison form of a title: case-folded, apostrophes removed, spaces, colons, em dashes
// and hyphens stripped from both ends, white space collapsed.
QString normalized(const QString& text);
// The matter classification a heading title names, or nothing.
std::optional<Classification> detect(const QString& title);
// Term and definition suggestions from a section's elements.
Json entries_for(const Section& section);
// True when the text, trailing white space removed, ends with "?".
bool ends_with_question(const QString& text);
// Elements that are list items or end with a question mark.
int question_count(const Section& section);
// Classification overrides from the reviewed manuscript records, by record id. Throws Error for
// a reviewed record with an empty kind or an invalid region.
std::map<QString, Classification> classifications(const Json& records);

// A new book with the edition's matter records applied for "print", "epub" or "read". Throws
// Error with the sentence for the author; the book and the edition are never changed.
Book apply_decisions(const Book& book, const Json& edition, const QString& output = QStringLiteral("print"));

int front_matter_rank(const QString& kind);
// Front sections by rank (stable), then body and back sections in their order.
std::vector<Section> order_front_matter(std::vector<Section> sections);

// The generated text of a "Half Title" or "Title Page" section; empty for other kinds.
QString title_template(const QString& kind, const Json& setup);
// Rebinds the generated title texts of edition-added title pages, in place, after the design changed.
void refresh_title_templates(Json& records, const Json& previous_setup, const Json& setup);

// The marker text of a list counter: decimal, letters (bijective base 26) or roman numerals.
QString list_value(qint64 counter, const QString& number_format);

}  // namespace evrelle::publishing::matter
