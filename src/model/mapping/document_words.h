#pragma once

#include <QtGlobal>

class QTextDocument;

namespace evrelle::model {

// The word count of the document's text, as `count_words` gives it for the whole plain text.
// Each paragraph keeps its own count beside its text and counts again only when its text
// changed, so counting a long book while the author types costs little more than one paragraph.
qsizetype count_document_words(const QTextDocument& document);

}  // namespace evrelle::model
