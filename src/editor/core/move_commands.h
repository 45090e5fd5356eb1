#pragma once

#include <QMetaObject>
#include <QString>
#include <QTextCursor>
#include <map>
#include <memory>
#include <optional>

class QTextDocument;

namespace evrelle::editor {

class EditingCore;

// Where each note is anchored in the live document, by note id: a selection for a note on a
// passage, a plain position for a note at a point.
using NoteCursors = std::map<QString, QTextCursor>;

// Moving a selection: the selected text is lifted, follows the pointer as a preview and is put
// down at a target outside itself in one undo step, carrying along the notes that lie wholly
// inside it. The lifted range is kept as two plain positions, so any change of the document
// while it is lifted (a shortcut of the window, an undo, a paste) cancels the move rather than
// letting the finish move other text than was lifted.
class MoveCommands {
public:
    explicit MoveCommands(EditingCore& core);
    ~MoveCommands();

    enum class Finish { moved, refused, cancelled };

    // Lifts the selection; false when read-only, when nothing is selected or when a move is
    // already running. The preview is laid out `preview_width` pixels wide. The offsets of the
    // notes in `notes` that lie wholly inside the selection are remembered.
    bool start(double preview_width, const NoteCursors* notes = nullptr);
    bool active() const { return state_ != nullptr; }
    int source_start() const;
    int source_end() const;
    // A copy of the lifted text, laid out for painting; null without a move.
    QTextDocument* preview() const;

    // Takes the document position under the pointer (none where the pointer hits nothing) as the
    // drop target; only a position strictly before or after the lifted text is valid.
    void set_target(std::optional<int> position);
    std::optional<int> target() const;
    bool target_valid() const;

    // Drops the lifted text at the target as one undo step and selects it there; the carried
    // notes get new cursors in `notes`. Refused (the move goes on) without a valid target;
    // cancelled when the lifted range no longer selects anything.
    Finish finish(NoteCursors* notes = nullptr);
    // Ends the move and leaves the document and the earlier selection as they were.
    void cancel();

private:
    struct State;
    void clear();

    EditingCore& core_;
    std::unique_ptr<State> state_;
    QMetaObject::Connection watch_;
};

}  // namespace evrelle::editor
