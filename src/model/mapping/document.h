#pragma once

// The mapping between a manuscript record and the live rich-text document the editor shows:
// paragraph and run formats, and whole-document populate and capture.

#include "common/json.h"
#include "model/record/project.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextTableCell>
#include <memory>
#include <optional>

class QTextCursor;
class QTextDocument;
class QTextFragment;

namespace evrelle::model {

// The text shown for a scene break; its paragraph stores no runs.
inline constexpr const char* SCENE_BREAK_TEXT = "* * *";

// --- Blocks and runs ---

// The block format of a block record (reads `id`, `type`, `importBoundary` and `paragraph`).
QTextBlockFormat block_format(const Json& block);

// The paragraph record read back from a block format, written over `previous` (the block's
// earlier paragraph record) so that keys this mapping does not handle survive. Outline levels are
// judged against the style definitions of `settings`.
Json paragraph_data(const QTextBlockFormat& format, const Json& previous, const Json& settings);

// The character format of a text run, or of any record with the same keys (a style definition,
// a literal such as {"size": 12}).
QTextCharFormat char_format(const Json& run);

// The Code character style of a run's format. Setting it sets the code face; removing it gives the
// text `plain_font` (the paragraph style's face), or leaves the face alone when that is empty.
bool has_code_style(const QTextFormat& format);
void set_code_style(QTextCharFormat& format, bool on, const QString& plain_font = {});

// The text run of a character format and its text.
Json text_run_data(const QTextCharFormat& format, const QString& text);

// Sets the character format of the cursor's paragraph (its mark, and typing into it while it is
// empty) without dropping the spans, padding, borders or background of a table cell.
void set_block_char_format(QTextCursor& cursor, const QTextCharFormat& format,
                           std::optional<QTextTableCell> cell = std::nullopt);

// Inserts one run of any kind (text, image or text box) at the cursor.
void insert_run(QTextCursor& cursor, const Json& run);

// The run record of one fragment, or no value for content that is not part of the manuscript
// (a drop cap's picture).
std::optional<Json> run_data(const QTextFragment& fragment);

// --- Whole documents ---

// Replaces the content of `doc` with the manuscript of a validated record. The result has no
// undo history and is not modified. Throws Error for an image run without an image id.
void populate(QTextDocument& doc, const ProjectRecord& project);

// `populate` in steps, for a book too long to pour in at once: each `step` pours paragraphs for
// about `budget_ms` and returns true once the document is complete. Until then the document is
// half-filled, with its layout off: nothing may read, show or edit it. `project` must outlive the
// population. Going before the end leaves the document half-filled but its edit block closed and
// its layout and undo settings as they were.
//
// Tables the record gives columns of equal widths end with widths fitted to their content, as a
// shown manuscript's do; `ColumnFit::as_given` leaves them as the record gives them, for a scratch
// copy whose tables the document that receives them fits itself.
enum class ColumnFit { to_content, as_given };

class Population {
public:
    Population(QTextDocument& doc, const ProjectRecord& project, ColumnFit fit = ColumnFit::to_content);
    ~Population();
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;
    bool step(double budget_ms);
    // Only takes the document's earlier text out, for about `budget_ms`; true once it is empty.
    // The record is first read by the `step` that follows, so it may still change until then.
    bool clear(double budget_ms);

private:
    struct Filling;
    std::unique_ptr<Filling> filling_;
};

// A new revision of `previous` brought up to date from `doc`: settings, blocks (with stable ids
// and change stamps renewed only where content changed), tombstones, notes' `orphaned` and the
// manifest. `previous` is left unchanged. The document's text and appearance stay as they are;
// only invisible identity repairs are made (joined to the last undo step). Throws Error when a
// table holds another table.
ProjectRecord capture(const QTextDocument& doc, const ProjectRecord& previous);

// The record as the editor saves it when nothing was edited: poured into a document of its own
// and captured back, under the record's own manifest. A record read from elsewhere (a Word
// import) is kept in this form, so its first save changes nothing. Pictures are not decoded; any
// thread may call it.
ProjectRecord saved_form(const ProjectRecord& project);

// Gives every paragraph without an id, or with the id of an earlier paragraph, a fresh one. The
// repair joins the previous undo step, so undoing the edit that caused it undoes it too.
void normalize_ids(QTextDocument& doc);

}  // namespace evrelle::model
