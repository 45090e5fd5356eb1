#pragma once

#include <QMetaObject>
#include <functional>
#include <optional>
#include <utility>

class QTextDocument;

namespace evrelle::editor {

// Keeps the drop caps that edits touch consistent. Every command ends with `settle`: a drop-cap
// paragraph whose picture, letters or first body character an edit touched (and any paragraph
// that still holds drop-cap parts without a drop cap) is rendered again, joined to the edit's
// undo step, so no edit leaves a hidden letter shown, a letter hidden out of place or a stale
// picture. Undo and redo bring back a consistent state whose picture resource may hold a later
// rendering; for them only the pictures are drawn again, which changes no text and so keeps the
// redo history.
class DropCapKeeper {
public:
    explicit DropCapKeeper(QTextDocument& document);
    ~DropCapKeeper();
    DropCapKeeper(const DropCapKeeper&) = delete;
    DropCapKeeper& operator=(const DropCapKeeper&) = delete;

    // Runs an undo or redo of the document; its changes are settled by redrawing pictures only.
    void restoring(const std::function<void()>& step);
    // Brings the drop caps the edits since the last call touched up to date.
    void settle();
    // Forgets the edits seen so far (a new manuscript was installed).
    void reset();

private:
    void changed(int position, int removed, int added);

    QTextDocument& document_;
    QMetaObject::Connection connection_;
    std::optional<std::pair<int, int>> touched_;  // first and last position, in current positions
    bool restored_ = false;
    bool restoring_ = false;
    bool settling_ = false;
};

}  // namespace evrelle::editor
