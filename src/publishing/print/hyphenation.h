#pragma once
// Edition hyphenation: soft hyphens from an installed pattern dictionary, in the print layout's
// copy of a prose paragraph only.
#include "publishing/book.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace evrelle::publishing {

// One loaded pattern dictionary, shared by every paragraph of a layout.
class HyphenDictionary;
using Dictionary = std::shared_ptr<const HyphenDictionary>;

// The names ("en_US", "en", ...) of the installed dictionaries: the folder the system's
// hyphenation packages fill, then the program's assets. Listed once per process.
QStringList installed_dictionaries();

// The dictionary for a book language, or none. The tag is manuscript data: only a well-formed tag
// (a language of 2 or 3 letters, then subtags of 2 to 8 letters or digits after "-" or "_") is
// matched, and only against the installed names, so it never becomes part of a path.
Dictionary dictionary(const QString& language);

// The element itself, or a copy with soft hyphens in its text and runs.
Element hyphenated(const Element& element, const Dictionary& dictionary);

// Break positions (code points from the word's start) the dictionary gives a lower-case word,
// standard breaks only, at least 3 characters from either end.
std::vector<int> break_points(const HyphenDictionary& dictionary, const QString& word);

}  // namespace evrelle::publishing
