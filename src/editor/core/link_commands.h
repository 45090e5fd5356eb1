#pragma once

// Links in the manuscript: the linked text around a position, the places of the book a link can
// go to, and the one command that adds, changes or removes a link.

#include <QString>
#include <optional>
#include <vector>

class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// A stretch of text and its link ("" for none).
struct LinkSpan {
    int from = 0;
    int to = 0;
    QString link;
};

// The whole stretch of text carrying the link of the character at `position` (or, at the end of
// a link, of the one before it); none where no link is.
std::optional<LinkSpan> link_span(const QTextDocument& document, int position);

// A place a link can go: a heading, or a paragraph that links already go to (an imported
// document's bookmarks).
struct LinkPlace {
    QString block_id;
    QString label;
};
std::vector<LinkPlace> link_places(const QTextDocument& document);

// What Insert › Link… works on: the selection, else the link under the caret, else the caret.
struct LinkEdit {
    int from = 0;
    int to = 0;
    QString text;
    QString link;  // the link the text has now; "" for none or several
};
LinkEdit link_edit(EditingCore& core);

// Gives [edit.from, edit.to) the link `link` ("" removes it), first replacing its text with
// `text` when that differs (at the caret: inserts it). One undo step; nothing while the core is
// read-only, or when there is no text to link. Returns whether anything changed.
bool apply_link(EditingCore& core, const LinkEdit& edit, const QString& text, const QString& link);

// Moves the caret to the start of the block with this id and shows it; false when there is none.
bool go_to_block(EditingCore& core, const QString& block_id);

}  // namespace evrelle::editor
