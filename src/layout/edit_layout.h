#pragma once

class QTextDocument;

namespace evrelle::layout {

// Gives `document` the toolkit's own layout with a quick path for an edit inside one paragraph:
// that paragraph is laid out again and, when its height changed, every later paragraph is moved by
// the difference, instead of the toolkit walking every later paragraph of the book on each
// keystroke. Anything the quick path cannot place exactly as the toolkit would (frames after the
// paragraph, floats, objects in it, a paginating document, an edit across paragraphs) takes the
// toolkit's own way. Call on a document that holds little yet: the document is laid out again. A
// picture handler the document registered on its previous layout is registered on this one.
void install_edit_layout(QTextDocument& document);

}  // namespace evrelle::layout
