#pragma once

#include "common/error.h"
#include "common/json.h"

#include <QString>

namespace evrelle::content_checks {

// The lexicon ships beside the program in publishing/resources.
inline constexpr const char* LEXICON_FILENAME = "content_safety_lexicon.json";
inline constexpr int DEFAULT_CONTEXT_CHARS = 120;
inline constexpr int DEFAULT_MERGE_CHARS = 150;

// A lexicon that cannot be read, parsed or validated; the text says which and where.
class ContentLexiconError : public Error {
public:
    using Error::Error;
};

// publishing/resources/content_safety_lexicon.json under the resource root.
QString default_lexicon_path();

// A lexicon file read, its bounds taken and the whole of it validated.
struct Lexicon {
    QString path;
    OrderedJson data;  // the file as written, key order kept: the scan follows it
    QString version;   // lexiconVersion as written
    int context_chars = DEFAULT_CONTEXT_CHARS;
    int merge_chars = DEFAULT_MERGE_CHARS;
};

// Reads the file as UTF-8 JSON whose root is an object. Throws ContentLexiconError.
OrderedJson _load_lexicon(const QString& path);
// Reads, takes the bounds and validates; throws ContentLexiconError with the first fault.
Lexicon load_lexicon(const QString& path);
// The same for the bytes of a lexicon file that was read from `path`.
Lexicon lexicon_from_bytes(const QByteArray& bytes, const QString& path);
// The checks of a parsed lexicon in file order, with the bounds already cut toward zero (they
// stay doubles so that a huge bound is refused by the range check, not by a conversion).
void _validate_lexicon(const OrderedJson& lexicon, double context_chars, double merge_chars);

// The regression cases of a lexicon: `mustFlag` and `mustNotFlag`, each case's category and text
// (empty when missing or not text). A list of the wrong type reads as empty.
struct RegressionCase {
    QString type;  // "mustFlag" or "mustNotFlag"
    QString category;
    QString text;
};
std::vector<RegressionCase> regression_cases(const OrderedJson& lexicon);

}  // namespace evrelle::content_checks
