#pragma once

// Merged Word files and the open manuscript: the places the dialog offers, and putting an
// assembled record into the manuscript with a protective snapshot and a recovery copy first.

#include "model/mapping/style_document.h"
#include "model/record/project.h"

#include <QString>
#include <vector>

namespace evrelle::editor {
class PagedEditor;
}
namespace evrelle::shell {
class DocumentSession;
}

namespace evrelle::word {

// The headings of the editor's live document that merged files may go before or after, in
// document order. Headings in table cells are left out: paragraphs put there would nest a table.
std::vector<model::styles::OutlineEntry> sections(const editor::PagedEditor& editor);

// Inserts an assembled record into the session's manuscript at `position` (a paragraph start or
// the end): a protective snapshot and a recovery checkpoint first, then the paragraphs as one undo
// step, the added paragraphs read for the capture in steps between events, a forced history
// version "Import N files" of the book as it then stands, queued without waiting, and the status. Throws
// Error before anything changed when the snapshot or the checkpoint fails. False, changing
// nothing, for a read-only manuscript or a position that takes no paragraphs.
bool insert_project(shell::DocumentSession& session, const model::ProjectRecord& incoming, int position);

}  // namespace evrelle::word
