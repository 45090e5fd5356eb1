#pragma once
// The one Markdown reader of the program's own articles (the terms of service), shared by the
// account dialog's terms review and the help centre.

#include <QString>

class QTextDocument;

namespace evrelle::help {

// Fills `document` with the terms' Markdown in the reader's look. Raw HTML stays literal text,
// and pictures are dropped before anything lays the document out, so the reader never loads a
// file or an address.
void load_terms(QTextDocument& document, const QString& markdown);

}  // namespace evrelle::help
