#pragma once

// Drop caps in the live document. The paragraph's first letter (and an opening quotation mark
// before it) stays in the text, hidden, carrying its own text run; a picture of the large letter
// floats at the paragraph's left. Capture ignores the picture and returns the letters' runs, so
// the record never sees the rendering.

#include <QList>
#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextCharFormat>

class QTextDocument;

namespace evrelle::model {

// The quotation marks that open a drop cap together with the letter after them.
inline constexpr QStringView OPENING_DROP_CAP_QUOTES = u"\"'\u00AB\u2018\u201C\u2039";

// The picture's resource name is this prefix and the paragraph's id.
inline constexpr const char* DROP_CAP_RESOURCE_PREFIX = "evrelle-dropcap://";

// Offsets within the paragraph of its drop-cap characters: none, the letter, or an opening quote
// and the letter. White space, images and other object characters are passed over.
QList<int> drop_cap_offsets(const QTextBlock& block);

// The document position just after the last drop-cap character; the paragraph's start when it
// has none.
int drop_cap_span_end(const QTextBlock& block);

// The format for typing after the drop cap: the next character's, or the document's default font
// at its pixel size at the paragraph's end; never with hidden-letter data.
QTextCharFormat normal_drop_cap_insertion_format(const QTextDocument& doc, const QTextBlock& block);

// Removes the paragraph's picture, gives its letters back their own formats and renders the drop
// cap again when the paragraph has one (`DROP_CAP_LINES` of 2 or more). One edit block.
void refresh_drop_cap(QTextDocument& doc, QTextBlock block);

// `refresh_drop_cap` for every paragraph with a drop cap and an id.
void refresh_drop_caps(QTextDocument& doc);

// Draws the paragraph's picture again from its letters and formats as they stand and installs it
// under the picture's own name, without changing the document: for a state that undo or redo
// brought back while the resource holds a later rendering.
void redraw_drop_cap(QTextDocument& doc, const QTextBlock& block);

// True when the paragraph holds a drop-cap picture or a hidden drop-cap letter.
bool has_drop_cap_parts(const QTextBlock& block);

// The paragraph's drop-cap line count (0 when it has none).
int drop_cap_lines(const QTextBlock& block);

}  // namespace evrelle::model
