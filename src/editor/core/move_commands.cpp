/*
 * Lifts the selected text into a preview document and later drops it at another position, carrying
 * along the notes inside it. The running move lives in one State object: `start` fills it,
 * `set_target` updates the drop place, and `finish` or `cancel` ends it through `clear`. The
 * manuscript stays untouched until `finish`, which removes and reinserts the text inside one edit
 * block. Positions in the State are plain numbers, so a watch on the document's changes cancels
 * the move, and `finish` takes that watch off before making its own edit.
 */
#include "editor/core/move_commands.h"

#include "editor/core/editing_core.h"
#include "model/mapping/safe_document.h"
#include "model/mapping/document.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <algorithm>

namespace evrelle::editor {

namespace {

// The manuscript's images by name, so that the preview shows them too.
void copy_image_resources(const QTextDocument& from, QTextDocument& to) {
    // Walks the copy, not the manuscript, so only images that were lifted are fetched; the
    // fragment must already be inserted in `to`. A name without a resource is skipped.
    for (QTextBlock block = to.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QUrl name(format.toImageFormat().name());
            if (const QVariant image = from.resource(QTextDocument::ImageResource, name); image.isValid())
                to.addResource(QTextDocument::ImageResource, name, image);
        }
}

// A paragraph's own formats, to give to the paragraph a move left in its place.
struct ParagraphFormats {
    QTextBlockFormat format;
    QTextCharFormat mark;
    void apply(const QTextBlock& block) const {
        QTextCursor cursor(block);
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(mark);
    }
};

}  // namespace

// Exists only while a move runs, so a null pointer to it is what "no move" means throughout the
// class.
struct MoveCommands::State {
    // A carried note's place relative to the start of the lifted text.
    struct NoteOffsets {
        int start, end;
        bool had_selection;
    };
    int source_start = 0;
    int source_end = 0;
    std::optional<int> target;
    bool target_valid = false;
    std::unique_ptr<model::SafeDocument> preview;
    std::map<QString, NoteOffsets> notes;
};

MoveCommands::MoveCommands(EditingCore& core) : core_(core) {}
// The watch's lambda holds `this` while its context object is the core, which can outlive this
// object; the connection has to go here. No moveEnded is sent.
MoveCommands::~MoveCommands() { QObject::disconnect(watch_); }

// Gives 0 without a move, which is also a real position, so callers need `active()` to tell the
// two apart.
int MoveCommands::source_start() const { return state_ ? state_->source_start : 0; }
int MoveCommands::source_end() const { return state_ ? state_->source_end : 0; }
QTextDocument* MoveCommands::preview() const { return state_ ? state_->preview.get() : nullptr; }
std::optional<int> MoveCommands::target() const { return state_ ? state_->target : std::nullopt; }
bool MoveCommands::target_valid() const { return state_ && state_->target_valid; }

bool MoveCommands::start(double preview_width, const NoteCursors* notes) {
    core_.end_typing_undo_group();
    const QTextCursor& cursor = core_.cursor();
    if (core_.read_only() || !cursor.hasSelection() || state_) return false;
    auto state = std::make_unique<State>();
    state->source_start = cursor.selectionStart();
    state->source_end = cursor.selectionEnd();

    QTextDocument& document = *core_.document();
    state->preview = std::make_unique<model::SafeDocument>();
    QTextDocument& preview = *state->preview;
    // The preview is thrown away with the State, so it keeps no undo history.
    preview.setUndoRedoEnabled(false);
    preview.setDefaultFont(document.defaultFont());
    preview.setDocumentMargin(0);
    preview.setTextWidth(preview_width);
    QTextCursor(&preview).insertFragment(cursor.selection());
    copy_image_resources(document, preview);

    if (notes)
        for (const auto& [id, note] : *notes) {
            const int start = note.selectionStart();
            const int end = note.selectionEnd();
            // Notes that reach over either edge stay behind. With 10 to 15 lifted, a note on 12 to
            // 14 is kept as offsets 2 and 4, and a point note at 10 or at 15 still counts as
            // inside.
            if (start >= state->source_start && end <= state->source_end)
                state->notes[id] = {start - state->source_start, end - state->source_start, note.hasSelection()};
        }

    state_ = std::move(state);
    // The lifted range is two plain positions: whatever changes the document invalidates them.
    watch_ = QObject::connect(&document, &QTextDocument::contentsChanged, &core_, [this] { cancel(); });
    return true;
}

void MoveCommands::set_target(std::optional<int> position) {
    if (!state_) return;
    state_->target = position;
    // Both edges are refused, since dropping there would change nothing: with 10 to 15 lifted, 9
    // and 16 are valid while 10 and 15 are not. No position at all is invalid too.
    state_->target_valid = position && (*position < state_->source_start || *position > state_->source_end);
}

MoveCommands::Finish MoveCommands::finish(NoteCursors* notes) {
    if (!state_ || !state_->target_valid || !state_->target) return Finish::refused;
    QTextDocument& document = *core_.document();
    const int last = std::max(0, document.characterCount() - 1);
    const int start = state_->source_start;
    const int end = state_->source_end;
    if (start >= end || end > last) {
        cancel();
        return Finish::cancelled;
    }
    // Off before the first edit: otherwise the watch would call `cancel` and destroy the State
    // whose note offsets are still needed below.
    core_.end_typing_undo_group();
    // The finish is the one change of the document the move itself makes.
    QObject::disconnect(watch_);

    QTextCursor source(&document);
    source.setPosition(start);
    source.setPosition(end, QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment = source.selection();
    const int removed = end - start;
    const int target = *state_->target;
    // The target was taken with the lifted text still in place, so one behind it moves forward by
    // the removed length. Lifting 10 to 15 and dropping at 20 gives 15; dropping at 4 stays 4.
    const int adjusted = std::clamp(target > end ? target - removed : target, 0, last);
    // The paragraph's formats and both boundary tests are read before the removal, which can join
    // the first and last paragraphs and make them unreadable.
    const QTextBlock source_first = document.findBlock(start);
    const ParagraphFormats lifted_first{source_first.blockFormat(), source_first.charFormat()};
    const bool whole_first = start == source_first.position();
    const bool whole_last = end == document.findBlock(end).position();

    source.beginEditBlock();
    source.removeSelectedText();
    QTextCursor inserting(&document);
    // Clamped again because the document is now shorter than when `last` was computed.
    inserting.setPosition(std::clamp(adjusted, 0, std::max(0, document.characterCount() - 1)));
    const QTextBlock target_block = inserting.block();
    // Read before the insertion splits this paragraph. In an empty paragraph both the start and
    // the end test hold.
    const ParagraphFormats receiving{target_block.blockFormat(), target_block.charFormat()};
    const bool at_paragraph_start = inserting.position() == target_block.position();
    const bool at_paragraph_end = inserting.position() == target_block.position() + target_block.length() - 1;
    const int insertion_start = inserting.position();
    inserting.insertFragment(fragment);
    const int insertion_end = inserting.position();
    const QTextBlock first = document.findBlock(insertion_start);
    const QTextBlock after = document.findBlock(insertion_end);
    // Equal blocks mean the lifted text brought no paragraph break; it simply joins the receiving
    // paragraph and no format needs setting.
    if (first != after) {
        // A fragment carries no format for the paragraph it starts in and gives the paragraph it
        // ends in the format of whatever followed the lifted text, so both are set here: a whole
        // paragraph put in front of another keeps its own format, and the rest of the receiving
        // paragraph keeps the receiving paragraph's.
        if (whole_first && at_paragraph_start) lifted_first.apply(first);
        // Skipped when the text ended inside a paragraph and was dropped at a paragraph's end:
        // nothing of the receiving paragraph follows it, so the last paragraph holds lifted text
        // alone.
        if (whole_last || !at_paragraph_end) receiving.apply(after);
    }
    // Still inside the edit block, so whatever this changes is undone together with the move.
    model::normalize_ids(document);
    source.endEditBlock();

    const int document_end = std::max(0, document.characterCount() - 1);
    QTextCursor moved(&document);
    moved.setPosition(insertion_start);
    moved.setPosition(std::min(insertion_end, document_end), QTextCursor::KeepAnchor);
    core_.set_cursor(moved);

    if (notes)
        for (const auto& [id, offsets] : state_->notes) {
            const auto entry = notes->find(id);
            if (entry == notes->end()) continue;  // the note went away meanwhile
            // Offsets are counted from where the text landed: offsets 2 and 4 with the insertion
            // at 15 give a note on 17 to 19.
            const int note_start = std::clamp(insertion_start + offsets.start, 0, document_end);
            const int note_end = std::clamp(insertion_start + offsets.end, 0, document_end);
            QTextCursor note(&document);
            note.setPosition(note_start);
            if (offsets.had_selection && note_end != note_start) {
                // The anchor goes to the end and the cursor to the start, so `position()` of a
                // passage note is its first character.
                note.setPosition(note_end);
                note.setPosition(note_start, QTextCursor::KeepAnchor);
            }
            entry->second = note;
        }

    // Only now, as the loop above reads the offsets from the State.
    clear();
    core_.cursor_updated();
    return Finish::moved;
}

void MoveCommands::cancel() { clear(); }

void MoveCommands::clear() {
    QObject::disconnect(watch_);
    if (!state_) return;
    // Reset before the signal, so a receiver already sees `active()` as false and may start a new
    // move. Without a move no signal is sent.
    state_.reset();
    emit core_.moveEnded();
}

}  // namespace evrelle::editor
